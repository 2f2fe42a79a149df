/*
 * Holds the rules of the on-line modules apart from window and port: which command a control sends
 * for a module type, which queries the poll goes through, and how soak sections and the command
 * list are read. The functions keep no state between calls. Bad input comes back as problem text,
 * often beside the part that could still be used, and a control without a command gives an empty
 * string. Soak commands must pass FreeCommandProblem, whereas lines of the command list are taken
 * unchecked, since they may hold x placeholders.
 */
#include "service/modules/OnlineLogic.h"

#include "platform/IniFile.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "service/modules/ModuleLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace tav::svc {

// The match is exact, including case and spaces. An entry that is not listed here becomes itLqd
// without any message, so a renamed entry must be changed here too.
TInstType InstTypeOf(const QString& entry) {
    if (entry == u"OnLine Cell Room AA")
        return itAA;
    if (entry == u"OnLine Liquid (37.415)")
        return itLqd37415;
    if (entry == u"OnLine Stack/Natural Gas")
        return itKd;
    if (entry == u"OnLine Generic")
        return itGeneric;
    if (entry == u"OnLine 37.445")
        return itLqd37445;
    return itLqd;
}

// Item is the index of the chosen setting, and 1 means on for all controls but GasSensor, which
// picks a sensor. An empty result means the type has no such control; itGeneric and itLqd37445
// have a command for Gas2 only.
QString OnlineCommand(TInstType t, OnlineControl c, int item) {
    const bool on = item == 1;
    switch (c) {
    case OnlineControl::Gas1:
        if (t == itAA || t == itLqd)
            return on ? "!G1H" : "!G1L";
        // The level is reversed here and on itLqd37415: item 1 sends L, where itAA sends H. On
        // itKd this control also drives output 2, the one Gas2 uses on the other types.
        if (t == itKd)
            return on ? "!G2L" : "!G2H";
        if (t == itLqd37415)
            return on ? "!G1L" : "!G1H";
        return {};
    case OnlineControl::Gas2:
        if (t == itKd)
            return {}; // disabled on the stack module
        return on ? "!G2H" : "!G2L";
    case OnlineControl::PumpMotor:
        if (t == itAA || t == itLqd)
            return on ? "!G3H" : "!G3L";
        if (t == itLqd37415)
            return on ? "!G0H" : "!G0L";
        return {};
    case OnlineControl::GasSensor:
        if (t == itAA || t == itLqd || t == itKd)
            return item == 0 ? "?L" : "?M";
        // The two sensors are swapped on this type: item 0 asks with ?M, not ?L.
        if (t == itLqd37415)
            return item == 0 ? "?M" : "?L";
        return {};
    }
    return {};
}

// Gain takes the top two bits and ModePartOf the two below, so the parts can be joined without a
// clash: gain item 2 (0x80) and mode item 1 (0x30) make 0xB0. An index out of range, such as -1
// for no selection, gives 0.
int GainPartOf(int item) {
    static const int parts[] = {0x00, 0x40, 0x80, 0xC0};
    return item >= 0 && item < 4 ? parts[item] : 0;
}

int ModePartOf(int item) {
    // The values do not rise with the index: item 1 is 0x30 and item 2 is 0x20.
    static const int parts[] = {0x00, 0x30, 0x20};
    return item >= 0 && item < 3 ? parts[item] : 0;
}

QString SixPortCommand(const QString& hCommand, bool lowered, QChar port) {
    bool ok = false;
    // Reads the two digits after the prefix and letter. Text without a readable number there
    // counts as 0, so the result is then just 02 or 01.
    int v = hCommand.mid(2, 2).toInt(&ok, 16);
    if (!ok)
        v = 0;
    // Exactly one of the two lowest bits is set and the other six are kept, so the port's other
    // outputs do not change. "!H35" lowered on port H gives 0x34 | 0x02, sent as "!H36"; not
    // lowered, it stays "!H35".
    v = ((v & ~0x03) | (lowered ? 0x02 : 0x01)) & 0xFF;
    return QStringLiteral("!") + port + Hex2(v);
}

