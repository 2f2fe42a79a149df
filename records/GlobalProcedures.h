#pragma once
#include <QChar>
#include <QString>

namespace tav {

class TStringTable;

// Takes the next field off the front of S: Token is the text before the first Sep
// with blanks and control characters trimmed, and S loses it and the separator
// (without a separator Token is all of S and S becomes empty). False, with Token
// empty and S unchanged, when S holds nothing but blanks.
bool SplitToken(QString& S, QString& Token, QChar Sep);

// The first non-fixed row whose non-fixed cells all hold the empty text (a blank
// is not empty); the first non-fixed row when none is empty.
int FirstEmptyRow(const TStringTable& Grid);

// The running number of the next sample ID, of the same width: counts up digit by
// digit with carry, so numbers of any length count; all nines start again at zeros.
QString NextRunningNumber(QString digits);

} // namespace tav
