#pragma once
#include "engine/prep/PrepModel.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>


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

class OwnFileLock;

class TPotRecord {
public:
    struct Entry {
        PrepStep step;      // what went in (cells: the row it was made for)
        bool whole = false; // ran to its end; else part of it may be in the pot
        // The dilution's own name: the same liquid made again into the pot is
        // another entry (empty where a program of an earlier version wrote it).
        QString made;
    };
    // What a question showed of a pot: its entry, or none (empty, or not known).
    using Shown = std::optional<Entry>;
    static bool Same(const Shown& a, const Shown& b);

    // One action of the user (an OK, a run, a Dilute): the lock is waited for
    // once. Once it could not be had, every later write of the action is refused
    // at once with the same reason, and nothing of the action is written.
    struct Turn {
        QString refused;
    };
    // The calls made while it lives belong to turn (none: each call is an action of its own).
    class Scope {
    public:
        Scope(TPotRecord& record, Turn& turn) : record_(record), before_(record.turn_) { record.turn_ = &turn; }
        ~Scope() { record_.turn_ = before_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TPotRecord& record_;
        Turn* before_;
    };
    // Why the current action is refused (the lock, and who holds it); empty: it is not.
    QString Refused() const { return turn_ ? turn_->refused : QString(); }
    // How long an action waits for the lock (tests shorten it).
    static int& LockWaitMs();

    // path: the file it is kept in; empty keeps it in memory only (it vouches).
    explicit TPotRecord(QString path = {});

    // Reads the file. A file that cannot be read or is not one of ours is moved
    // aside whole (never written over) and false is returned with why (for one
    // warning); the record then vouches for nothing. No file: true, vouching for
    // nothing either.
    bool Load(QString* why = nullptr);
    // Before every question and every write: the file is read again (under the
    // lock the programs share where it can be had at once; else read only, and
    // what would be written waits for the next write under the lock). What another program wrote after what this one last
    // saw is taken as it stands (it is theirs, and its answers hold); a file removed
    // is written again from what is known; one put in its place otherwise (copied
    // over, removed and written again, renamed over) is merged with what is known,
    // and the record then vouches for nothing not answered since.
    void Refresh();
    // The pot may be filled without a question: after Refresh, nothing is or may be in it.
    bool MayFill(int pot) {
        Refresh();
        return !MayHold(pot);
    }

    // Before the dilutor dispenses into the step's pot: written to the file first.
    // Refused (false, why) where the file, read again, says the pot holds or may
    // hold something: another program filled it after the question.
    bool Began(const PrepStep& step, QString* why = nullptr);
    // The dilution ran to its end.
    bool Filled(const PrepStep& step, QString* why = nullptr);
    // Nothing went in after all (stopped on the way): the pot is as it was.
    bool Untouched(int pot, QString* why = nullptr);
    // The chemist said the pot was emptied.
    bool Emptied(int pot, QString* why = nullptr);
    // The same for an answer to a question that showed the pot as shown: where the
    // file now says something else is in it (another program wrote it while the
    // question was open), nothing changes, false, and changed is set.
    bool EmptiedAsShown(int pot, const Shown& shown, QString* why = nullptr, bool* changed = nullptr);
    // The pots another program wrote something else into since the last call
    // (what this program made there is gone); cleared by the call.
    QSet<int> TakeRewritten() { return std::exchange(rewritten_, {}); }
    // What the record says of the pot now (for a question about to be shown).
    Shown ShownAt(int pot) const {
        const auto it = pots_.constFind(pot);
        return it == pots_.cend() ? Shown{} : Shown{*it};
    }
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
    QString UnknownWhy() const;
    // Where an unreadable record was moved aside (empty: none).
    QString KeptAs() const { return keptAs_; }
    const QMap<int, Entry>& Pots() const { return pots_; }
    QString Path() const { return path_; }
    // "the standard \"25\"", "part of a copy of the sample \"S1\"", for a question.
    QString Describe(int pot) const;
    // The one question before dispensing into positions the record cannot vouch
    // for: names them and why. For the preparation (Yes fills them) and the run.
    QString UnknownQuestion(const QList<int>& pots, const QString& action) const;

