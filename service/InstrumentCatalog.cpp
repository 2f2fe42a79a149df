/*
 * Turns an instrument entry into a window kind, a panel layout, a caption or an autosampler
 * set-up, and finds out which serial ports are present. The entry text is the key, so the strings
 * compared in the functions below must stay in step with InstrumentList. ChooseAnalyser joins the
 * chosen entry with the identification result, and AnalyserCaption makes the window title from
 * what it returns. AvailablePorts asks IsComPortAvailable number by number, where a check set from
 * outside can take over.
 */
#include "service/InstrumentCatalog.h"

#include "platform/serial/ComPorts.h"

#include <QFileInfo>
#include <QFile>

namespace tav::svc {

QStringList InstrumentList() {
    // ChooseAnalyser uses positions 0 to 5 as numbers, so an entry inserted among them would shift
    // captions and layouts.
    static const QStringList list{
        QStringLiteral("Tavorine Ostrel GC"),      QStringLiteral("Tavorine Ostrel"),
        QStringLiteral("Tavorine Ostrel AA"),      QStringLiteral("Tavorine Brandolin"),
        QStringLiteral("Tavorine Ostrel Corvath"), QStringLiteral("Tavorine System"),
        QStringLiteral("KVR Ravelock"),            QStringLiteral("Keldermont II"),
        QStringLiteral("OnLine Cell Room AA"),     QStringLiteral("OnLine Liquid (37.413)"),
        QStringLiteral("OnLine Liquid (37.415)"),  QStringLiteral("OnLine Stack/Natural Gas"),
        QStringLiteral("OnLine Generic"),          QStringLiteral("OnLine 37.445"),
        QStringLiteral("46.110 Autosampler"),      QStringLiteral("46.220 Autosampler"),
        QStringLiteral("46.330 Autosampler"),      QStringLiteral("46.440 Autosampler"),
        QStringLiteral("46.450 Autosampler"),      QStringLiteral("46.460 Autosampler"),
        QStringLiteral("CETAC"),                   QStringLiteral("37.650"),
        QStringLiteral("A400D170 Dilutor"),
    };
    return list;
}

// An index outside the list gives an empty string.
QString InstrumentName(int index) { return InstrumentList().value(index); }

ChildKind ChildKindOf(const QString& e) {
    static const QStringList samplers{"46.450 Autosampler", "46.440 Autosampler", "46.460 Autosampler",
                                      "46.330 Autosampler", "46.220 Autosampler", "46.110 Autosampler", "CETAC"};
    if (samplers.contains(e))
        return ChildKind::Autosampler;
    if (e == QLatin1String("Keldermont II"))
        return ChildKind::Keldermont;
    if (e == QLatin1String("37.650"))
        return ChildKind::Pump37650;
    if (e == QLatin1String("KVR Ravelock"))
        return ChildKind::Ravelock;
    if (e.contains(QLatin1String("Tavorine")))
        return ChildKind::Analyser;
    if (e == QLatin1String("A400D170 Dilutor"))
        return ChildKind::Dilutor;
    // The fallback: an entry that matches nothing above, such as a misspelt one, also lands here.
    return ChildKind::Online;
}

bool ProbesFirmware(const QString& e) {
    // Matching by substring takes in the entries from "Tavorine Ostrel GC" to "OnLine 37.445"; the
    // autosamplers, the 37.650 and the dilutor are not probed.
    return e.contains(QLatin1String("Tavorine")) || e.contains(QLatin1String("OnLine")) ||
           e.contains(QLatin1String("KVR")) || e.contains(QLatin1String("Keldermont"));
}

AnalyserChoice ChooseAnalyser(int selectedIndex, const QString& entry, int W) {
    AnalyserChoice c;
    // A result out of range counts as no answer, which keeps the cast of W further down within 1
    // to 4.
    if (W < 0 || W > 4)
        W = 0;
    if (W == 0) {
        // Nothing answered: keep what the engineer chose. "Tavorine System"
        // has no panel type of its own and gets the Ostrel layout.
        c.identified = false;
        // This may be -1 when nothing is selected; AnalyserCaption does not look it up, since it
        // uses the entry text when identified is false.
        c.captionEntry = selectedIndex;
        c.type = selectedIndex >= 0 && selectedIndex <= 4 ? TInstrumentType(selectedIndex) : Mostrel;
        return c;
    }
    if (entry.contains(QLatin1String("System"))) {
        // Any answer from 1 to 4 keeps the "Tavorine System" caption, entry 5, with the Ostrel
        // layout.
        c.captionEntry = 5;
        c.type = Mostrel;
    } else if (entry.contains(QLatin1String("GC")) && W == 1) {
        // A result of 1 counts as the GC only if the chosen entry says so. With "Tavorine Ostrel
        // GC" chosen, 1 gives entry 0, while 2 overrides the choice and gives entry 2, "Tavorine
        // Ostrel AA".
        c.captionEntry = 0;
        c.type = Mostrel_GC;
    } else {
        c.captionEntry = W;
        c.type = TInstrumentType(W);
    }
    return c;
}

QString AnalyserCaption(const AnalyserChoice& c, const QString& entry, const QString& com, const QString& fw) {
    const QString name = c.identified ? InstrumentName(c.captionEntry) : entry;
    // fw brings its own leading " - ", so an empty one leaves no gap: "Tavorine Brandolin On --->
    // COM2 (not identified)".
    return name + QStringLiteral(" On ---> ") + com + fw + (c.identified ? QString() : QStringLiteral(" (not identified)"));
}

bool SamplerChoiceOf(const QString& e, SamplerChoice& out) {
    struct Row {
        const char* entry;
        TSamplerTypes type;
        int code;
        const char* caption;
    };
    // The 46.110 shares tray code 46220 with the 46.220; only type tells the two apart.
    static const Row rows[] = {
        {"46.110 Autosampler", st46110, 46220, "46.110 Autosampler"},
        {"46.220 Autosampler", st46220, 46220, "46.220 Autosampler"},
        {"46.330 Autosampler", st46330, 46330, "46.330 Autosampler"},
        {"46.440 Autosampler", st46440, 46440, "46.440 Autosampler"},
        {"46.450 Autosampler", st46450, 46450, "46.450 Autosampler"},
        {"46.460 Autosampler", st46460, 46460, "46.460 Autosampler"},
        {"CETAC", stCetac, 46670, "CETAC Autosampler"},
    };
    for (const Row& r : rows)
        if (e == QLatin1String(r.entry)) {
            out = {r.type, r.code, QString::fromLatin1(r.caption)};
            return true;
        }
    // out is left untouched when no row matches.
    return false;
}

namespace {
std::function<bool(int)>& presence() {
    static std::function<bool(int)> f;
    return f;
}
} // namespace

void SetPortPresenceCheck(std::function<bool(int)> check) { presence() = std::move(check); }

bool IsComPortAvailable(int n) {
    // Comes before the replaced check, so that check is never asked about the 0 that ComNumberOf
    // returns for an unusable name.
    if (n <= 0)
        return false;
    if (presence())
        return presence()(n);
    const QString path = ComPorts::deviceFor(n);
    // A port mapped by hand (a pseudo-terminal of devsim) counts when its device exists.
    if (path != ComPorts::defaultDeviceFor(n))
        return QFileInfo::exists(path);
    // Asked of sysfs only: opening a serial device (as port enumerators do
    // for 8250 ports) raises DTR and RTS on whatever is attached.
    const QFileInfo dev(path);
    if (!dev.exists())
        return false;
    // sysfs lists a tty by its kernel name, so a symbolic link is resolved first: a link to
    // /dev/ttyUSB0 gives "ttyUSB0".
    const QString name = QFileInfo(dev.canonicalFilePath()).fileName();
    const QString sys = QStringLiteral("/sys/class/tty/") + name;
    // A tty without a device link has no hardware behind it.
    if (!QFileInfo::exists(sys + QStringLiteral("/device")))
        return false;
    QFile type(sys + QStringLiteral("/type"));
    // Where the type file cannot be opened, the device link alone decides and the port counts as
    // present.
    if (type.open(QIODevice::ReadOnly))
        return type.readAll().trimmed() != "0"; // a UART of unknown type is no port
    return true;
}

QStringList AvailablePorts() {
    QStringList out;
    for (int n = 1; n <= 50; ++n)
        if (IsComPortAvailable(n))
            out << QStringLiteral("COM%1").arg(n);
    return out;
}

int ComNumberOf(const QString& port) {
    if (!port.startsWith(QLatin1String("COM")))
        return 0;
    bool ok = false;
    // The whole rest must be a number, so "COM7a" gives 0, as do "COM0" and, because case matters
    // above, "com7".
    const int n = port.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

} // namespace tav::svc
