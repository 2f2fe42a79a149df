#pragma once
#include "engine/prep/PrepModel.h"

#include <QMap>
#include <QString>

// What the dilutor put into each position of one slot's tray, or began to put,
// kept in a small file of the program's own: a position is known by it across a
// restart, a new sequence or a sequence loaded, whatever the rows say. A
// position leaves it only when the chemist says it was emptied.
namespace tav {

class TPotRecord {
public:
    struct Entry {
        PrepStep step;      // what went in (cells: the row it was made for)
        bool whole = false; // ran to its end; else part of it may be in the pot
    };

    // path: the file it is kept in; empty keeps it in memory only.
    explicit TPotRecord(QString path = {});

    // Reads the file (none: nothing recorded). False with why when it is there
    // and cannot be read or is not one of ours; what was read is kept.
    bool Load(QString* why = nullptr);

    // Before the dilutor dispenses into the step's pot: written to the file first.
    bool Began(const PrepStep& step, QString* why = nullptr);
    // The dilution ran to its end.
    bool Filled(const PrepStep& step, QString* why = nullptr);
    // Nothing went in after all (stopped on the way): the pot is as it was.
    bool Untouched(int pot, QString* why = nullptr);
    // The chemist said the pot was emptied.
    bool Emptied(int pot, QString* why = nullptr);

    bool Holds(int pot) const { return pots_.contains(pot); }
    const QMap<int, Entry>& Pots() const { return pots_; }
    QString Path() const { return path_; }
    // "the standard \"25\"", "part of the sample \"S1\"", for a question.
    QString Describe(int pot) const;

private:
    bool save(QString* why);

    QString path_;
    QMap<int, Entry> pots_; // what the pots hold, whether the file could be written or not
};

// The file a slot's preparations keep their positions in, in the data folder.
QString PotRecordPath(int slot);

} // namespace tav
