/*
 * Holds the settings of a calibration to be measured and turns them into rows of a sequence grid.
 * Show() fills in a proposal; FitTypeChanged() and CountChanged() then keep the count, the blanks
 * and the standards' grid in step with the fit type, while CellSelectable() and Key() decide what
 * may be typed. Ok() checks the grid and writes the rows. NoStd and the grid's row count change
 * together, because the loops over the standards run from row 1 to NoStd.
 */
#include "review/dialogs/NewCalibration.h"

#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/CalibrationFit.h"
#include "analysis/results/ResultRows.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/Texts.h"

#include <algorithm>

namespace tav {

namespace {

// Only the digits 0 to 9; QChar::isDigit() would also take digits of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool hasBlank(const QString& text) { return text.contains(QLatin1String("blank"), Qt::CaseInsensitive); }

void errorBox(const QString& text) { Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok}); }

// The standard's concentration text of a library point: the blank name of a
// blank code, else the number.
QString libraryConc(float conc) {
    const QString name = BlankCodeName(conc);
    return name.isEmpty() || name == QLatin1String("BlankM") ? CalGeneral(conc) : name;
}

} // namespace

// The order must match the enum from ftLeastSquares to ft2457, since FitType is an index into
// both.
const QStringList& NewCalibration::FitTypes() {
    static const QStringList names{QStringLiteral("Least Squares"),
                                   QStringLiteral("Equal Weight Slope Average"),
                                   QStringLiteral("Method 1631 (EWSA)"),
                                   QStringLiteral("Quadratic"),
                                   QStringLiteral("Std Addition"),
                                   QStringLiteral("Method 1631 (Least Squares)"),
                                   QStringLiteral("245.7")};
    return names;
}

// setup and method are copied; cal is only pointed to and must outlive this object. The three
// standards start as 0, 1 and 2 with two decimals.
NewCalibration::NewCalibration(int inst, TCalibration* cal, const TSetup& setup, const TMethodCalRec& method,
                               bool editorVariant)
    : Inst(inst), cal_(cal), setup_(setup), method_(method), editor_(editorVariant) {
    for (int r = 1; r <= 3; ++r) {
        sgrStandards.setCells(0, r, QString::number(r));
        sgrStandards.setCells(1, r, QString::number(r - 1) + DecimalSeparator() + QStringLiteral("00"));
    }
}

QString NewCalibration::Caption() const {
    const QString design = QStringLiteral("New Calibration Settings");
    return editor_ ? design : strctInstrument + QLatin1Char(' ') + QString::number(Inst) + QStringLiteral("- ") + design;
}

QString NewCalibration::number(int row) const { return CalGeneral(row - 1); }

void NewCalibration::Show() {
    auto take = [this](const auto& points, int count, bool blankNames) {
        // Fewer than 2 points still give 2 rows: with one point, row 2 gets the default
        // concentration 1. Points beyond the 11th are dropped.
        NoStd = std::clamp(count, 2, 11);
        sgrStandards.setRowCount(NoStd + 1);
        for (int r = 1; r <= NoStd; ++r) {
            sgrStandards.setCells(0, r, QString::number(r));
            if (r > count) {
                sgrStandards.setCells(1, r, number(r));
                continue;
            }
            const auto& p = points[static_cast<size_t>(r - 1)];
            sgrStandards.setCells(1, r, blankNames ? libraryConc(p.Conc) : CalGeneral(p.Conc));
            sgrStandards.setCells(2, r, HasSampler() ? p.Position.str() : QString());
        }
    };
    if (cal_ && !cal_->cbxCalView.items.isEmpty() && cal_->cbxCalView.text() != TCalibration::NoneItem) {
        // The newest library calibration.
        const TCalLibRec rec = cal_->ReadLibraryEntry(static_cast<int>(cal_->cbxCalView.items.size()));
        FitType = std::clamp(int(rec.FitType), 0, int(FitTypes().size()) - 1);
        // The stored count is cut to the array's size, so take() cannot index past its end.
        take(rec.CalPoints, std::clamp(int(rec.NumPoints), 0, int(rec.CalPoints.size())), true);
        // The editor variant keeps the fit type picked in the calibration's box; an index of -1
        // becomes 0.
        if (editor_)
            FitType = std::clamp(cal_->cbxCalFitType.itemIndex, 0, int(FitTypes().size()) - 1);
    } else if (method_.mCalPoints.pointCount() > 0) {
        FitType = std::clamp(int(method_.mCalPoints.FitType), 0, int(FitTypes().size()) - 1);
        take(method_.mCalPoints.CalPoints, method_.mCalPoints.pointCount(), false);
    }
    int blanks = 0;
    for (int r = 1; r <= NoStd; ++r)
        blanks += hasBlank(sgrStandards.Cells(1, r)) ? 1 : 0;
    // Fewer than 3 blank names, or none at all, still give 3.
    Blanks = std::clamp(blanks, 3, 5);
}

