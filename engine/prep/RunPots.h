#pragma once
#include "engine/prep/PotRecord.h"
#include "instruments/samplercontrol/ASamplerControl.h"

#include <QSet>

#include <functional>
#include <QString>

// The pots a run's dilutions go into, kept in the same record of the positions
// as the preparations': a copy is written there before the dilutor dispenses,
// and the run passes pots that hold, or may hold, something.
namespace tav {

class TRunPots {
public:
    // Why no pot was chosen where the range simply has none left.
    static QString NoEmptyPot() { return QStringLiteral("The dilutor's tube range has no empty pot left: "); }
    // record: the slot's record of the positions (none: the run counts its
    // pots as the dilutor does, knowing nothing of what they hold).
    void SetRecord(TPotRecord* record) { record_ = record; }
    TPotRecord* Record() const { return record_; }
    // A pot the chemist emptied at the question: the slot's preparations learn it too.
    std::function<void(int pot)> emptied;
    // A run starts: its first dilution asks again, and the run is one action of
    // the user (the record's lock is waited for once).
    void RunStarted() {
        asked_ = false;
        turn_ = {};
    }
    // Why the run's dilutions are refused (the record's lock); empty: they are not.
    QString Refused() const { return turn_.refused; }

    // The pot the next copy goes into: from next to last, the first that holds
    // nothing known, is not the one drawn from and is not in named (the
    // positions the sequence's rows name, run or to run, and the pots of the
    // copy's chain). Without a record: from next, the first not among
    // those; none when next is the one drawn from. Before the run's
    // first dilution one question names the other pots from next to last that
    // hold or may hold something: Yes records them emptied, No passes them. 0
    // when none is left; why then says why (ending in ": ", the row's ID follows).
    // mayAsk false (a look ahead): the question is not asked; while it is still to
    // come, a pot it would name counts as one its Yes may free.
    int Choose(int next, int last, int drawnFrom, const QSet<int>& named, QString* why, bool mayAsk = true);
    // Before the dispense: written to the record first. False (why) when it
    // could not be written: nothing may be dispensed.
    bool Began(const PrepStep& step, QString* why);
    // After the dilution: made, or not; reached: something went into the pot
    // (it stays known as holding part of the copy).
    void Ended(const PrepStep& step, bool made, bool reached);

private:
    void ask(int next, int last, int drawnFrom, const QSet<int>& named);

    TPotRecord* record_ = nullptr;
    bool asked_ = false;
    TPotRecord::Turn turn_;
};

// The sampler control form's Dilute in the same record: the pot is asked
// about as a preparation asks, written down before the dispense and after it.
class THandPots : public TDilutePots {
public:
    // emptied: a pot the chemist emptied at the question (the slot's preparations learn it too).
    explicit THandPots(TPotRecord& record, std::function<void(int pot)> emptied = {})
        : record_(record), emptied_(std::move(emptied)) {}
    bool MayFill(int pot) override;
    bool Began(int from, int pot, float sampleVolume, int totalVolume) override;
    void Ended(int pot, bool made, bool reached) override;

private:
    TPotRecord& record_;
    std::function<void(int pot)> emptied_;
    PrepStep step_;
    TPotRecord::Turn turn_; // one Dilute: the lock waited for once
};

} // namespace tav
