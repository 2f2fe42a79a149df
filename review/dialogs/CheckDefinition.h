#pragma once
#include "analysis/checks/CheckFiles.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The check definition dialog without its window: one QC, Reslope, RPD or PR
// check, loaded from or saved to its check file, and written into a row of a
// sequence grid. The widget (TfrmChecks) shows these fields and forwards the
// user's actions.
namespace tav {

class TStringTable;

// The sequence row the dialog works on.
struct CheckDialogTarget {
    TStringTable* grid = nullptr; // the sequence rows (columns of the sequence editor)
    int row = 1;
    // The grid's row check after Add has written the row (the acquisition window's
    // SetEditText with an empty value); the editor program passes none.
    std::function<void(int row)> rowWritten;
    // Cancel never removes a row (the editor program).
    bool keepRowOnCancel = false;
};

// What a key does to a field.
struct CheckKey {
    bool accept = false;
    bool beep = false;
    std::optional<QString> setText; // the field becomes this first
};

class CheckDefinition {
public:
    CheckDefinition(const QString& checkType, CheckDialogTarget target);

    // The type the dialog was opened for, and the one it edits ("QC", "Reslope",
    // "RPD", "PR"; any other text gives the QC form).
    QString CheckType;
    QString Type;

    // ---- the fields ----
    QString Name, Min, Max, SamplerPos;
    QString Action = QStringLiteral("Abort");
    int Repeats = 1;
    int RepeatFrom = 1;
    int Runs = 1;
    bool IgnoreBlankSub = false;
    bool Retry = false;
    int Retries = 1;

    // ---- the form by type ----
    QString NameLabel, MinLabel, MaxLabel, PosLabel;
    bool PlusMinusShown = false; // "100 +/-" in front of the position (PR)
    bool IgnoreBlankEnabled = true;
    bool RetryEnabled = true;
    bool RunsEnabled = true;
    bool RepeatShown() const { return Action == QLatin1String("Repeat"); }
    bool PairType() const { return Type == QLatin1String("RPD") || Type == QLatin1String("PR"); }

    static const QStringList& Actions();

    // "New", then the library's check files of this type, in library order.
    QStringList FileNames() const;
    QString ChosenFile = QStringLiteral("New");
    // "New" or a check file chosen in the file list.
    void ChooseFile(const QString& name);

    // Keys typed into the fields whose text is `text`; '\b' is backspace.
    CheckKey NameKey(QChar key, const QString& text) const;
    CheckKey MinKey(QChar key, const QString& text) const;
    CheckKey MaxKey(QChar key, const QString& text) const { return MinKey(key, text); }
    CheckKey PosKey(QChar key, const QString& text) const;

    // The file's record from the fields.
    TCheckFileRec Record() const;

    // Save: asks a file name for Reslope and PR, asks before overwriting, writes
    // the 74 bytes and enters the check in the library. True when written; the
    // dialog stays open either way.
    bool Save();
    // Add: writes the check into the target row and runs its row check. True when
    // written (the dialog closes); false with a message when a field is missing or
    // wrong.
    bool Add();
    // Cancel: a row that got no check name is removed (rows below move up).
    void Cancel();

    // The path Save wrote last (empty when none).
    QString SavedPath;

private:
    // A message and false when the fields cannot make a check.
    bool fieldsComplete() const;
    void setNew();

    CheckDialogTarget target_;
};

} // namespace tav
