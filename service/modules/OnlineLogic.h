#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The plain rules of the on-line module window: which command each control
// sends for each module type, the status poll, the soak-test configurations
// of "swb.ini", the command list of the free command box and the check of a
// free command.
namespace tav::svc {

enum TInstType { itAA, itLqd, itKd, itLqd37415, itGeneric, itLqd37445 };

// The module type of a list entry ("OnLine Liquid (37.415)"); itLqd for others.
TInstType InstTypeOf(const QString& entry);

// Controls whose command depends on the module type.
enum class OnlineControl { Gas1, Gas2, PumpMotor, GasSensor };
// The command for item (0 Off/first, 1 On/second), empty when the type has no
// such function (the control is then hidden and sends nothing).
QString OnlineCommand(TInstType t, OnlineControl c, int item);

// "!B" + byte of the mode and gain items.
int GainPartOf(int item);
int ModePartOf(int item);

// 6 Port Valve: the last soak valve command with its two valve bits set for
// "Lowered" (2) or "Return" (1), masked to 8 bits.
QString SixPortCommand(const QString& hCommand, bool lowered, QChar port = u'H');

// The 37.445 outputs, in the order "Pump", "Gas1", "Gas2", "Igniter",
// "Actuator", "MFC1 V", "MFC2 V": the byte of "!G" (Gas1 is on when its bit
// is clear; bits $08 and $40 stay clear).
int Outputs37445(const QList<bool>& checked);

// One tick of the status poll.
struct PollStep {
    QStringList commands; // "?K" and "?J" go together, 500 ms apart
    int next = 0;
};
PollStep OnlinePollStep(TInstType t, int checkNum);

// One soak configuration of "swb.ini".
struct SoakConfig {
    QString name;
    QStringList commands;     // "!" + Port + element, at most "size" and the list's length
    QStringList descriptions; // one per command (missing ones are the command)
    QString problem;          // why the section is bad, empty when it is sound
};
SoakConfig LoadSoakConfig(const QString& iniFile, const QString& section);
QStringList SoakSections(const QString& iniFile);

// The free command box's list.
struct CommandEntry {
    QString command;
    QString description;
};
struct CommandList {
    QList<CommandEntry> entries;
    QStringList problems; // "commands.txt line 7: ..." for each refused line
};
constexpr int kMaxCommands = 101;
// The most a "commands.txt" may hold; a larger one is not read (the built-in list
// is used, and the file named).
constexpr qint64 kMaxCommandListBytes = qint64(1) << 20;
CommandList BuiltInCommands();
// The built-in list, replaced by "commands.txt" of folder when it exists.
CommandList LoadCommandList(const QString& folder);
// Parses the lines of a list; bad lines are refused with their line number.
CommandList ParseCommandLines(const QStringList& lines, const QString& source);

// Why a free command may not be sent; empty when it is well formed.
QString FreeCommandProblem(const QString& text);

} // namespace tav::svc