// Concentrations already present stay; an empty row gets its own number, so a new row 4 reads 4.
void NewCalibration::setCount(int n) {
    NoStd = std::clamp(n, 2, 11);
    sgrStandards.setRowCount(NoStd + 1);
    for (int r = 1; r <= NoStd; ++r) {
        sgrStandards.setCells(0, r, QString::number(r));
        if (sgrStandards.Cells(1, r).isEmpty())
            sgrStandards.setCells(1, r, QString::number(r));
    }
}

int NewCalibration::CountChanged(int n) {
    // With 4 blanks the least count is 9, so n = 6 shows the box and becomes 9.
    if (Is1631(FitType) && n < Blanks + 5) {
        // Worded from the blanks chosen: each needs five non-zero standards after it.
        QString need = strcMessage13;
        // The first 2 in the message is replaced by the number of blanks; a text without one stays
        // as it is.
        const int two = static_cast<int>(need.indexOf(QLatin1Char('2')));
        if (two >= 0)
            need.replace(two, 1, QString::number(Blanks));
        errorBox(strcMessage12 + QLatin1Char('\n') + need);
        n = Blanks + 5;
    } else if (FitType == ft2457 && n <= 4) {
        errorBox(strcMessage103 + QLatin1Char('\n') + strcMessage104);
        n = 5;
    }
    // setCount() clamps to 2..11, so with a least squares fit a count of 1 returns 2; the caller
    // has to show the returned value.
    setCount(n);
    return NoStd;
}

void NewCalibration::FitTypeChanged(int fit, const std::function<int()>& askBlanks) {
    FitType = std::clamp(fit, 0, int(FitTypes().size()) - 1);
    if (Is1631(FitType)) {
        // Without askBlanks there are 3 blanks, and an answer outside 3 to 5 is clamped.
        Blanks = std::clamp(askBlanks ? askBlanks() : 3, 3, 5);
        // The rows must exist before they are named. With 3 blanks NoStd becomes 8 and rows 1 to 3
        // read Blank1 to Blank3; after a change from 5 blanks, rows 4 and 5 turn from blank names
        // into 3 and 4.
        setCount(Blanks + 5);
        for (int r = 1; r <= NoStd; ++r) {
            if (r <= Blanks)
                sgrStandards.setCells(1, r, QStringLiteral("Blank") + QString::number(r));
            else if (hasBlank(sgrStandards.Cells(1, r)))
                sgrStandards.setCells(1, r, number(r));
        }
    } else if (FitType == ft2457) {
        // This fit has five set concentrations, which replace whatever the rows held.
        setCount(5);
        const QStringList concs{QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("25"), QStringLiteral("50"),
                                QStringLiteral("100")};
        for (int r = 1; r <= 5; ++r)
            sgrStandards.setCells(1, r, concs[r - 1]);
    } else {
        // Blank names left by a 1631 fit turn into numbers; the count and the other concentrations
        // stay.
        for (int r = 1; r <= NoStd; ++r)
            if (hasBlank(sgrStandards.Cells(1, r)))
                sgrStandards.setCells(1, r, number(r));
    }
}

