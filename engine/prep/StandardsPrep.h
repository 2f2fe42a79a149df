#pragma once
#include "engine/prep/DilutorPrep.h"

#include <QList>
#include <QString>

// Calibration standards made by the dilutor from one stock solution: the
// volumes of each standard and the checks before a preparation starts.
namespace tav {

inline constexpr int kStandardRows = 10;

// One row of the standards table as the user sees it.
struct StandardRow {
    QString position;  // "AS Position"
    QString conc;      // "Concentration": a number or a blank's name
    QString aspirate;  // "Aspirate Vol (ml)": computed, or "Error"
    QString diluted;   // "Diluted Vol (ml)": computed, or "Error"
    bool empty() const { return position.trimmed().isEmpty(); }
};

struct StandardVolumes {
    bool error = false;
    float aspirate = 0; // ml of stock
    int diluted = 0;    // ml in all
};

// The stock and pot volumes a preparation works with; empty when they can be
// used, else why not. The pot volumes come in steps of 5 ml (20..30 and 10..50)
// and the maximum may not lie below the minimum; the stock must be above 0.
QString CheckVolumeSettings(double stock, int minVol, int maxVol);

// Volumes of one standard: the diluted volume rises from minVol in 5 ml steps
// until 1..2 ml of stock are taken; above 2 ml, or a text that is neither a
// number nor a blank, is an error. A blank or a concentration of 0 takes no
// stock and fills 20 ml of diluent.
StandardVolumes StandardVolume(const QString& conc, double stock, int minVol, int maxVol);

// "Blank1".."Blank5", "BlankM" (any case): a blank standard.
bool IsBlankStandard(const QString& conc);
// What a library or method point's concentration shows as: a blank code as its
// blank's name, anything else as a general number of 7 digits.
QString StandardConcText(float conc);

// Fills aspirate and diluted of the rows up to the first one without a
// position. False (rows unchanged) when the volume settings are refused.
bool CalculateVolumes(QList<StandardRow>& rows, double stock, int minVol, int maxVol);

// A typed or proposed concentration: a number of at least 0.2, 0 or a blank.
bool ValidStandardConc(const QString& text);

// Everything that must hold before a preparation starts: each position in the
// tray, none the stock position, no two rows in one pot, every concentration
// readable. Empty when it may start; else the message naming the row.
QString CheckStandards(const QList<StandardRow>& rows, int stockPos, int maxPos);

// The steps of a preparation, up to the first row without a position, with
// volumes computed afresh (rows in error are left out): stock from stockPos,
// a "Cal" sequence row with the row's concentration text.
QList<PrepStep> StandardSteps(const QList<StandardRow>& rows, int stockPos, double stock, int minVol, int maxVol);

} // namespace tav