int Outputs37445(const QList<bool>& c) {
    // A list that is too short reads as false for the missing items.
    auto at = [&](int i) { return i < c.size() && c[i]; };
    int b = 0;
    if (at(0))
        b |= 0x01;
    // This one output is inverted: its bit is set when the item is off, so an empty list gives
    // 0x02, not 0. Items 0, 1 and 3 on give 0x11.
    if (!at(1))
        b |= 0x02;
    if (at(2))
        b |= 0x04;
    if (at(3))
        b |= 0x10;
    if (at(4))
        b |= 0x20;
    if (at(5))
        b |= 0x80;
    return b;
}

// The number beside the commands is the check to make next, and 0 closes the round. itAA goes 0, 1
// and back; itLqd37415 goes 0, 1, 2; itGeneric and itLqd37445 run through 0 to 5.
PollStep OnlinePollStep(TInstType t, int checkNum) {
    const bool withN = t == itLqd37415 || t == itGeneric || t == itLqd37445;
    const bool generic = t == itGeneric || t == itLqd37445;
    switch (checkNum) {
    case 0:
        return {{"?D"}, 1};
    case 1:
        return {{"?A"}, withN ? 2 : 0};
    case 2:
        return {{"?N"}, generic ? 3 : 0};
    case 3:
        return {{"?K", "?J"}, 4};
    case 4:
        return {{"$V"}, 5};
    default:
        return {{"?Y"}, 0};
    }
}

QStringList SoakSections(const QString& iniFile) {
    if (!QFileInfo::exists(iniFile))
        return {};
    return IniFile(iniFile).ReadSections();
}

SoakConfig LoadSoakConfig(const QString& iniFile, const QString& section) {
    IniFile ini(iniFile);
    SoakConfig c;
    c.name = section;
    const int size = ini.ReadInteger(section, "size", 1);
    const QString port = ini.ReadString(section, "Port", "H").trimmed();
    // Empty parts are dropped, so "01,,02" is two commands. The same holds for descriptions, where
    // an empty one takes no place and those after it move up.
    QStringList elems = ini.ReadString(section, "Commands", "").split(u',', Qt::SkipEmptyParts);
    const QStringList descs = ini.ReadString(section, "Description", "").split(u',', Qt::SkipEmptyParts);
    QStringList problems;
    if (port.size() != 1 || !port.at(0).isLetter())
        problems << QStringLiteral("Port \"%1\" is not one port letter").arg(port);
    if (size < 1)
        problems << QStringLiteral("size %1 is below 1").arg(size);
    if (size > elems.size())
        problems << QStringLiteral("size %1 is larger than its %2 commands").arg(size).arg(elems.size());
    // A size beyond the list is reported but still loads what is there: size 5 with three commands
    // gives three. A negative size gives none.
    const int n = qBound(0, size, int(elems.size()));
    for (int i = 0; i < n; ++i) {
        const QString e = elems[i].trimmed().toUpper();
        // The test runs on the full command, prefix and port included, and stops at the first bad
        // one; the commands before it stay in the result.
        if (FreeCommandProblem("!" + port + e).size()) {
            problems << QStringLiteral("command %1 \"%2\" is not hexadecimal").arg(i + 1).arg(e);
            break;
        }
        // Both lists grow together, so an index fits both; a missing description is replaced by
        // the command itself.
        c.commands << "!" + port + e;
        c.descriptions << (i < descs.size() ? descs[i].trimmed() : c.commands.last());
    }
    if (!problems.isEmpty()) {
        c.problem = QStringLiteral("Bad section [%1] in swb.ini: %2.").arg(section, problems.join("; "));
        // Every command was built with the port, so a bad port leaves none of them usable. With
        // other problems the commands stay, and the caller has to look at problem as well.
        if (port.size() != 1 || !port.at(0).isLetter())
            c.commands.clear(), c.descriptions.clear();
    }
    return c;
}

