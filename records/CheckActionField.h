#pragma once
#include <QString>

// A check row keeps its action ("R2 + Repeat from: 3x2") in the 20-character ID
// field of the sequence and result records. An action with a retry runs past 20
// characters, so the field then holds a short form, "R2+Repeat:3x2", which every
// reader turns back into the full text. Actions that fit and other IDs are stored
// as they are, so older files read unchanged.
namespace tav {

// Capacity of the ID field (RunID, rID).
inline constexpr int kIdFieldCapacity = 20;

// Check rows: "QC", "QC + IBSUB", "Reslope", "RPD", "PR" (without case).
bool IsCheckRowType(const QString& type);

// The text for the ID field of a row of that type: the short form for a check
// action that does not fit in full, else the text itself.
QString StoredIdOrAction(const QString& type, const QString& text);

// The text a stored ID field shows in a row of that type: a short-form action
// in full, anything else as it is.
QString ShownIdOrAction(const QString& type, const QString& stored);

// False for a check row whose action cannot be kept in the field even in its
// short form (it would be cut and run differently).
bool IdOrActionFits(const QString& type, const QString& text);

} // namespace tav
