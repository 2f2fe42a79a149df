#pragma once
#include "engine/prep/PrepModel.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <sys/types.h>

// What the dilutor put into each position of one slot's tray, or began to put,
// kept in a small file of the program's own: a position is known by it across a
// restart, a new sequence or a sequence loaded, whatever the rows say. A
// position leaves it only when the chemist says it was emptied.
//
// A record can vouch for the positions it does not name only when it is the one
// this program keeps for this tray in this data folder. Where it cannot (none
// there, one that cannot be read, one written for another folder or tray, one
// replaced while the program ran), every position it does not name may hold
// liquid until the chemist says it was emptied.
namespace tav {

class TPotRecord {
public:
    struct Entry {
        PrepStep step;      // what went in (cells: the row it was made for)
        bool whole = false; // ran to its end; else part of it may be in the pot
    };

    // path: the file it is kept in; empty keeps it in memory only (it vouches).
    explicit TPotRecord(QString path = {});

    // Reads the file. A file that cannot be read or is not one of ours is moved
    // aside whole (never written over) and false is returned with why (for one
    // warning); the record then vouches for nothing. No file: true, vouching for
    // nothing either.
    bool Load(QString* why = nullptr);
    // Before the record is relied on: a file removed while the program runs is
    // written again from what is known; one replaced is read again (merged with
    // what is known), and the record then vouches for nothing not answered since.
    void Refresh();

    // Before the dilutor dispenses into the step's pot: written to the file first.
    bool Began(const PrepStep& step, QString* why = nullptr);
    // The dilution ran to its end.
    bool Filled(const PrepStep& step, QString* why = nullptr);
    // Nothing went in after all (stopped on the way): the pot is as it was.
    bool Untouched(int pot, QString* why = nullptr);
    // The chemist said the pot was emptied.
    bool Emptied(int pot, QString* why = nullptr);
    // The chemist said every position of the tray was emptied: the record vouches again.
    bool AllEmptied(QString* why = nullptr);
    // Where no record applies (one kept in memory only): it vouches for no
    // position, and why (for the question) says so.
    void VouchForNothing(const QString& why) { setUnvouched(why); }

    bool Holds(int pot) const { return pots_.contains(pot); }
    // Nothing known in the pot and the record cannot vouch that it is empty.
    bool Unknown(int pot) const { return !vouched_ && !pots_.contains(pot) && !known_.contains(pot); }
    // Something is, or may be, in the pot.
    bool MayHold(int pot) const { return Holds(pot) || Unknown(pot); }
    bool Vouches() const { return vouched_; }
    // Why the record cannot vouch ("there is no record ..."), for a question.
    QString UnknownWhy() const { return unknownWhy_; }
    // Where an unreadable record was moved aside (empty: none).
    QString KeptAs() const { return keptAs_; }
    const QMap<int, Entry>& Pots() const { return pots_; }
    QString Path() const { return path_; }
    // "the standard \"25\"", "part of the sample \"S1\"", for a question.
    QString Describe(int pot) const;
    // The one question before dispensing into positions the record cannot vouch
    // for: names them and why. For the preparation (Yes fills them) and the run.
    QString UnknownQuestion(const QList<int>& pots, const QString& action) const;

private:
    bool save(QString* why);
    enum class Read { Missing, Ours, Foreign, Unreadable };
    // Reads the file: its entries into into, whether it vouched and what was
    // answered while it did not (ours only); why for Unreadable.
    Read parse(QMap<int, Entry>& into, bool& vouched, QSet<int>& known, QString& unknownWhy, QString& why);
    // Moves an unreadable file aside; the record then vouches for nothing.
    void keepAside(const QString& why);
    void setUnvouched(const QString& why) {
        vouched_ = false;
        unknownWhy_ = why;
    }
    void noteFile();

    QString path_;
    QMap<int, Entry> pots_; // what the pots hold, whether the file could be written or not
    bool vouched_ = true;
    QSet<int> known_; // emptied at the chemist's word while the record cannot vouch
    QString unknownWhy_;
    QString keptAs_;
    bool keepOff_ = false; // an unreadable file could not be moved aside: never written over
    // The file as last read or written: another one at the name was put there by someone else.
    bool fileSeen_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Loads the record; one that cannot be read is told to the user once (why, and that
// every position not said emptied is asked about) and logged under who.
void LoadOrWarn(TPotRecord& record, const char* who);

// The file a slot's preparations keep their positions in, in the data folder.
QString PotRecordPath(int slot);
// The same in the data folder folder.
QString PotRecordPath(const QString& folder, int slot);

} // namespace tav
