#include "analysis/calibration/Recalculation.h"

#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultRows.h"
#include "platform/Dialogs.h"
#include "platform/MathUtil.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "records/Calculations.h"
#include "records/CheckActionField.h"
#include "records/RecordBytes.h"
#include "records/ResultMessage.h"
#include "records/ResultRecords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tav {

namespace {

const QString CRLF = QStringLiteral("\r\n");
using L = ResLayout<9>;
constexpr int kPositionCap = 4; // the characters a record keeps of a row's position

const QString kNoSlope = QStringLiteral("The calibration has no slope: the signal of its standards does not change "
                                        "with their concentration, so no concentration can be worked out from it.") +
                         CRLF + QStringLiteral("The results have been left as they were.");

// The message of a sample row with the extrapolated and curve-turns marks set or
// taken off (a signal is never both: beyond the top standard wins). A note beside
// the mark stays whole, in the form the field keeps (also one an older version
// cut, or left as a fragment); any other mark (an over-range row, a dilution that
// did not happen) is the run's and stays, marked beside it where the curve turns.
QString withSampleMarks(const QString& message, bool extrapolated, bool turns) {
    const QString own = WithoutTurnsNow(message);
    TResultMessage m = ParseResultMessage(own);
    // Both marks belong to the calibration the row was computed with.
    if (m.Mark == kMarkExtrapolated)
        m.Mark.clear();
    else if (!m.Mark.isEmpty() && m.Mark != kMarkCurveTurns)
        return WithTurnsNow(own, turns);
    if (extrapolated)
        return ComposeResultMessage(kMarkExtrapolated, m.Note);
    return WithTurnsNow(m.Note, turns);
}

// The message of a check row: the run's verdict kept as the run's, with the turn
// now where the value was judged (turns given); any other text is marked as any
// row's is where it was judged, and stays as it is where it was not.
QString checkMessage(const QString& message, std::optional<bool> turns) {
    if (!turns)
        return RunCheckVerdict(message).isEmpty() ? message : CheckVerdictInRun(message, false);
    return CheckVerdictInRun(message, *turns);
}

// What a recalculation may write in a row's message: a sample's marks, a check's
// verdict kept as the run's, the curve-turns mark of a row computed from the
// curve (a blank subtracted, a calibration blank), or nothing.
enum class TRowKind { Sample, Check, Blank, Plain };
TRowKind rowKind(const TTreeItem& it) {
    TCheckKind check;
    if (it.Attribute3.compare(QLatin1String("Sample"), Qt::CaseInsensitive) == 0)
        return TRowKind::Sample;
    if (CheckKindOf(it.Attribute3, check))
        return TRowKind::Check;
    if (it.Attribute3.compare(QLatin1String("Blank Sub"), Qt::CaseInsensitive) == 0 ||
        it.Attribute3.compare(QLatin1String("Cal"), Qt::CaseInsensitive) == 0)
        return TRowKind::Blank;
    return TRowKind::Plain;
}

// A check row judged on its own concentration: QC, reslope and recovery rows are
// marked where the curve turns at their value, as in the run. A duplicates row
// measures nothing (its signal is 0): see duplicatesTurn.
bool judgesConcentration(const TTreeItem& it) {
    TCheckKind check;
    return CheckKindOf(it.Attribute3, check) && check != TCheckKind::RPD;
}

bool isDuplicatesRow(const TTreeItem& it) {
    TCheckKind check;
    return CheckKindOf(it.Attribute3, check) && check == TCheckKind::RPD;
}

// A duplicates row ("RPD") is marked, as in the run, only where a duplicate it
// compares is (those rows as the run found them, with their messages now). The
// stored position text holds 4 characters: one that fills the field may have
// lost the end of its last position (or its comma and all after it), whose row
// then cannot be told and is not looked for.
bool duplicatesTurn(const TTree& tree, const TTreeItem& rpd) {
    QString dup1Pos, dup2Pos;
    CheckRowPositions(rpd.Attribute1, dup1Pos, dup2Pos);
    const bool full = rpd.Attribute1.size() == kPositionCap;
    const bool pair = rpd.Attribute1.contains(QLatin1Char(','));
    if (full && !pair)
        return false;
    bool turns = false;
    for (const auto& [dup, pos] : {std::pair{1, dup2Pos}, std::pair{2, dup1Pos}}) {
        if (dup == 2 && full)
            continue;
        if (const TTreeItem* ref = CheckReferenceRow(dup, &tree, pos, rpd.GetId()))
            turns = turns || ResultMessageTurns(ref->Attribute10);
    }
    return turns;
}

TTreeItem* itemOf(TZQRTreeNode* node) { return node ? dynamic_cast<TTreeItem*>(node->Item()) : nullptr; }

bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

bool heightMode(const QString& mode) { return mode == QLatin1String("Height") || mode == QLatin1String("AvHeight"); }
bool areaMode(const QString& mode) { return mode == QLatin1String("Area"); }

// A replicate row: its node hangs under a sample row, not under the root.
bool isReplicate(const TZQRTreeNode* node) { return node && node->Parent() && !node->Parent()->IsRoot(); }

// The signal a measure mode takes of a row's texts; a conversion error of the text reaches the caller.
float signalOf(const TTreeItem& it, const QString& mode) {
    if (heightMode(mode))
        return RowNumber(it.Attribute7);
    if (areaMode(mode))
        return RowNumber(it.Attribute8);
    return 0;
}

// The dilution factor of a row, 1 when it is no number.
float factorOf(const TTreeItem& it) {
    double v = 0;
    return TryStrToFloat(it.Attribute16, v) && std::isfinite(v) ? float(v) : 1.0f;
}

float numberOr0(const QString& text) {
    double v = 0;
    return TryStrToFloat(text, v) && std::isfinite(v) ? float(v) : 0.0f;
}

// a / b, 0 when that fails (a mass of 0 among others).
double quotient(double a, double b) {
    if (b == 0)
        return 0;
    return FiniteOrZero(a / b);
}

struct Stats {
    std::vector<float> values;
    float sum = 0;
    int n = 0;
    float sd = 0, rsd = 0;
    void add(float v) {
        values.push_back(v);
        sum += v;
        ++n;
    }
    float mean() const { return n > 0 ? FiniteOrZero(sum / float(n)) : 0.0f; }
    // SD and RSD texts of the values; the SD from the values themselves, since sums
    // of x and x^2 cancel for replicates that lie close together.
    void write(TTreeItem& it) {
        QString t;
        CalcStdDev(sd, values, t);
        it.Attribute17 = t;
        CalcRsd(rsd, t, sd, mean());
        it.Attribute18 = t;
    }
};

} // namespace

