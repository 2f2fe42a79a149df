#include "analysis/calibration/Recalculation.h"

#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultRows.h"
#include "platform/Dialogs.h"
#include "platform/MathUtil.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "records/Calculations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <vector>

namespace tav {

namespace {

const QString CRLF = QStringLiteral("\r\n");

TTreeItem* itemOf(TZQRTreeNode* node) { return node ? dynamic_cast<TTreeItem*>(node->Item()) : nullptr; }

bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// The signal a row's measure mode takes; conversion errors of the texts reach the caller.
float signalOf(const TTreeItem& it) {
    const float ht = RowNumber(it.Attribute7);
    const float area = RowNumber(it.Attribute8);
    if (it.MeasureMode == QLatin1String("Height") || it.MeasureMode == QLatin1String("AvHeight"))
        return ht;
    if (it.MeasureMode == QLatin1String("Area"))
        return area;
    return 0;
}

// The dilution factor of a row, 1 when it is no number.
float factorOf(const TTreeItem& it) {
    double v = 0;
    return TryStrToFloat(it.Attribute16, v) && std::isfinite(v) ? float(v) : 1.0f;
}

// a / b, 0 when that fails (a mass of 0 among others).
float quotient(float a, float b) {
    if (b == 0)
        return 0;
    return FiniteOrZero(a / b);
}

struct Stats {
    std::vector<float> values;
    float sum = 0;
    int n = 0;
    void add(float v) {
        values.push_back(v);
        sum += v;
        ++n;
    }
    float mean() const { return n > 0 ? FiniteOrZero(sum / float(n)) : 0.0f; }
    // SD and RSD texts of the values; the SD from the values themselves, since sums
    // of x and x^2 cancel for replicates that lie close together.
    void write(TTreeItem& it) const {
        float sd = 0, rsd = 0;
        QString t;
        CalcStdDev(sd, values, t);
        it.Attribute17 = t;
        CalcRsd(rsd, t, sd, mean());
        it.Attribute18 = t;
    }
};

} // namespace

QString AddResultFlag(const QString& flags, const QString& code) {
    if (flags.isEmpty())
        return code;
    if (flags.contains(code, Qt::CaseInsensitive))
        return flags;
    return flags + QLatin1Char(',') + code;
}

TResultRecalculation::TResultRecalculation(ResultFiles& files, TCalibration& page, TRecalcWait* wait)
    : files_(files), page_(page), wait_(wait) {}

void TResultRecalculation::update(TTreeItem& item, char code) {
    if (files_.CurrentResFile.isEmpty())
        return; // rows without a result file live only in the tree
    files_.UpdateResultRecord(files_.CurrentResFile, item, code, &page_.CurrentCalResults);
}

void TResultRecalculation::RecalculateAll(bool Forced) {
    const QString inst = strctInstrument + QLatin1Char(' ') + QString::number(page_.InstNum()) + CRLF;
    TTree& tree = files_.Tree();
    if (Forced) {
        Dialogs::current().showMessage(inst + strcMessage45);
    } else if (tree.CountRows() > 1) {
        if (Dialogs::current().messageDlg(inst + strcMessage46, MsgType::Information,
                                          {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
            return;
    }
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
                                              float Mass, float Volume, float Mass2, float Volume2, int ResPos,
                                              float Curvature, int FitType) {
    TTree& tree = files_.Tree();
    const QString fixedSlope = ResFixed(Slope), fixedIntercept = ResFixed(Intercept);
    // One opening of the work copy for the whole pass.
    ResultFiles::RecordBatch batch(files_);

    if (CalcType == 'C') {
        // A pass over thousands of rows lets the window paint every few milliseconds
        // (user input waits until it ends).
        QCoreApplication* app = QCoreApplication::instance();
        const bool onUiThread = app && QThread::currentThread() == app->thread();
        QElapsedTimer step;
        step.start();
        const int rows = tree.CountRows();
        for (int r = 0; r < rows; ++r) {
            if (onUiThread && step.elapsed() >= 8) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                step.restart();
            }
            if (wait_ && wait_->IsOpen())
                wait_->Step();
            TZQRTreeNode* node = tree.GetNodeByRow(r);
            TTreeItem* item = itemOf(node);
            if (!item)
                continue;
            const bool cal = sameText(item->Attribute3, "Cal");
            if ((cal && !item->Attribute4.contains(QLatin1String("blank"), Qt::CaseInsensitive)) ||
                item->Attribute3 == kNoValue || item->Attribute19 != CurrentCal)
                continue;
            auto recalcOne = [&](TTreeItem& it, float blank, bool blankPath) {
                const float signal = signalOf(it);
                const float conc = blankPath ? CalcConcentration(FitType, 0, Slope, signal, factorOf(it), 0, blank, Curvature)
                                             : CalcConcentration(FitType, Intercept, Slope, signal, factorOf(it), 0, 0, Curvature);
                it.Attribute6 = ResFixed(conc);
                it.Attribute12 = fixedSlope;
                it.Attribute13 = fixedIntercept;
                it.Attribute11 = AddResultFlag(it.Attribute11, QStringLiteral("RC"));
                update(it, 'R');
                return conc;
            };
            if (node->HasChildren()) {
                float blank = 0;
                if (item->Attribute11.contains(QLatin1Char('B')) && !cal)
                    blank = ResultSignal(r, item->MeasureMode, FitType, CurrentCal);
                Stats st;
                for (int k = 0; k < node->CountChildren(); ++k) {
                    TTreeItem* child = itemOf(node->GetChild(k));
                    if (!child)
                        continue;
                    const bool bPath = child->Attribute11.contains(QLatin1Char('B')) && !sameText(child->Attribute3, "Cal");
                    st.add(recalcOne(*child, blank, bPath));
                }
                item->Attribute6 = ResFixed(st.mean());
                st.write(*item);
                item->Attribute12 = fixedSlope;
                item->Attribute13 = fixedIntercept;
                item->Attribute11 = AddResultFlag(item->Attribute11, QStringLiteral("RC"));
                update(*item, 'R');
            } else {
                const bool bPath = item->Attribute11.contains(QLatin1Char('B')) && !cal;
                const float blank = bPath ? ResultSignal(r, item->MeasureMode, FitType, CurrentCal) : 0.0f;
                recalcOne(*item, blank, bPath);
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
        float lastFactor = 0;
        auto dilute = [&](TTreeItem& it, float blank, bool blankPath) {
            const float signal = signalOf(it);
            const float slope = RowNumber(it.Attribute12);
            const float intercept = RowNumber(it.Attribute13);
            float factor = quotient(Volume, Mass);
            it.Attribute14 = ResGeneral(Mass);
            it.Attribute15 = ResGeneral(Volume);
            if (Mass2 > -1) {
                it.Attribute22 = ResGeneral(Mass2);
                it.Attribute23 = ResGeneral(Volume2);
                factor = FiniteOrZero(factor * quotient(Volume2, Mass2));
            }
            it.Attribute16 = ResGeneral(factor);
            lastFactor = factor;
            const float conc = blankPath ? CalcConcentration(FitType, 0, slope, signal, factor, 0, blank, Curvature)
                                         : CalcConcentration(FitType, intercept, slope, signal, factor, 0, 0, Curvature);
            it.Attribute6 = ResFixed(conc);
            it.Attribute11 = AddResultFlag(it.Attribute11, QStringLiteral("RD"));
            update(it, 'D');
            return conc;
        };
        if (node->HasChildren()) {
            const float blank = item->Attribute11.contains(QLatin1Char('B'))
                                    ? ResultSignal(ResPos, item->MeasureMode, FitType, CurrentCal)
                                    : 0.0f;
            Stats st;
            for (int k = 0; k < node->CountChildren(); ++k) {
                TTreeItem* child = itemOf(node->GetChild(k));
                if (child)
                    st.add(dilute(*child, blank, child->Attribute11.contains(QLatin1Char('B'))));
            }
            item->Attribute6 = ResFixed(st.mean());
            st.write(*item);
            item->Attribute14 = ResGeneral(Mass);
            item->Attribute15 = ResGeneral(Volume);
            if (Mass2 > -1) {
                item->Attribute22 = ResGeneral(Mass2);
                item->Attribute23 = ResGeneral(Volume2);
            }
            item->Attribute16 = ResGeneral(lastFactor);
            item->Attribute11 = AddResultFlag(item->Attribute11, QStringLiteral("RD"));
            update(*item, 'D');
        } else {
            const bool bPath = item->Attribute11.contains(QLatin1Char('B'));
            const float blank = bPath ? ResultSignal(ResPos, item->MeasureMode, FitType, CurrentCal) : 0.0f;
            dilute(*item, blank, bPath);
        }
        return;
    }

    if (CalcType == 'E') {
        const int rows = tree.CountRows();
        for (int r = 0; r < rows; ++r) {
            TZQRTreeNode* node = tree.GetNodeByRow(r);
            TTreeItem* item = itemOf(node);
            if (!item || !sameText(item->Attribute3, "Cal") ||
                !item->Attribute4.contains(QLatin1String("blankm"), Qt::CaseInsensitive) ||
                !item->Attribute6.contains(QLatin1String("blankm"), Qt::CaseInsensitive) ||
                item->Attribute19 != CurrentCal)
                continue;
            auto blankOne = [&](TTreeItem& it) {
                const float conc =
                    CalcConcentration(FitType, Intercept, Slope, signalOf(it), factorOf(it), 0, 0, Curvature);
                it.Attribute6 = ResFixed(conc);
                it.Attribute12 = fixedSlope;
                it.Attribute13 = fixedIntercept;
                update(it, 'E');
                return conc;
            };
            if (node->HasChildren()) {
                Stats st;
                float ht = 0, area = 0, base = 0;
                for (int k = 0; k < node->CountChildren(); ++k) {
                    TTreeItem* child = itemOf(node->GetChild(k));
                    if (!child)
                        continue;
                    st.add(blankOne(*child));
                    ht += RowNumber(child->Attribute7);
                    area += RowNumber(child->Attribute8);
                    base += RowNumber(child->Attribute9);
                }
                const float n = float(std::max(1, st.n));
                item->Attribute6 = ResFixed(st.mean());
                item->Attribute7 = ResFixed(FiniteOrZero(ht / n));
                item->Attribute8 = ResFixed(FiniteOrZero(area / n));
                item->Attribute9 = ResFixed(FiniteOrZero(base / n));
                item->Attribute12 = fixedSlope;
                item->Attribute13 = fixedIntercept;
                st.write(*item);
                update(*item, 'E');
            } else {
                blankOne(*item);
            }
        }
    }
}

float TResultRecalculation::ResultSignal(int Row, const QString& MeasureMode, int FitType, const QString& CurrentCal) {
    if (FitType == ftM1631EWSA || FitType == ftM1631LeastSquares) {
        // The mean blank of the library entry the rows were measured with.
        int wanted = -1;
        if (CurrentCal == QLatin1String("D")) {
            wanted = 0;
        } else if (CurrentCal.startsWith(QLatin1Char('C'))) {
            bool ok = false;
            const int n = CurrentCal.mid(1).toInt(&ok);
            wanted = ok ? n : -1;
        }
        if (wanted >= 0 && wanted < page_.cbxCalView.items.size() && page_.cbxCalView.itemIndex != wanted)
            page_.ViewListChanged(wanted);
        double v = 0;
        return TryStrToFloat(page_.ebxMeanBlank.text, v) ? float(FiniteOrZero(v)) : 0.0f;
    }
    TTree& tree = files_.Tree();
    for (int r = std::min(Row, tree.CountRows() - 1); r >= 0; --r) {
        const TTreeItem* it = itemOf(tree.GetNodeByRow(r));
        if (it && sameText(it->Attribute3, "Blank Sub") &&
            it->Attribute19.compare(CurrentCal, Qt::CaseInsensitive) == 0) {
            if (MeasureMode == QLatin1String("Height") || MeasureMode == QLatin1String("AvHeight"))
                return RowNumber(it->Attribute7);
            if (MeasureMode == QLatin1String("Area"))
                return RowNumber(it->Attribute8);
            return 0;
        }
    }
    return 0;
}

void TResultRecalculation::MarkCalPointResult(QChar Code, const QString& SignalText, const QString& DateText) {
    TTree& tree = files_.Tree();
    const int rows = tree.CountRows();
    const QString pattern = QString::fromLatin1(kDateTimePattern);
    for (int r = 0; r < rows; ++r) {
        TTreeItem* it = itemOf(tree.GetNodeByRow(r));
        if (!it || it->Attribute7 != SignalText || FormatDateTime(pattern, it->Attribute21) != DateText)
            continue;
        if (it->Attribute11.isEmpty()) {
            if (Code != QLatin1Char('N'))
                it->Attribute11 = Code;
        } else {
            it->Attribute11 = AddResultFlag(it->Attribute11, QString(Code));
        }
        update(*it, 'C');
        return;
    }
}

} // namespace tav
