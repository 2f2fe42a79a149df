// devsim: serves a simulated device on a fresh pseudo-terminal for trying the
// programs by hand. Prints the device path; point the program's COM port at it
// (TAV_COM1=/dev/pts/N) and stop devsim with Ctrl+C.
//
//   devsim analyser --model brandolin --firmware 70
//   devsim analyser --link /tmp/analyser1 ...   (the same name again after a restart)
//   devsim --list
#include "sim/common/SimLink.h"
#include "sim/common/SimRegistry.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace tav::sim;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerAllSimKinds();
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);

    auto usage = [&] {
        err << "usage: devsim <kind> [--link PATH] [options]   (devsim --list shows the kinds)\n";
        for (const SimKind& k : SimRegistry::kinds())
            err << "\n" << k.name << ":\n" << k.usage << "\n";
        err.flush();
    };
    if (args.isEmpty() || args.first() == "--help") {
        usage();
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == "--list") {
        for (const SimKind& k : SimRegistry::kinds())
            out << k.name << "\n";
        return 0;
    }
    const SimKind* kind = SimRegistry::find(args.takeFirst());
    if (!kind) {
        usage();
        return 2;
    }
    // --link PATH: the terminal is also reached by PATH (a started-again
    // simulator with the same PATH takes the name over).
    QString linkPath;
    if (const int at = args.indexOf(QStringLiteral("--link")); at >= 0 && at + 1 < args.size()) {
        linkPath = args.at(at + 1);
        args.remove(at, 2);
    }
    PtyLink link;
    if (!link.open(linkPath)) {
        err << "cannot create a pseudo-terminal: " << link.errorString() << "\n";
        return 1;
    }
    QString error;
    if (!kind->create(link, args, &error)) {
        err << error << "\n";
        usage();
        return 2;
    }
    out << link.path() << "\n";
    out.flush();
    std::fflush(stdout);
    return app.exec();
}
