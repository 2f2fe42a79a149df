#include "engine/prep/RunPots.h"

#include "platform/Dialogs.h"

#include <QStringList>

#include <algorithm>

namespace tav {

namespace {
QString Numbers(const QList<int>& pots) {
    QStringList s;
    for (int p : pots)
        s << QString::number(p);
    return s.join(QStringLiteral(", "));
}
} // namespace

void TRunPots::ask(int next, int last, const QSet<int>& named) {
    asked_ = true;
    record_->Refresh();
    QList<int> held, unknown;
    for (int pot = std::max(next, 1); pot <= last; ++pot) {
        if (named.contains(pot))
            continue;
        if (record_->Holds(pot))
            held << pot;
        else if (record_->Unknown(pot))
            unknown << pot;
    }
    if (held.isEmpty() && unknown.isEmpty())
        return;
    QList<int> all = held + unknown;
    std::sort(all.begin(), all.end());
    const bool one = all.size() == 1;
    QString text = QStringLiteral("The dilutor's tube range: %1 %2 may hold liquid.")
                       .arg(one ? QStringLiteral("position") : QStringLiteral("positions"), Numbers(all));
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
    for (int pot : all) {
        if (QString why; !record_->Emptied(pot, &why))
            qWarning("Run dilution: %s", qPrintable(why));
        if (emptied)
            emptied(pot);
    }
}

int TRunPots::Choose(int next, int last, int drawnFrom, const QSet<int>& named, QString* why) {
    if (!record_) {
        // Nothing known of the pots: the dilutor's own count, never the pot drawn from.
        if (next == drawnFrom) {
            if (why)
                *why = NoEmptyPot();
            return 0;
        }
        return next;
    }
    if (!asked_)
        ask(next, last, named);
    else
        record_->Refresh();
    bool passed = false;
    for (int pot = std::max(next, 1); pot <= last; ++pot) {
        if (pot == drawnFrom || named.contains(pot))
            continue;
        if (record_->MayHold(pot)) {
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

bool TRunPots::Began(const PrepStep& step, QString* why) { return !record_ || record_->Began(step, why); }

void TRunPots::Ended(const PrepStep& step, bool made, bool reached) {
    if (!record_)
        return;
    QString why;
    const bool ok = made ? record_->Filled(step, &why) : reached ? true : record_->Untouched(step.target, &why);
    if (!ok)
        qWarning("Run dilution: %s", qPrintable(why));
}

} // namespace tav
