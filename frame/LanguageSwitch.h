#pragma once
#include "platform/TextTable.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

// Language change of the acquisition window: the box offers five languages;
// choosing one refills the text table and then refreshes, in a fixed order,
// the grid headings, the chart titles and the components' own texts.
namespace tav {

// The texts of the tray view, in the order its SetLanguage takes them.
struct TrayViewTexts {
    QString buttonHint; // strctASContlBtnHint
    QString washLabel;  // strctASwashLbl
    QString posLabel1;  // strctASposLbl1
    QString posLabel2;  // strctASposLbl2
};

// Headings and titles built from the current text variables.
namespace LanguageTexts {
QStringList qcGridHeadings();          // QC-definitions grid, columns 0..9
QStringList calibrationGridHeadings(); // calibration grids, columns 0..8
// Sequence grids: columns 0..8, or 0..10 with the two-step dilution columns
// (those two are set only when the window is created).
QStringList sequenceGridHeadings(bool withSecondDilution = false);
QString signalChartTitle(int instrument); // "Instrument 1 Signal"
QString signalAxisTitle();                // "Signal"
QString timeAxisTitle();                  // "Time(min)"
QString calibrationChartTitle(int instrument);
QString calibrationAxisTitle(const QString& unitText); // "Concentration in: ppb"
TrayViewTexts trayViewTexts();
} // namespace LanguageTexts

// Start of the data module (before any window): [Languages] Default (default
// "English") of "Tavorine.ini" in the program file's folder selects the table's
// language by name; an unknown name keeps English. Also sets the reading program.
void DataModuleCreate(const QString& programDir, TextTable::Program program = TextTable::Program::Tavorine);

class LanguageSwitch {
public:
    // The main window's start: [Languages] Default (default "English") of
    // "Tavorine.ini" in the data folder selects the box item (without case; -1 when
    // none matches) and the table's language := item + 1. Returns the box index.
    static int applyStartLanguage(const QString& appDir);

    // The refresh steps after the table was refilled, in the order they run.
    enum Step {
        QcGrid,
        CalibrationGrids,
        SequenceGrids,
        SignalCharts,
        CalibrationChart,
        Drivers,   // SetLanguage of both analyser and both autosampler drivers
        TrayViews, // SetLanguage of both tray views with trayViewTexts()
        StepCount
    };

    // The five languages of the box; item i is language i + 1 of the table.
    static QStringList boxItems();
    // Box index of a stored language name (without case); -1 when none matches.
    static int boxIndexOf(const QString& name);

    // The hook of one step; a later call replaces it.
    void setStep(Step step, std::function<void()> hook);

    // Language := box index + 1 (a box without selection, -1, selects none: English
    // texts), then every registered step in order. All of it before returning.
    void change(int boxIndex);

private:
    std::array<std::function<void()>, StepCount> hooks_;
};

} // namespace tav
