#pragma once
#include "frame/sequence/SequenceContext.h"

#include <QString>
#include <QStringList>

// The block that the multi-add dialog appends to a slot's sequence: optional
// standards, a check after them, samples with counting positions and IDs, checks
// every n samples and a check after the last sample.
namespace tav {

class SequenceEditor;

struct MultiAddOptions {
    int Samples = 10;
    int StartPos = 5;
    int Runs = 1;
    QString Name;
    QString ID = QStringLiteral("123");
    QString Mass = QStringLiteral("1");
    QString Volume = QStringLiteral("1");
    bool AutoCal = false;          // "Automatically add Calibration Points"
    bool CheckAfterCal = false;    // "Automatically add Check after Calibration Points"
    bool AddCheck = false;         // "Add Check" ...
    int Every = 10;                // ... "Every" n "Sample(s)"
    bool CheckAfterLast = false;   // "Automatically add Check after Last Sample"
    QString Check;                 // check name (library entry)
};

// A sample ID split into a letter prefix, a numeric middle and a letter suffix,
// read from the last character towards the first.
struct SampleId {
    QString lId, mId, rId;
    // The next ID's middle: counts up with carry and wraps to zeros at the width.
    static QString Next(const QString& digits);
};
SampleId ParseSampleId(const QString& id);

// Writes the block from the first row after the last row holding data (the table
// grows to hold it); in the editor's form from the first empty row, the rows below
// it moved down as far as the block needs. Everything is checked before a row is written: a check option
// without a check, a check file that cannot be read, a mass or volume that is no
// number above 0 show a message and write nothing. False then.
bool MultiAddRows(SequenceEditor& editor, const MultiAddOptions& options);

} // namespace tav