// What a rewrite reads of a row: its stored record's numbers, or (a row that has no
// record) its texts.
struct TResultRecalculation::RowIn {
    float peakHt = 0, peakAr = 0, baseLine = 0, factor = 1, reslope = 0, slope = 0, intercept = 0, conc = 0;
    float aboveTopStd = 0; // the method's per cent above the top standard
    const char* record = nullptr; // the row's stored bytes; none for a row without a record
    // The standards of the calibration the row was computed with: those stored with
    // it, or for a row without a record the page's.
    TStdRange standards(const TStdRange& page) const {
        if (!record)
            return page;
        TCalibrationRec stored;
        stored.read(record + L::rCalPoints);
        return StandardsRange(stored);
    }
    // The signal of the row's measure mode; false for a mode that has none.
    bool signal(const QString& mode, float& value) const {
        if (heightMode(mode))
            value = peakHt;
        else if (areaMode(mode))
            value = peakAr;
        else
            return false;
        return true;
    }
};

void TResultRecalculation::rewrite(TTreeItem& it, const std::function<RowOut(const RowIn&)>& compute) {
    if (files_.CurrentResFile.isEmpty()) {
        // Rows without a result file live only in the tree.
        RowIn in;
        in.peakHt = RowNumber(it.Attribute7);
        in.peakAr = RowNumber(it.Attribute8);
        in.baseLine = numberOr0(it.Attribute9);
        in.factor = factorOf(it);
        in.slope = numberOr0(it.Attribute12);
        in.intercept = numberOr0(it.Attribute13);
        in.conc = numberOr0(it.Attribute6);
        compute(in);
        return;
    }
    const TCalibrationRec& cal = page_.CurrentCalResults;
    files_.PatchResultRecord(files_.CurrentResFile, it.FItemId, [&](char* b) {
        RowIn in;
        in.peakHt = rec::getF32(b, L::rPeakHt);
        in.peakAr = rec::getF32(b, L::rPeakAr);
        in.baseLine = rec::getF32(b, L::rBaseLine);
        const float dilution = rec::getF32(b, L::rDilution);
        in.factor = dilution > -1 && std::isfinite(dilution) ? dilution : 1.0f;
        in.reslope = FiniteOrZero(rec::getF32(b, L::rReslopeFct));
        in.slope = rec::getF32(b, L::rSlope);
        in.intercept = rec::getF32(b, L::rIntercept);
        in.conc = rec::getF32(b, L::rConc);
        in.aboveTopStd = float(std::clamp(rec::getI32(b, L::rMethod + 1249), 0, 100000));
        in.record = b;
        const RowOut out = compute(in);
        // Only what was computed is written, at full precision; the rest stays as stored.
        const std::pair<const std::optional<float>&, int> fields[] = {
            {out.conc, L::rConc},         {out.slope, L::rSlope},       {out.intercept, L::rIntercept},
            {out.sd, L::rSD},             {out.rsd, L::rRSD},           {out.mass, L::rMass},
            {out.volume, L::rVolume},     {out.mass2, L::rMass2},       {out.volume2, L::rVolume2},
            {out.dilution, L::rDilution}, {out.peakHt, L::rPeakHt},     {out.peakAr, L::rPeakAr},
            {out.baseLine, L::rBaseLine},
        };
        for (const auto& [value, offset] : fields)
            if (value)
                rec::putF32(b, offset, *value);
        ShortString<20> flag;
        flag = it.Attribute11;
        flag.write(b, L::rFlag);
        if (out.message) {
            ShortString<L::ErrorCap> message;
            message = *out.message;
            message.write(b, L::rError);
        }
        if (out.calibration)
            cal.write(b + L::rCalPoints);
    });
}

