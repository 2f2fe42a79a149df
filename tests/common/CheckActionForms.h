#pragma once
// The check actions the check dialog writes into a sequence row, at the edges of
// its spin boxes (1..200) and of every digit count: Abort, Ignore and Repeat
// with each row and count, without a retry and with retries.
#include "analysis/checks/CheckFiles.h"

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

// The check row types, one after another for the rows of a table.
inline QString CheckRowTypeFor(int i) {
    static const char* types[] = {"QC", "QC + IBSUB", "Reslope", "RPD", "PR"};
    return QString::fromLatin1(types[i % 5]);
}

} // namespace tav::test