    // The one rule before any fill, for the preparations, the run's copies and
    // the hand's Dilute: of the pots to fill, in order, those that must be asked
    // about first (held: the record names what is in them; unknown: it cannot
    // vouch that they are empty). The file is read again first. The pot a copy
    // is drawn from is never one to fill: the caller leaves it out.
    struct ToAsk {
        QList<int> held, unknown;
        QMap<int, Entry> shown; // the held pots' entries as asked about
        QList<int> All() const;
        bool Empty() const { return held.isEmpty() && unknown.isEmpty(); }
    };
    ToAsk PotsToAsk(const QList<int>& pots);
    // The question for one pot the hand's Dilute would fill (empty: it may be filled).
    QString FillQuestion(int pot, const QString& action);

private:
    bool save(QString* why);
    // Under the shared lock: the file read again and merged (Refresh), then change
    // applied and saved. The lock not had: nothing is written and false; keep
    // (what the dilutor did) applies change in memory, for the next write under
    // the lock to carry.
    bool write(const std::function<bool(QString*)>& change, QString* why, bool keep = false);
    // Takes the lock for a write (wait) or a read (a try): false with why, and the
    // action refused where it waited.
    bool lockFor(OwnFileLock& lock, bool wait, QString* why);
    void sync();
    // A change not yet in the file, applied again over what another program wrote.
    struct Pending {
        Shown before, after;
    };
    void keepPending(int pot, const Shown& before);
    bool emptied(int pot, const Shown* shown, QString* why, bool* changed);
    // The pot holds nothing now (known so where the record cannot vouch): saved
    // where that changes what the file says, or the file lacks an earlier change.
    bool takeOut(int pot, QString* why);
    // answersHold: false over a file put there otherwise (pots emptied are then not known empty).
    void applyPending(bool answersHold = true);
    QString lockPath() const { return path_ + QStringLiteral(".lock"); }
    enum class Read { Missing, Ours, Foreign, Unreadable };
    // Reads the file: its entries into into, whether it vouched and what was
    // answered while it did not (ours only); why for Unreadable.
    struct Parsed {
        QMap<int, Entry> pots;
        bool vouched = false;
        QSet<int> known;
        QString unknownWhy;
        QStringList writes; // the writes it descends from, the last one its own
    };
    Read read(QByteArray& bytes, QString& why);
    Read parse(const QByteArray& bytes, Parsed& into, QString& why) const;
    // The file's bytes as read, taken as the one last seen.
    void seen(const QByteArray& bytes, const Parsed& p);
    // Moves an unreadable file aside; the record then vouches for nothing.
    void keepAside(const QString& why);
    void setUnvouched(const QString& why) {
        vouched_ = false;
        unknownWhy_ = why;
        noFile_ = false;
    }

    QString path_;
    QMap<int, Entry> pots_; // what the pots hold, whether the file could be written or not
    bool vouched_ = true;
    QSet<int> known_; // emptied at the chemist's word while the record cannot vouch
    QString unknownWhy_;
    QString keptAs_;
    bool keepOff_ = false; // an unreadable file could not be moved aside: never written over
    // The file as last read or written: bytes, and the writes it descends from
    // (its own last). A file that descends from what was seen was written by a
    // program that read it first; any other was put there by someone else.
    bool fileSeen_ = false;
    QByteArray seenBytes_;
    QStringList writes_;
    QSet<QString> pastWrites_; // every write this program saw as a file's own or made
    bool unsaved_ = false; // a change the file does not hold (its write failed)
    // The file last seen was put there otherwise and what is known was not yet
    // written over it: a write descending from it does not vouch for this one.
    bool mergeUnwritten_ = false;
    bool holding_ = false; // the lock is had: the file may be written
    QMap<int, Pending> pending_;
    QSet<int> rewritten_;
    // Notes the pots the file read (into) holds otherwise than this program knew them.
    void noteRewritten(const QMap<int, Entry>& into);
    Turn* turn_ = nullptr;
    bool noFile_ = false;  // unvouched because there was no record at all
};

// Loads the record; one that cannot be read is told to the user once (why, and that
// every position not said emptied is asked about) and logged under who.
void LoadOrWarn(TPotRecord& record, const char* who);

// The file a slot's preparations keep their positions in, in the data folder.
QString PotRecordPath(int slot);
// The same in the data folder folder.
QString PotRecordPath(const QString& folder, int slot);

} // namespace tav