// A lower-case x stands for a digit to be filled in; FreeCommandProblem refuses a command that
// still has one. "?O" occurs twice with different descriptions, so the command text is no unique
// key.
CommandList BuiltInCommands() {
    static const char* const lines[][2] = {
        {"?A", "Read Port A status"},
        {"!Cxx", "Set Duty Cycle (sampling modulator)"},
        {"?D", "Read TTL Input Line"},
        {"*Dxx", "Set Filter factor divider"},
        {"$D", "Read Filter factor divider"},
        {"?E01", "Read Firmware version of main board"},
        {"?E02", "Read Firmware version of digital pre-amp board"},
        {"?E10", "Read Hardware version of main board"},
        {"?E20", "Read Hardware version of digital pre-amp board"},
        {"!Fxx", "Set Pulsed Frequency"},
        {"*Fxx", "Set Filter factor for 0-1 volt output"},
        {"$F", "Read Filter factor"},
        {"?F", "Read Pulsed Frequency"},
        {"*Gxx", "Set Gas threshold"},
        {"$G", "Read Gas threshold"},
        {"?I", "Read Identity Byte"},
        {"!Jxx", "Set Pump 1 Speed"},
        {"!Kxx", "Set Pump 2 Speed"},
        {"?J", "Read Boost Lamp current"},
        {"?K", "Read Primary Lamp current"},
        {"!Lxx", "Set Lamp primary current"},
        {"?L", "Read Gas 1 pressure sensor"},
        {"!Mxx", "Set lamp boost current"},
        {"?M", "Read Gas 2 pressure sensor"},
        {"?N", "Read Flame Temperature"},
        {"?O", "Read Ravelock ID 70-80 Hex or <80H"},
        {"?O", "Read Ostrel Corvath ID E0-FF Hex or >80H"},
        {"?Q", "Read Modulating pre-amp Q value"},
        {"!Qxx", "Set Modulating pre-amp Q value"},
        {"?R", "Read Trap 1 Temperature sensor"},
        {"*Rxx", "Set Traps Temp threshold"},
        {"$R", "Read Traps Temperature threshold"},
        {"?S", "Read Trap 2 Temperature sensor"},
        {"*Txx", "Set Flame Detector Temperature threshold"},
        {"$T", "Read Flame Temperature threshold"},
        {"?T", "Read jumper setting of the main board"},
        {"!Uxxxxxx", "Set Extension board 24 Relays Control"},
        {"?U", "Read Extension board 24 Relays Control"},
        {"!Wxxxxxx", "Set Extension board 24 Valves control"},
        {"?W", "Read Extension board 24 Valves control"},
        {"!Xxxxx", "Set On Board 14 valves control"},
        {"!Yxx", "Set PID"},
        {"?Y", "Read Temp"},
        {"$Y", "Read PID set point"},
        {"!Z00", "Reset all ports"},
        {"?-", "Read Bubble board present"},
        {"?(", "Read Bubble count for channel A"},
        {"?)", "Read Bubble count for channel B"},
        {"!-xx", "Set Bubble board valve control"},
        {"*Bxx", "Set Bubble alarm trigger threshold"},
        {"$B", "Read Bubble alarm trigger threshold"},
    };
    CommandList l;
    for (const auto& e : lines)
        l.entries.append({QString::fromLatin1(e[0]), QString::fromLatin1(e[1])});
    return l;
}

namespace {

// Takes line number of a list into l; false once the list is full (the rest is
// left out, said once).
bool TakeCommandLine(CommandList& l, const QString& line, int number, const QString& source) {
    if (line.trimmed().isEmpty())
        return true;
    const int tab = line.indexOf(u'\t');
    // The underscore is sought only before the TAB, so one in the description does not count. In
    // "12_?A", TAB, "Read", the TAB is at 5 and the underscore at 2, which leaves two characters
    // from 3: "?A".
    const int us = tab < 0 ? -1 : line.left(tab).indexOf(u'_');
    if (tab < 0 || us < 0) {
        l.problems << QStringLiteral("%1 line %2: no \"_\" before a TAB; the line is left out.").arg(source).arg(number);
        // True means go on: a faulty line is noted and costs only itself.
        return true;
    }
    const QString cmd = line.mid(us + 1, tab - us - 1).trimmed();
    if (cmd.isEmpty()) {
        l.problems << QStringLiteral("%1 line %2: no command; the line is left out.").arg(source).arg(number);
        return true;
    }
    // Tested after the other checks, so a list of exactly kMaxCommands entries followed by blank
    // or faulty lines is not reported as too long.
    if (l.entries.size() >= kMaxCommands) {
        l.problems << QStringLiteral("%1 line %2: more than %3 commands; the rest is left out.")
                          .arg(source)
                          .arg(number)
                          .arg(kMaxCommands);
        return false;
    }
    l.entries.append({cmd, line.mid(tab + 1).trimmed()});
    return true;
}

} // namespace

