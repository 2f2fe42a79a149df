#include "engine/prep/RunPots.h"

#include "platform/Dialogs.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <functional>

namespace tav {

namespace {
QString Numbers(const QList<int>& pots) {
    QStringList s;
    for (int p : pots)
        s << QString::number(p);
    return s.join(QStringLiteral(", "));
}

// A dilution's end in the record: whole, untouched, or (a pot reached on a
// failed way) left known as part-made from its "began".
void Ended(TPotRecord& record, const PrepStep& step, bool made, bool reached, const char* who) {
    QString why;
    const bool ok = made ? record.Filled(step, &why) : reached ? true : record.Untouched(step.target, &why);
    if (!ok)
        qWarning("%s: %s", who, qPrintable(why));
}

// A pot the user answered Yes for, as the question showed it: recorded emptied,
// and told to whoever keeps its contents. False (why) where it was not: the file
// could not be locked, or another program wrote into the pot while the question
// was open (changed).
bool Emptied(TPotRecord& record, int pot, const TPotRecord::Shown& shown, const std::function<void(int)>& tell,
             const char* who, QString* why = nullptr, bool* changed = nullptr) {
    QString w;
    bool moved = false;
    const bool ok = record.EmptiedAsShown(pot, shown, &w, &moved);
    if (changed)
        *changed = moved;
    if (!ok) {
        qWarning("%s: %s", who, qPrintable(w));
        if (why)
            *why = w;
    }
    // Not written for want of the lock, the pot is still known emptied in memory;
    // written into by another program meanwhile, what the slot made there is gone.
    if (tell)
        tell(pot);
    return ok;
}
} // namespace

void TRunPots::ask(int next, int last, int drawnFrom, const QSet<int>& named) {
    asked_ = true;
    // The pots the run may fill: never the one the copy is drawn from, nor one named (a row's, the chain's).
    QList<int> candidates;
    for (int pot = std::max(next, 1); pot <= last; ++pot)
        if (pot != drawnFrom && !named.contains(pot))
            candidates << pot;
    const TPotRecord::ToAsk toAsk = record_->PotsToAsk(candidates);
    const QList<int>& held = toAsk.held;
    QList<int> unknown = toAsk.unknown;
    if (toAsk.Empty())
        return;
    const QList<int> all = toAsk.All();
    const bool one = all.size() == 1;
    QString text = QStringLiteral("The dilutor's tube range: %1 %2 may hold liquid")
                       .arg(one ? QStringLiteral("position") : QStringLiteral("positions"), Numbers(all));
    // Every pot unknown for one reason: say it once, not the list twice.
    if (held.isEmpty()) {
        text += QStringLiteral(": ") + record_->UnknownWhy();
        unknown.clear();
    } else {
        text += QLatin1Char('.');
    }
    for (int pot : held)
        text += QStringLiteral(" Position %1 holds %2.").arg(pot).arg(record_->Describe(pot));
    if (!unknown.isEmpty()) {
        text += QStringLiteral(" %1 %2: %3")
                    .arg(unknown.size() == 1 ? QStringLiteral("Position") : QStringLiteral("Positions"),
                         Numbers(unknown), record_->UnknownWhy());
    }
    text += one ? QStringLiteral("\nEmpty the pot and answer Yes to let the run's dilutions use it, or No to pass it "
                                 "(a copy that would need it is not made).")
                : QStringLiteral("\nEmpty the pots and answer Yes to let the run's dilutions use them, or No to pass "
                                 "them (a copy that would need them is not made).");
    if (Dialogs::current().questionDlg(text, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}, MsgResult::No) !=
        MsgResult::Yes)
        return;
    // The Yes is for the pots as the question showed them: one another program
    // wrote into meanwhile is passed, and said.
    QStringList changed;
    for (int pot : all) {
        QString why;
        bool moved = false;
        if (!tav::Emptied(*record_, pot, toAsk.shown.contains(pot) ? TPotRecord::Shown{toAsk.shown.value(pot)}
                                                                   : TPotRecord::Shown{},
                          emptied, "Run dilution", &why, &moved) &&
            moved)
            changed << why;
        // Without the lock each pot is still known emptied in memory (the chemist emptied them all).
    }
    if (!changed.isEmpty())
        Dialogs::current().messageDlg(changed.join(u'\n') + QStringLiteral("\nThe run's dilutions pass it."),
                                      MsgType::Warning, {MsgResult::Ok});
}