bool NewCalibration::CellSelectable(int col, int row) const {
    if (col < 1 || col > 2 || row < 1 || row > NoStd)
        return false;
    if (col == 2)
        return HasSampler();
    if (hasBlank(sgrStandards.Cells(1, row)))
        return false;
    return !(FitType == ftStdAddition && row == 1);
}

NewCalKey NewCalibration::Key(int col, int row, QChar key, const QString& text, KeySpot at) const {
    NewCalKey k;
    if (!CellSelectable(col, row)) {
        k.beep = true;
        return k;
    }
    const bool digit = isDigit(key), back = key == u'\b';
    if (col == 1) {
        // The decimal rule may let the key through or supply a new text; the key beeps only when
        // it does neither.
        const DecimalKey d = DecimalRule(text, key, at);
        k.accept = d.accept;
        k.setText = d.setText;
        k.beep = !d.accept && !d.setText;
        return k;
    } else if (key == u'M' || key == u'm') {
        // M replaces the whole text, wherever the cursor is.
        k.setText = QStringLiteral("M");
        return k;
    } else if (digit || back) {
        // A cell holding M is emptied and the key still accepted: 5 typed over M gives 5, provided
        // the caller sets the text before it passes the key on.
        if (text == QLatin1String("M"))
            k.setText = QString();
        k.accept = true;
    }
    k.beep = !k.accept;
    return k;
}

bool NewCalibration::Ok(const NewCalibrationTarget& target) {
    // All rows are checked first, so a missing standard leaves calibration and target untouched.
    for (int r = 1; r <= NoStd; ++r)
        if (sgrStandards.Cells(1, r).trimmed().isEmpty()) {
            errorBox(strcMessage15);
            return false;
        }
    if (cal_ && !editor_) {
        cal_->ClearCurrentCalibration();
        // SetFitTypeChanges() takes no argument, so the chosen type is put in the box first.
        cal_->cbxCalFitType.itemIndex = FitType;
        cal_->SetFitTypeChanges();
    }
    if (!target.grid)
        return true;
    TStringTable& g = *target.grid;
    int row = 0;
    if (target.firstEmptyRow) {
        row = target.firstEmptyRow(NoStd);
    } else {
        // Searches upwards for the last row with data; column 0 holds row numbers and does not
        // count. Data down to row 6 gives row 7, an empty grid row 1.
        for (int r = g.RowCount() - 1; r >= 1 && row == 0; --r)
            for (int c = 1; c < g.ColCount(); ++c)
                if (!g.Cells(c, r).isEmpty()) {
                    row = r;
                    break;
                }
        ++row;
    }
    // Keeps row 0 from being written should firstEmptyRow return 0.
    row = std::max(row, 1);
    // The standards never run past the grid: it grows by the rows they need.
    const int oldRows = g.RowCount();
    // Starting at row 7 with 8 standards needs 16 rows, 0 to 15: rows 7 to 14 are written and row
    // 15 stays below them.
    if (oldRows < row + NoStd + 1) {
        g.setRowCount(row + NoStd + 1);
        for (int r = oldRows; r < g.RowCount(); ++r)
            g.setCells(0, r, QString::number(r));
    }
    FirstRowWritten = row;
    for (int i = 1; i <= NoStd; ++i, ++row) {
        const QString conc = sgrStandards.Cells(1, i);
        const QString pos = sgrStandards.Cells(2, i);
        g.setCells(1, row, pos.isEmpty() ? QStringLiteral("M") : pos);
        // A blank is run once, whatever NoRuns is.
        g.setCells(2, row, conc.contains(QLatin1String("Blank")) ? QStringLiteral("1") : QString::number(NoRuns));
        g.setCells(3, row, QStringLiteral("Cal"));
        g.setCells(4, row, conc);
        g.setCells(5, row, i == 1 ? QStringLiteral("New Cal") : QString());
    }
    // The loop leaves row one past the last standard.
    LastRowWritten = row - 1;
    return true;
}

} // namespace tav