QString AddResultFlag(const QString& flags, const QString& code) {
    if (flags.isEmpty())
        return code;
    if (flags.contains(code, Qt::CaseInsensitive))
        return flags;
    return flags + QLatin1Char(',') + code;
}

TResultRecalculation::TResultRecalculation(ResultFiles& files, TCalibration& page, TRecalcWait* wait)
    : files_(files), page_(page), wait_(wait) {}

void TResultRecalculation::RecalculateAll(bool Forced) {
    const QString inst = page_.instrumentLine();
    TTree& tree = files_.Tree();
    if (!page_.Fit().HasSlope(page_.CurrentCalResults.FitType)) {
        // Every concentration would be 0: the stored results stay as they are.
        Dialogs::current().messageDlg(inst + kNoSlope, MsgType::Warning, {MsgResult::Ok});
        return;
    }
    if (Forced) {
        Dialogs::current().showMessage(inst + strcMessage45);
    } else if (tree.CountRows() > 1) {
        if (Dialogs::current().messageDlg(inst + strcMessage46, MsgType::Information,
                                          {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
            return;
    }
    if (showResults)
        showResults();
    if (wait_) {
        wait_->ProcessMessages();
        if (!wait_->IsOpen())
            wait_->Open(std::max(0, tree.CountRows() - 1));
    }
    const TCalFitResult& fit = page_.Fit();
    try {
        RecalculateResults('C', fit.Intercept, fit.Slope, page_.ViewCalFlag(), 0, 0, 0, 0, 0, fit.Curvature,
                           page_.CurrentCalResults.FitType);
    } catch (...) {
        // A conversion error stops the pass; the wait window does not outlive it.
        if (wait_ && wait_->IsOpen())
            wait_->Close();
        throw;
    }
}

void TResultRecalculation::RecalculateResults(char CalcType, float Intercept, float Slope, const QString& CurrentCal,
                                              double Mass, double Volume, double Mass2, double Volume2, int ResPos,
                                              float Curvature, int FitType) {
    TTree& tree = files_.Tree();
    // A calibration without slope (its standards all read the same) gives no
    // concentration: the results of its rows keep theirs.
    if ((CalcType == 'C' || CalcType == 'E') && Slope == 0 && (FitType != ftQuadratic || Curvature == 0))
        return;
    const QString fixedSlope = ResFixed(Slope), fixedIntercept = ResFixed(Intercept);
    // One opening of the work copy for the whole pass.
    ResultFiles::RecordBatch batch(files_);

    // The concentration of a row from its stored signal, dilution and reslope factor
    // (the correction it was measured with); a row whose measure mode gives no
    // signal keeps its concentration. Standards: the range of the calibration whose
    // fit is applied (a quadratic is inverted on their branch).
    auto concentration = [&](const TTreeItem& it, const RowIn& in, float intercept, float slope, float factor,
                             float blank, bool blankPath, TStdRange standards, TPastTurn* pastTurn = nullptr) {
        float signal = 0;
        if (!in.signal(it.MeasureMode, signal))
            return in.conc;
        return blankPath ? CalcConcentration(FitType, 0, slope, signal, factor, in.reslope, blank, Curvature,
                                             standards, pastTurn)
                         : CalcConcentration(FitType, intercept, slope, signal, factor, in.reslope, 0, Curvature,
                                             standards, pastTurn);
    };
    const TStdRange pageStandards = page_.Fit().Standards;

    if (CalcType == 'C') {
        // A pass over thousands of rows lets the window paint every few milliseconds
        // (user input waits until it ends).
        QCoreApplication* app = QCoreApplication::instance();
        const bool onUiThread = app && QThread::currentThread() == app->thread();
        QElapsedTimer step;
        step.start();
        const int rows = tree.CountRows();
        // A sample is judged again as the run judges it: beyond the top standard of
        // this calibration, in its direction, by more than the row's method allows,
        // or never reached by a quadratic on that side. A row of any kind whose
        // signal a curve turning among its standards gives two concentrations for,
        // or none, is marked "Curve turns" and keeps the value of the standards'
        // branch; its other rows are computed as with any curve. A check row keeps
        // the run's verdict and says it is the run's. Set for rows whose
        // judgement was made (a replicate group: any of them).
        const TCalFitResult& pageFit = page_.Fit();
        struct Marks {
            bool extrapolated = false, turns = false;
        };
        std::optional<Marks> marks;
        bool rowOnConc = false; // of the row's type: a replicate carries none
        // A duplicates row of one run: marked by its duplicates (none: not judged).
        std::optional<bool> rowByDuplicates;
        auto recalcOne = [&](TTreeItem& it, float blank, bool blankPath, TRowKind kind) {
            float conc = 0;
            const bool onConc = rowOnConc;
            const std::optional<bool> byDuplicates = rowByDuplicates;
            it.Attribute11 = AddResultFlag(it.Attribute11, QStringLiteral("RC"));
            std::optional<QString> message;
            rewrite(it, [&](const RowIn& in) {
                TPastTurn pastTurn = TPastTurn::None;
                conc = concentration(it, in, Intercept, Slope, in.factor, blank, blankPath, pageStandards, &pastTurn);
                RowOut out{.conc = conc, .slope = Slope, .intercept = Intercept, .calibration = true};
                float signal = 0;
                const bool judged =
                    kind != TRowKind::Plain && page_.Calibrated && in.record && in.signal(it.MeasureMode, signal);
                const bool turns = judged && pastTurn == TPastTurn::Turns && (kind != TRowKind::Check || onConc);
                if (judged) {
                    const bool beyond = kind == TRowKind::Sample && pageFit.Extrapolated(signal, in.aboveTopStd, pastTurn);
                    Marks m = marks.value_or(Marks{});
                    m.extrapolated = m.extrapolated || beyond;
                    m.turns = m.turns || turns;
                    marks = m;
                    message = kind == TRowKind::Sample ? withSampleMarks(it.Attribute10, beyond, turns && !beyond)
                              : kind == TRowKind::Check
                                  ? checkMessage(it.Attribute10, onConc ? std::optional(turns) : std::nullopt)
                                  : WithTurnsNow(it.Attribute10, turns);
                } else if (kind == TRowKind::Check) {
                    // A verdict is the run's whether or not the value could be judged.
                    message = checkMessage(it.Attribute10, std::nullopt);
                }
                if (byDuplicates && page_.Calibrated && in.record)
                    message = checkMessage(it.Attribute10, *byDuplicates);
                out.message = message;
                return out;
            });
            it.Attribute6 = ResFixed(conc);
            it.Attribute12 = fixedSlope;
            it.Attribute13 = fixedIntercept;
            if (message)
                it.Attribute10 = *message;
            return conc;
        };
        for (int r = 0; r < rows; ++r) {
            if (onUiThread && step.elapsed() >= 8) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                step.restart();
            }
            if (wait_ && wait_->IsOpen())
                wait_->Step();
            TZQRTreeNode* node = tree.GetNodeByRow(r);
            TTreeItem* item = itemOf(node);
            // A replicate is recalculated once, under its sample row.
            if (!item || isReplicate(node))
                continue;
            const bool cal = sameText(item->Attribute3, "Cal");
            if ((cal && !item->Attribute4.contains(QLatin1String("blank"), Qt::CaseInsensitive)) ||
                item->Attribute3 == kNoValue || item->Attribute19 != CurrentCal)
                continue;
            auto blankPath = [cal](const TTreeItem& it) { return it.Attribute11.contains(QLatin1Char('B')) && !cal; };
            const TRowKind kind = rowKind(*item);
            rowOnConc = judgesConcentration(*item);
            // The duplicates stand above it: refit already.
            rowByDuplicates = isDuplicatesRow(*item) && !node->HasChildren()
                                  ? std::optional(duplicatesTurn(tree, *item))
                                  : std::nullopt;
            marks.reset();
            if (node->HasChildren()) {
                // The blank of this row, looked up once for the row and its replicates.
                bool anyBlank = blankPath(*item);
                for (int k = 0; k < node->CountChildren() && !anyBlank; ++k)
                    if (const TTreeItem* child = itemOf(node->GetChild(k)))
                        anyBlank = blankPath(*child);
                const float blank = anyBlank ? BlankSignal(r, item->MeasureMode, FitType, CurrentCal) : 0.0f;
                Stats st;
                for (int k = 0; k < node->CountChildren(); ++k) {
                    TTreeItem* child = itemOf(node->GetChild(k));
                    if (child)
                        st.add(recalcOne(*child, blank, blankPath(*child), kind));
                }
                item->Attribute6 = ResFixed(st.mean());
                st.write(*item);
                item->Attribute12 = fixedSlope;
                item->Attribute13 = fixedIntercept;
                item->Attribute11 = AddResultFlag(item->Attribute11, QStringLiteral("RC"));
                // The row carries a mark when any of its replicates does.
                std::optional<QString> message;
                if (kind == TRowKind::Check) {
                    message = item->Attribute10 = checkMessage(
                        item->Attribute10, marks && rowOnConc ? std::optional(marks->turns) : std::nullopt);
                } else if (marks) {
                    const Marks m = *marks;
                    message = item->Attribute10 =
                        kind == TRowKind::Sample ? withSampleMarks(item->Attribute10, m.extrapolated,
                                                                   m.turns && !m.extrapolated)
                                                 : WithTurnsNow(item->Attribute10, m.turns);
                }
                rewrite(*item, [&](const RowIn&) {
                    return RowOut{.conc = st.mean(), .slope = Slope, .intercept = Intercept, .sd = st.sd, .rsd = st.rsd,
                                  .message = message, .calibration = true};
                });
            } else {
                const bool bPath = blankPath(*item);
                const float blank = bPath ? BlankSignal(r, item->MeasureMode, FitType, CurrentCal) : 0.0f;
                recalcOne(*item, blank, bPath, kind);
            }
        }
        if (wait_ && wait_->IsOpen())
            wait_->Close();
        return;
    }

    if (CalcType == 'D') {
        TZQRTreeNode* node = tree.GetNodeByRow(ResPos);
        TTreeItem* item = itemOf(node);
        if (!item)
            return;
        // The factor is formed from the typed values and stored, like them, in single
        // precision: 300/0.0003 x 1000/0.001 is 1E12, not the 9.999999E11 of their floats.
        double wide = quotient(Volume, Mass);
        if (Mass2 > -1)
            wide *= quotient(Volume2, Mass2);
        const float factor = std::fabs(wide) <= double(std::numeric_limits<float>::max()) ? float(wide) : 0.0f;
        const float mass = float(Mass), volume = float(Volume);
        const std::optional<float> mass2 = Mass2 > -1 ? std::optional<float>(float(Mass2)) : std::nullopt;
        const std::optional<float> volume2 = Mass2 > -1 ? std::optional<float>(float(Volume2)) : std::nullopt;
        auto texts = [&](TTreeItem& it) {
            it.Attribute14 = ResGeneral(mass);
            it.Attribute15 = ResGeneral(volume);
            if (mass2) {
                it.Attribute22 = ResGeneral(*mass2);
                it.Attribute23 = ResGeneral(*volume2);
            }
            it.Attribute16 = ResGeneral(factor);
            it.Attribute11 = AddResultFlag(it.Attribute11, QStringLiteral("RD"));
        };
        // A check's verdict stays the run's and says so, as after a calibration change.
        const bool check = rowKind(*item) == TRowKind::Check;
        const bool onConc = judgesConcentration(*item);
        const std::optional<bool> byDuplicates =
            isDuplicatesRow(*item) && !node->HasChildren() ? std::optional(duplicatesTurn(tree, *item)) : std::nullopt;
        bool anyTurns = false, judgedAny = false;
        auto dilute = [&](TTreeItem& it, float blank, bool blankPath) {
            float conc = 0;
            std::optional<QString> message;
            texts(it);
            rewrite(it, [&](const RowIn& in) {
                // The row keeps the calibration it was computed with.
                TPastTurn pastTurn = TPastTurn::None;
                conc = concentration(it, in, in.intercept, in.slope, factor, blank, blankPath,
                                     in.standards(pageStandards), &pastTurn);
                const bool turns = onConc && in.record && pastTurn == TPastTurn::Turns;
                anyTurns = anyTurns || turns;
                judgedAny = judgedAny || (onConc && in.record);
                if (check)
                    message = checkMessage(it.Attribute10, onConc && in.record ? std::optional(turns)
                                                           : in.record        ? byDuplicates
                                                                              : std::nullopt);
                return RowOut{.conc = conc, .mass = mass, .volume = volume, .mass2 = mass2, .volume2 = volume2,
                              .dilution = factor, .message = message};
            });
            it.Attribute6 = ResFixed(conc);
            if (message)
                it.Attribute10 = *message;
            return conc;
        };
        if (node->HasChildren()) {
            const float blank = item->Attribute11.contains(QLatin1Char('B'))
                                    ? BlankSignal(ResPos, item->MeasureMode, FitType, CurrentCal)
                                    : 0.0f;
            Stats st;
            for (int k = 0; k < node->CountChildren(); ++k) {
                TTreeItem* child = itemOf(node->GetChild(k));
                if (child)
                    st.add(dilute(*child, blank, child->Attribute11.contains(QLatin1Char('B'))));
            }
            item->Attribute6 = ResFixed(st.mean());
            st.write(*item);
            texts(*item);
            std::optional<QString> message;
            if (check)
                message = item->Attribute10 =
                    checkMessage(item->Attribute10, judgedAny ? std::optional(anyTurns) : std::nullopt);
            rewrite(*item, [&](const RowIn&) {
                return RowOut{.conc = st.mean(), .sd = st.sd, .rsd = st.rsd, .mass = mass, .volume = volume,
                              .mass2 = mass2, .volume2 = volume2, .dilution = factor, .message = message};
            });
        } else {
            const bool bPath = item->Attribute11.contains(QLatin1Char('B'));
            const float blank = bPath ? BlankSignal(ResPos, item->MeasureMode, FitType, CurrentCal) : 0.0f;
            dilute(*item, blank, bPath);
        }
        return;
    }

    if (CalcType == 'E') {
        const int rows = tree.CountRows();
        for (int r = 0; r < rows; ++r) {
            TZQRTreeNode* node = tree.GetNodeByRow(r);
            TTreeItem* item = itemOf(node);
            if (!item || isReplicate(node) || !sameText(item->Attribute3, "Cal") ||
                !item->Attribute4.contains(QLatin1String("blankm"), Qt::CaseInsensitive) ||
                !item->Attribute6.contains(QLatin1String("blankm"), Qt::CaseInsensitive) ||
                item->Attribute19 != CurrentCal)
                continue;
            auto blankOne = [&](TTreeItem& it, float& ht, float& area, float& base) {
                float conc = 0;
                rewrite(it, [&](const RowIn& in) {
                    // Method blanks are computed without a reslope correction.
                    RowIn plain = in;
                    plain.reslope = 0;
                    conc = concentration(it, plain, Intercept, Slope, in.factor, 0, false, pageStandards);
                    ht += in.peakHt;
                    area += in.peakAr;
                    base += in.baseLine;
                    return RowOut{.conc = conc, .slope = Slope, .intercept = Intercept};
                });
                it.Attribute6 = ResFixed(conc);
                it.Attribute12 = fixedSlope;
                it.Attribute13 = fixedIntercept;
                return conc;
            };
            if (node->HasChildren()) {
                Stats st;
                float ht = 0, area = 0, base = 0;
                for (int k = 0; k < node->CountChildren(); ++k) {
                    TTreeItem* child = itemOf(node->GetChild(k));
                    if (child)
                        st.add(blankOne(*child, ht, area, base));
                }
                const float n = float(std::max(1, st.n));
                const float mht = FiniteOrZero(ht / n), marea = FiniteOrZero(area / n), mbase = FiniteOrZero(base / n);
                item->Attribute6 = ResFixed(st.mean());
                item->Attribute7 = ResFixed(mht);
                item->Attribute8 = ResFixed(marea);
                item->Attribute9 = ResFixed(mbase);
                item->Attribute12 = fixedSlope;
                item->Attribute13 = fixedIntercept;
                st.write(*item);
                rewrite(*item, [&](const RowIn&) {
                    return RowOut{.conc = st.mean(), .slope = Slope, .intercept = Intercept, .sd = st.sd,
                                  .rsd = st.rsd, .peakHt = mht, .peakAr = marea, .baseLine = mbase};
                });
            } else {
                float ht = 0, area = 0, base = 0;
                blankOne(*item, ht, area, base);
            }
        }
    }
}

float TResultRecalculation::BlankSignal(int Row, const QString& MeasureMode, int FitType, const QString& CurrentCal) {
    if (FitType == ftM1631EWSA || FitType == ftM1631LeastSquares) {
        // The mean blank of the library entry the rows were measured with.
        const int wanted = page_.ViewIndexOfFlag(CurrentCal);
        if (wanted >= 0 && wanted < page_.cbxCalView.items.size() && page_.cbxCalView.itemIndex != wanted)
            page_.ViewListChanged(wanted);
        double v = 0;
        return TryStrToFloat(page_.ebxMeanBlank.text, v) ? float(FiniteOrZero(v)) : 0.0f;
    }
    TTree& tree = files_.Tree();
    for (int r = std::min(Row, tree.CountRows() - 1); r >= 0; --r) {
        TZQRTreeNode* node = tree.GetNodeByRow(r);
        const TTreeItem* it = itemOf(node);
        if (!it || !sameText(it->Attribute3, "Blank Sub") ||
            it->Attribute19.compare(CurrentCal, Qt::CaseInsensitive) != 0)
            continue;
        // A blank measured several times: the mean of its replicates, as the run
        // subtracted it, whichever of its rows the walk met first.
        TZQRTreeNode* blank = isReplicate(node) ? node->Parent() : node;
        if (!blank->HasChildren()) {
            const TTreeItem* own = itemOf(blank);
            return own ? signalOf(*own, MeasureMode) : 0.0f;
        }
        float sum = 0;
        int n = 0;
        for (int k = 0; k < blank->CountChildren(); ++k)
            if (const TTreeItem* child = itemOf(blank->GetChild(k))) {
                sum += signalOf(*child, MeasureMode);
                ++n;
            }
        return n > 0 ? FiniteOrZero(sum / float(n)) : 0.0f;
    }
    return 0;
}

void TResultRecalculation::MarkCalPointResult(QChar Code, const TCalPointKey& Point) {
    TTree& tree = files_.Tree();
    const int rows = tree.CountRows();
    const QString pattern = QString::fromLatin1(kDateTimePattern);
    // The standard's name as the point's concentration: the same number, or the same blank.
    auto sameStandard = [&](const QString& name) {
        double a = 0, b = 0;
        if (TryStrToFloat(name, a) && TryStrToFloat(Point.conc, b))
            return float(a) == float(b);
        return name.compare(Point.conc, Qt::CaseInsensitive) == 0;
    };
    TTreeItem* first = nullptr;
    TTreeItem* own = nullptr;
    int seen = 0;
    for (int r = 0; r < rows && seen <= Point.ordinal; ++r) {
        TTreeItem* it = itemOf(tree.GetNodeByRow(r));
        if (!it || it->Attribute7 != Point.signalText || FormatDateTime(pattern, it->Attribute21) != Point.dateText)
            continue;
        if (!first)
            first = it;
        if (sameText(it->Attribute3, "Cal") && sameStandard(it->Attribute4) &&
            (Point.calFlag.isEmpty() || it->Attribute19 == Point.calFlag)) {
            own = it;
            ++seen;
        }
    }
    TTreeItem* it = own ? own : first;
    if (!it)
        return;
    if (it->Attribute11.isEmpty()) {
        if (Code != QLatin1Char('N'))
            it->Attribute11 = Code;
    } else {
        it->Attribute11 = AddResultFlag(it->Attribute11, QString(Code));
    }
    // Only the flag changes; the record keeps every stored number.
    rewrite(*it, [](const RowIn&) { return RowOut{}; });
}

} // namespace tav
