#pragma once
// The check actions the check dialog writes into a sequence row, at the edges of
// its spin boxes (1..200) and of every digit count: Abort, Ignore and Repeat
// with each row and count, without a retry and with retries.
#include "analysis/checks/CheckFiles.h"
#include "records/SequenceRecords.h"

#include <QByteArray>

#include <QStringList>

namespace tav::test {

inline QStringList CheckActionForms() {
    static const int edges[] = {1, 9, 10, 99, 100, 200};
    QStringList out;
    for (int retries : {0, 1, 9, 10, 99, 100, 200}) {
        TCheckFileRec r;
        r.retry = retries > 0;
        r.nRetries = retries;
        for (const char* action : {"Abort", "Ignore"}) {
            r.def.ErrorAction = action;
            out << CheckActionText(r);
        }
        r.def.ErrorAction = "Repeat";
        for (int from : edges)
            for (int repeats : edges) {
                r.def.RepeatFrom = from;
                r.def.NumRepeats = repeats;
                out << CheckActionText(r);
            }
    }
    return out;
}

// The check row types, one after another for the rows of a table: the five
// named ones, types that only hold "QC" (the imports take them), the named ones
// in other cases, and "qc" as older files may hold it.
inline const QStringList& CheckRowTypes() {
    static const QStringList types{"QC",      "QC + IBSUB", "Reslope", "RPD", "PR", "QC2",
                                   "Low QC",  "RESLOPE",    "rpd",     "Pr",  "qc"};
    return types;
}
inline QString CheckRowTypeFor(int i) { return CheckRowTypes()[i % CheckRowTypes().size()]; }

// A sequence file as older versions wrote it: row 2 holds a check action cut at
// the 20th character, row 4 one that fills the field whole (and may be cut, as
// "...: 123" would be), row 7 a check row whose ID is no action. CutActionsCut
// is how the message names the cut row, CutActionsPossiblyCut the whole one
// filling the field, CutActionsNamed how it ends, naming the other text.
inline QByteArray SequenceWithCutActions() {
    const struct {
        const char* pos;
        const char* type;
        const char* id;
    } rows[] = {{"1", "Cal", "new"},
                {"3", "QC2", "R2 + Repeat from: 3x"},
                {"4", "Sample", "R2 + Repeat from: 3x"},
                {"5", "Reslope", "R1 + Repeat from: 12"},
                {"6", "QC", "R1 + Ignore"},
                {"7", "Sample", "Lot 7"},
                {"8", "QC + IBSUB", "Lot 7"}};
    QByteArray bytes("\x08Version3\0\0", 11);
    QByteArray buf(TSequenceRec::Size, '\0');
    for (const auto& r : rows) {
        TSequenceRec rec;
        rec.SamplerPos = r.pos;
        rec.NumRuns = 1;
        rec.RunType = r.type;
        rec.RunName = "10";
        rec.RunID = r.id;
        rec.Mass = 9;
        rec.Volume = 11;
        rec.write(buf.data());
        bytes += buf;
    }
    return bytes;
}
inline const QString CutActionsCut = QStringLiteral("Please enter them again:\nRow 2: \"R2 + Repeat from: 3x\"\n\n");
inline const QString CutActionsPossiblyCut = QStringLiteral(
    "please check them once (saved in the current layout, they are not named again):\nRow 4: \"R1 + Repeat from: "
    "12\"\n\n");
inline const QString CutActionsNamed = QStringLiteral("Please check them:\nRow 7: \"Lot 7\" is no check action");

} // namespace tav::test
