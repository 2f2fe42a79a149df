#pragma once
#include "analysis/calibration/Calibration.h"

#include <QString>
#include <functional>
#include <optional>

// Recalculation of stored results after a change of the calibration or of a row's
// dilution: the concentrations of the selected result rows are computed again from
// their stored signals, written into the results tree and into the result work copy.
namespace tav {

class ResultFiles;
class TTreeItem;

// The wait window of the main window ("Recalculating. Please wait ...").
class TRecalcWait {
public:
    virtual ~TRecalcWait() = default;
    virtual bool IsOpen() const = 0;
    virtual void Open(int maximum) = 0;
    virtual void Step() = 0;
    virtual void Close() = 0;
    // Lets pending window messages run before a long pass.
    virtual void ProcessMessages() {}
};

// One analyser slot's recalculation: its result file and tree, and its calibration
// page (whose library entries the Method 1631 blanks come from). Serves as the
// page's host for marking point rows and offering the recalculation.
class TResultRecalculation : public TCalibrationHost {
public:
    TResultRecalculation(ResultFiles& files, TCalibration& page, TRecalcWait* wait = nullptr);

    // After a calibration change of the page: asks (or, forced, tells) and
    // recalculates the rows measured with the entry the view list shows.
    void RecalculateAll(bool Forced) override;
    // Kind 'C' (calibration changed), 'D' (dilution of row ResPos changed) or 'E'
    // (method blanks of entry CurrentCal). Mass .. Volume2 and ResPos are for 'D'.
    void RecalculateResults(char CalcType, float Intercept, float Slope, const QString& CurrentCal, double Mass,
                            double Volume, double Mass2, double Volume2, int ResPos, float Curvature, int FitType);
    // Flags the result row of a calibration point (code 'I', 'N' or 'D'): the
    // standard's own row (its type, concentration and entry, the ordinal-th of
    // those of its signal and minute); where none is one (an older file's rows),
    // the first row of the point's signal and minute.
    void MarkCalPointResult(QChar Code, const TCalPointKey& Point) override;

    // Brings the results page forward before a recalculation (the editor).
    std::function<void()> showResults;

    // Method-file hooks of the page's host (Clear with unsaved changes).
    std::function<QString()> currentMethodFile;
    std::function<void()> saveMethodCalibration;
    QString CurrentMethodFile() const override { return currentMethodFile ? currentMethodFile() : QString(); }
    void SaveMethodCalibration() override {
        if (saveMethodCalibration)
            saveMethodCalibration();
    }

    // The blank signal subtracted from row Row: the mean blank of the entry's page
    // for the Method 1631 fits, else the mean of the nearest "Blank Sub" row above
    // (or at) Row measured with CurrentCal.
    float BlankSignal(int Row, const QString& MeasureMode, int FitType, const QString& CurrentCal);

private:
    struct RowIn;
    // The fields a rewrite changes; the flag is always the row's.
    struct RowOut {
        std::optional<float> conc, slope, intercept, sd, rsd, mass, volume, mass2, volume2, dilution, peakHt, peakAr,
            baseLine;
        std::optional<QString> message;
        bool calibration = false; // the shown calibration goes with the record
    };
    // Reads the row's stored numbers, lets compute give what changes, and writes
    // that (and the row's flag) into its record; every other stored byte stays.
    void rewrite(TTreeItem& it, const std::function<RowOut(const RowIn&)>& compute);

    ResultFiles& files_;
    TCalibration& page_;
    TRecalcWait* wait_;
};

// Adds a flag code to a comma list once (compared without regard to case).
QString AddResultFlag(const QString& flags, const QString& code);

} // namespace tav
