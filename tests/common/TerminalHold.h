#pragma once
// A pseudo-terminal's number goes to the next terminal made on the machine as
// soon as nothing holds the old one open. Tests run side by side: a program
// that opens the name of a simulator that has ended (switched on again after
// the analyser was unplugged) would reach another test's simulator, and take
// its answers. Each simulator's terminal is therefore held open until the test
// process ends: once its simulator ends, its name is gone, as a device
// unplugged is, and no other terminal gets it.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <fcntl.h>
#include <mutex>
#include <vector>

inline void HoldTerminalFd(int fd) {
    static std::mutex lock;
    static std::vector<int> held; // never closed: they go with the process
    if (fd < 0)
        return;
    const std::lock_guard<std::mutex> guard(lock);
    held.push_back(fd);
}

// Opens the terminal a name leads to (a simulator's "/dev/pts/N", or a link to
// it) and holds it; nothing when it cannot be opened.
inline void HoldTerminal(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.startsWith(QLatin1String("/dev/")))
        return;
    HoldTerminalFd(::open(QFile::encodeName(target).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

// The terminals scripts/simulated-setup.sh prints (TAV_COM1=..., TAV_COM2=...,
// quoted for the shell) are held.
inline void HoldTerminalsPrinted(const QByteArray& scriptOutput) {
    for (const QByteArray& line : scriptOutput.split('\n')) {
        if (!line.startsWith("TAV_COM"))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        QByteArray value = line.mid(eq + 1).trimmed();
        // %q quoting: backslashes before special characters, or $'...'.
        if (value.startsWith("$'") || value.startsWith('\''))
            continue;
        QByteArray plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            plain.append(value[i]);
        }
        HoldTerminal(QFile::decodeName(plain));
    }
}
