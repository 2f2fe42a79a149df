#pragma once
#include "records/MethodRecords.h"
#include "records/Setup.h"
#include "platform/StringTable.h"
#include "review/dialogs/TypedKey.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The new calibration dialog without its window: fit type, number of standards,
// runs per standard, the standards' concentrations and positions, and the "Cal"
// rows OK writes into a sequence. TfrmNewCalibration shows it.
namespace tav {

class TCalibration;

// The sequence the standards go to.
struct NewCalibrationTarget {
    TStringTable* grid = nullptr;
    // First row from which the sequence is empty; may grow the grid for `needed`
    // rows. Without it: the row after the last one holding data.
    std::function<int(int needed)> firstEmptyRow;
};

struct NewCalKey {
    bool accept = false;
    bool beep = false;
    std::optional<QString> setText;
};

class NewCalibration {
public:
    // cal: the slot's calibration (the library proposal, and what OK clears);
    // null in the editor variant's tests. editorVariant: OK neither clears the
    // calibration nor sets its fit type.
    NewCalibration(int inst, TCalibration* cal, const TSetup& setup, const TMethodCalRec& method,
                   bool editorVariant = false);

    static const QStringList& FitTypes();
    enum { ftLeastSquares, ftEWSA, ft1631EWSA, ftQuadratic, ftStdAddition, ft1631LS, ft2457 };
    static bool Is1631(int fit) { return fit == ft1631EWSA || fit == ft1631LS; }

    int Inst;
    QString Caption() const;
    bool HasSampler() const { return setup_.SampType != 0; }

    int FitType = 0;
    int NoStd = 3;   // 2..11
    int NoRuns = 1;  // 1..300
    int Blanks = 3;  // blanks a Method 1631 fit asks for
    // Column 0 the number, 1 "Concentration", 2 "Sampler Position"; rows 1..NoStd.
    TStringTable sgrStandards{3, 4, 1, 1};

    // Proposal when shown: the newest library calibration, else the method's.
    void Show();
    // A fit type chosen; askBlanks answers the "Method 1631" box (3..5).
    void FitTypeChanged(int fit, const std::function<int()>& askBlanks);
    // The count spin changed to n: refused (with the error box) below what the
    // fit type needs, else the grid follows. Returns the count now in force.
    int CountChanged(int n);
    bool CellSelectable(int col, int row) const;
    // Cells drawn fixed (grey): blank names, and standard 1 with "Std Addition".
    bool CellFixed(int col, int row) const { return !CellSelectable(col, row); }
    // A key typed into cell (col, row) holding `text`, at the cursor and over the
    // selection `at` of its editor.
    NewCalKey Key(int col, int row, QChar key, const QString& text, KeySpot at = {}) const;
    // OK: false with "Please provide all standards" when one is missing; else the
    // calibration is cleared, the fit type set and one "Cal" row per standard
    // written into the target. True: the dialog closes.
    bool Ok(const NewCalibrationTarget& target);
    // The rows OK wrote (first and last), for the caller.
    int FirstRowWritten = 0, LastRowWritten = 0;

private:
    void setCount(int n);
    QString number(int row) const;

    TCalibration* cal_;
    TSetup setup_;
    TMethodCalRec method_;
    bool editor_;
};

} // namespace tav
