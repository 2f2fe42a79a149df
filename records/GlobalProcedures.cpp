/*
 * Helpers for cutting separated text into fields, finding a free grid row and counting up a digit
 * string; they share no state and do not call each other.
 */
#include "records/GlobalProcedures.h"

#include "platform/StringTable.h"

namespace tav {
namespace {

// Trims every character with a code below 33 at both ends.
QString trimControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() < 33)
        ++b;
    while (e > b && s[e - 1].unicode() < 33)
        --e;
    return s.mid(b, e - b);
}

} // namespace

bool SplitToken(QString& S, QString& Token, QChar Sep) {
    if (trimControls(S).isEmpty()) {
        Token.clear();
        return false;
    }
    // With ';' as Sep, "a;;b" yields "a", "" and "b", but "a;" yields only "a", because the
    // emptied S makes the next call return false.
    const qsizetype p = S.indexOf(Sep);
    if (p >= 0) {
        Token = trimControls(S.left(p));
        S = S.mid(p + 1);
    } else {
        Token = trimControls(S);
        S.clear();
    }
    return true;
}

int FirstEmptyRow(const TStringTable& Grid) {
    for (int row = Grid.FixedRows(); row < Grid.RowCount(); ++row) {
        bool empty = true;
        for (int col = Grid.FixedCols(); col < Grid.ColCount() && empty; ++col)
            empty = Grid.Cells(col, row).isEmpty();
        if (empty)
            return row;
    }
    return Grid.FixedRows();
}

QString NextRunningNumber(QString digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        // A 9 turns to 0 and the carry moves left: "0199" passes through "0190" and "0100" to
        // "0200".
        digits[i] = u'0';
    }
    return digits;
}

} // namespace tav