CommandList ParseCommandLines(const QStringList& lines, const QString& source) {
    CommandList l;
    // Line numbers in the messages start at 1 and count blank lines too.
    for (int i = 0; i < lines.size(); ++i)
        if (!TakeCommandLine(l, lines[i], i + 1, source))
            break;
    return l;
}

// There are three outcomes: no file gives the built-in list silently, a file that cannot be used
// gives it with a problem added, and a readable file gives its own entries, even if there are
// none.
CommandList LoadCommandList(const QString& folder) {
    const QString source = QStringLiteral("commands.txt");
    OwnFile f(QDir(folder).filePath(source));
    QString why;
    QByteArray bytes;
    try {
        if (!f.open(QIODevice::ReadOnly)) {
            // Only a file that does not exist is passed over in silence; other open errors, such
            // as denied access, go into why and are reported.
            if (f.openErrno() == ENOENT)
                return BuiltInCommands();
            why = f.errorString();
        } else {
            // Anyone who may write the folder may put anything here: a list is a few
            // kilobytes, and more is refused by its size before a byte is read.
            bytes = ReadFdWhole(f.handle(), QFileInfo(f.fileName()).absoluteFilePath(), kMaxCommandListBytes,
                                QStringLiteral("command list"), &why);
        }
    } catch (const ForeignLinkError& e) {
        why = e.text();
    }
    // A list that is there but cannot be used is said, and the built-in one used.
    if (!why.isEmpty()) {
        CommandList builtIn = BuiltInCommands();
        builtIn.problems << QStringLiteral("%1: %2").arg(source, why);
        return builtIn;
    }
    // Line by line: a blank line costs no string.
    CommandList l;
    int number = 0;
    // The <= lets a last line without a newline through: for "a", newline, "b" the starts are 0
    // and 2, then 4 ends the loop. After a closing newline it gives one more empty line, which is
    // skipped.
    for (qsizetype from = 0; from <= bytes.size();) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        // Counted before the blank test, so the number in a message matches the line in the file.
        ++number;
        QByteArrayView line(bytes.constData() + from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty() && !TakeCommandLine(l, QString::fromLatin1(line), number, source))
            break;
        from = end + 1;
    }
    return l;
}

// Returns an empty string for a valid command, otherwise the first problem found. The text is
// judged without its outer blanks, but the caller's string keeps them.
QString FreeCommandProblem(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 2)
        return QStringLiteral("A command is a prefix (!, ?, $ or *) and a letter.");
    if (!QStringLiteral("!?$*").contains(t.at(0)))
        return QStringLiteral("A command begins with !, ?, $ or *.");
    const QChar l = t.at(1);
    if (!(l >= u'A' && l <= u'Z') && !QStringLiteral("-()#%").contains(l))
        return QStringLiteral("\"%1\" is not a command letter.").arg(l);
    const QString arg = t.mid(2);
    // Tested before the digits, so a placeholder left in "!Cxx" gets this advice and not the
    // general message about hexadecimal digits.
    if (arg.contains(u'X') || arg.contains(u'x'))
        return QStringLiteral("Replace the x in \"%1\" with hexadecimal digits.").arg(t);
    // "!G1H"-style output commands: a digit and H or L.
    const bool output = arg.size() == 2 && arg.at(0).isDigit() && (arg.at(1) == u'H' || arg.at(1) == u'L');
    // H and L are not hexadecimal, so this form has to skip the checks below. No argument at all
    // passes them, as in "?A". Lower-case digits do not, which is why LoadSoakConfig converts to
    // upper case first.
    if (!output) {
        for (QChar c : arg)
            if (!c.isDigit() && !(c >= u'A' && c <= u'F'))
                return QStringLiteral("The argument \"%1\" must be hexadecimal digits.").arg(arg);
        // Two digits make a byte, so "!W12345" is refused for its five digits, while "!W123456"
        // passes with three bytes, the most allowed.
        if (arg.size() % 2)
            return QStringLiteral("The argument \"%1\" needs an even number of digits.").arg(arg);
        if (arg.size() > 6)
            return QStringLiteral("The argument \"%1\" is longer than six digits.").arg(arg);
    }
    return {};
}

} // namespace tav::svc