int TRunPots::Choose(int next, int last, int drawnFrom, const QSet<int>& named, QString* why, bool mayAsk) {
    std::optional<TPotRecord::Scope> scope;
    if (record_)
        scope.emplace(*record_, turn_);
    if (!record_) {
        // Nothing known of the pots: the dilutor's own count, never the pot
        // drawn from; past the positions named.
        if (next == drawnFrom) {
            if (why)
                *why = NoEmptyPot();
            return 0;
        }
        for (int pot = std::max(next, 1); pot <= last; ++pot)
            if (pot != drawnFrom && !named.contains(pot))
                return pot;
        if (why)
            *why = NoEmptyPot();
        return 0;
    }
    // A look ahead before the question: a pot it would name may yet be freed by its Yes.
    const bool lookingAhead = !asked_ && !mayAsk;
    if (!asked_ && mayAsk)
        ask(next, last, drawnFrom, named);
    else
        record_->Refresh();
    bool passed = false;
    for (int pot = std::max(next, 1); pot <= last; ++pot) {
        if (pot == drawnFrom || named.contains(pot))
            continue;
        if (record_->MayHold(pot) && !lookingAhead) {
            passed = true;
            continue;
        }
        return pot;
    }
    if (why)
        *why = passed ? QStringLiteral("The dilutor's tube range has no pot left that is known to be empty: ")
                      : NoEmptyPot();
    return 0;
}

bool TRunPots::Began(const PrepStep& step, QString* why) {
    if (!record_)
        return true;
    TPotRecord::Scope scope(*record_, turn_);
    return record_->Began(step, why);
}

void TRunPots::Ended(const PrepStep& step, bool made, bool reached) {
    if (!record_)
        return;
    TPotRecord::Scope scope(*record_, turn_);
    tav::Ended(*record_, step, made, reached, "Run dilution");
}

bool THandPots::MayFill(int pot) {
    // A Dilute is one action: the record's lock is waited for once.
    turn_ = {};
    TPotRecord::Scope scope(record_, turn_);
    for (;;) {
        const QString text =
            record_.FillQuestion(pot, QStringLiteral("Empty the pot and answer Yes to fill it, or No to leave it out."));
        if (text.isEmpty())
            return true;
        const TPotRecord::Shown shown = record_.ShownAt(pot);
        if (Dialogs::current().questionDlg(text, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No},
                                           MsgResult::No) != MsgResult::Yes)
            return false;
        QString why;
        bool changed = false;
        if (tav::Emptied(record_, pot, shown, emptied_, "Dilute", &why, &changed))
            return true;
        if (!changed) {
            Dialogs::current().messageDlg(why + QStringLiteral("\nNothing is diluted."), MsgType::Error,
                                          {MsgResult::Ok});
            return false;
        }
        // Another program wrote into the pot while the question was open: asked again as it stands now.
    }
}

bool THandPots::Began(int from, int pot, float sampleVolume, int totalVolume) {
    // No row names what the form diluted: the record says where it came from.
    const QString name = from > 0 ? QStringLiteral("position %1, diluted by hand").arg(from)
                                  : QStringLiteral("diluted by hand");
    step_ = PrepStep{.source = from,
                     .aspirate = sampleVolume,
                     .diluted = totalVolume,
                     .target = pot,
                     .cells = {QString::number(pot), QStringLiteral("1"), QStringLiteral("Sample"), name}};
    TPotRecord::Scope scope(record_, turn_);
    if (QString why; !record_.Began(step_, &why)) {
        Dialogs::current().messageDlg(
            QStringLiteral("The record of the dilutor's positions cannot be written (%1): nothing is diluted.")
                .arg(why),
            MsgType::Error, {MsgResult::Ok});
        return false;
    }
    return true;
}

void THandPots::Ended(int, bool made, bool reached) {
    // The pot is the one Began wrote down.
    TPotRecord::Scope scope(record_, turn_);
    tav::Ended(record_, step_, made, reached, "Dilute");
    if (!record_.Refused().isEmpty())
        Dialogs::current().messageDlg(
            record_.Refused() +
                QStringLiteral("\nWhat went into position %1 is written into the record at its next write.").arg(step_.target),
            MsgType::Warning, {MsgResult::Ok});
}

} // namespace tav
