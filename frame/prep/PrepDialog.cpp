/*
 * Shared base of the preparation dialogs: it marks the pots in a table by what they hold, asks
 * what to do with filled ones, runs the dilution and reports the result. The derived dialog
 * supplies Steps and paintRows and calls coverGrid and addButtons while it builds itself. Its OK
 * handler then calls prepare, which goes from checks through the record's lock and askHeldPots to
 * onPrepare, with the dialog locked meanwhile. What is known of the pots comes from Preparation,
 * which may be null; then there are no marks and no questions about pots.
 */
#include "frame/prep/PrepDialog.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace tav {

namespace {
const QColor kYellow(255, 255, 0);
const QColor kGreen(144, 238, 144);
const QColor kBlue(173, 216, 230);
} // namespace

TPrepDialog::TPrepDialog(int asMaxPos, const QString& rowLabel, const QString& noun, QWidget* parent)
    : QDialog(parent), AsMaxPos(asMaxPos), rowLabel_(rowLabel), noun_(noun) {}

// Asked with the steps as the table gives them now, so the answer changes when a row is edited.
// Without a preparation nothing is held.
QList<HeldPot> TPrepDialog::HeldPots() const { return Preparation ? Preparation->Held(Steps()) : QList<HeldPot>{}; }

QSet<int> TPrepDialog::MadeRows() const { return Preparation ? Preparation->Made(Steps()) : QSet<int>{}; }

QSet<int> TPrepDialog::UnenteredRows() const {
    return Preparation ? Preparation->Unentered(Steps()) : QSet<int>{};
}

const HeldPot* TPrepDialog::PotMarks::heldAt(int row) const {
    for (const HeldPot& h : held)
        if (h.row == row)
            return &h;
    return nullptr;
}

namespace {
// Compares everything a step is made from, so a change of position, volume, source or any text
// cell counts as a different dilution.
bool SameStep(const PrepStep& a, const PrepStep& b) {
    return a.row == b.row && a.source == b.source && a.aspirate == b.aspirate && a.diluted == b.diluted &&
           a.target == b.target && a.cells == b.cells;
}
} // namespace

TPrepDialog::PotMarks TPrepDialog::Marks() const {
    if (!Preparation)
        return {};
    // One copy of the steps serves all three queries and the comparison below, so the marks cannot
    // mix two states of the table.
    const QList<PrepStep> steps = Steps();
    PotMarks marks{Preparation->Held(steps), Preparation->Made(steps), Preparation->Unentered(steps)};
    // A preparation that made every row counts its pots as an earlier one's (the
    // next OK asks before it fills them), but the rows it has just made, as they
    // stand in the table, show as made.
    if (Preparation->Finished())
        for (qsizetype i = marks.held.size() - 1; i >= 0; --i) {
            const HeldPot& h = marks.held[i];
            // Only a pot that was filled completely and whose row is still in the sequence can
            // turn into a made one.
            if (!h.finished || h.partial || h.rowGone)
                continue;
            const auto now = std::find_if(steps.cbegin(), steps.cend(), [&](const PrepStep& s) { return s.row == h.row; });
            const auto made = std::find_if(finishedSteps_.cbegin(), finishedSteps_.cend(),
                                           [&](const PrepStep& s) { return s.row == h.row; });
            // A row moved from yellow to green must match what was made. If row 3 was made at
            // position 5 and now says 6, the steps differ and the pot stays held.
            if (now != steps.cend() && made != finishedSteps_.cend() && SameStep(*now, *made)) {
                marks.made.insert(h.row);
                marks.held.removeAt(i);
            }
        }
    return marks;
}

void TPrepDialog::AttachPreparation(TDilutorPreparation* prep) {
    // The pointer is only stored; nothing here deletes it. The repaint brings the marks in line
    // with the newly attached state.
    Preparation = prep;
    paintRows();
}

namespace {
// What a held pot holds, after "position n".
QString HeldText(const HeldPot& h) {
    // The order of the tests decides the wording where several flags are set: a named pot comes
    // first because nothing was dispensed there, and the recorded content comes before the general
    // phrases.
    if (h.named)
        return QStringLiteral("holds nothing the dilutor put there, but rows still to run name it.");
    if (!h.what.isEmpty())
        return h.partial ? QStringLiteral("may hold part of a dilution that was cut short (%1).").arg(ShownName(h.what.mid(8)))
                         : QStringLiteral("holds what an earlier preparation made (%1).").arg(ShownName(h.what));
    if (h.partial)
        return QStringLiteral("may hold part of a dilution that was cut short.");
    if (h.rowGone)
        return QStringLiteral("holds this dilution, made by an earlier preparation; its row is no longer in the "
                              "sequence.");
    if (h.finished || h.other)
        return QStringLiteral("holds what an earlier preparation made.");
    // A stockWas above 0 means the dilution came from another stock position, which is more exact
    // than the closing phrase about a changed row.
    if (h.stockWas > 0)
        return QStringLiteral("holds this dilution, made from the stock at position %1 before the stock position "
                              "was changed.")
            .arg(h.stockWas);
    return QStringLiteral("holds the dilution made before the row was changed.");
}
} // namespace

void TPrepDialog::paintPot(QTableWidgetItem* potCell, const PotMarks& marks, int row, bool bad) {
    if (!potCell)
        return;
    // A bad position has no mark at all, so the caller's red stays and an old tooltip is cleared
    // below.
    const HeldPot* held = bad ? nullptr : marks.heldAt(row);
    // Made is tested first, then unentered, then held; a row found in more than one set shows the
    // first of these.
    if (!bad && marks.made.contains(row)) {
        potCell->setBackground(kGreen);
        potCell->setToolTip(QStringLiteral("Made: the pot holds this dilution and its row is in the sequence."));
        return;
    }
    if (!bad && marks.unentered.contains(row)) {
        potCell->setBackground(kBlue);
        potCell->setToolTip(QStringLiteral("Made: the pot holds this dilution, but its row is no longer in the "
                                           "sequence. OK asks whether to enter the row again as the pot stands or to fill the pot again."));
        return;
    }
    if (!held) {
        // Only the tooltip is reset here. The background is the caller's, which is why callers set
        // it before this call.
        potCell->setToolTip(QString());
        return;
    }
    potCell->setBackground(kYellow);
    potCell->setToolTip(QStringLiteral("Not made: the pot ") + HeldText(*held));
}

namespace {
QString Quoted(const QStringList& texts) {
    QStringList q;
    for (const QString& t : texts)
        q << u'"' + ShownName(t) + u'"';
    return q.join(QStringLiteral(", "));
}
} // namespace

QString TPrepDialog::rowText(const PrepStep& step) const {
    QStringList parts;
    // Index 1 is left out of the text, and blank or missing cells are skipped, so cells "5", "x",
    // "A", "", "B" read "5 A B".
    for (int i : {0, 2, 3, 4})
        if (i < step.cells.size() && !step.cells[i].trimmed().isEmpty())
            parts << step.cells[i].trimmed();
    return ShownName(parts.join(u' '));
}

// Describes a pot inside a sentence: what it holds, then which sequence rows still to run name it.
// The content comes from the caller's text if there is any, then from the preparation's model, and
// otherwise from a neutral phrase.
QString TPrepDialog::potContentText(int pot, const QString& what) const {
    QString content = what; // the record's words, where the slot's model knows nothing
    if (content.isEmpty() && Preparation) {
        const auto it = Preparation->Model().Pots().constFind(pot);
        if (it != Preparation->Model().Pots().cend()) {
            const QStringList& c = it->step.cells;
            // value() returns an empty string past the end of the list, so a step with few cells
            // is no problem.
            const QString name = c.value(3).trimmed(), id = c.value(4).trimmed();
            content = QStringLiteral("the %1 \"%2\"").arg(noun_, name);
            if (!id.isEmpty())
                content += QStringLiteral(", ID \"%1\"").arg(id);
        }
    }
    QString text = QStringLiteral("holds ") + (content.isEmpty() ? QStringLiteral("what was made there") : ShownName(content));
    QStringList rows;
    if (Preparation)
        for (int row : Preparation->RowsNaming(pot))
            rows << QString::number(row);
    if (rows.isEmpty())
        return text + QStringLiteral(", named by no sequence row still to run");
    return text + (rows.size() == 1 ? QStringLiteral(", named by sequence row ") : QStringLiteral(", named by sequence rows ")) +
           rows.join(QStringLiteral(", "));
}

QString TPrepDialog::runRowsText(const QList<int>& pots) const {
    if (!Preparation)
        return {};
    QList<int> rows;
    for (int pot : pots) {
        const int row = Preparation->EnteredRow(pot);
        // Keeps rows that are entered and already run: with 8 rows executed, row 8 counts and row
        // 9 does not. Two pots entered by the same row give one mention.
        if (row > 0 && row <= Preparation->ExecutedRows() && !rows.contains(row))
            rows << row;
    }
    if (rows.isEmpty())
        return {};
    // Sorted as numbers before they become text, so 9 comes before 12.
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (int r : rows)
        names << QString::number(r);
    // Each pot asked about gets one new row.
    const QString fresh = pots.size() == 1 ? QStringLiteral("the new row goes") : QStringLiteral("the new rows go");
    return rows.size() == 1
               ? QStringLiteral(" Sequence row %1 has been run and stays as it is; %2 after the rows run.").arg(names[0], fresh)
               : QStringLiteral(" Sequence rows %1 have been run and stay as they are; %2 after the rows run.")
                     .arg(names.join(QStringLiteral(", ")), fresh);
}

// Warns when the row entered for this pot is of another type than the step, since filling the pot
// removes that row. Gives an empty text when there is nothing to tell.
QString TPrepDialog::otherKindText(const PrepStep& step) const {
    if (!Preparation)
        return {};
    const int row = Preparation->EnteredRow(step.target);
    // Covers rows already run, which stay as they are, and also a result of 0, meaning no row was
    // entered for the pot.
    if (row <= Preparation->ExecutedRows())
        return {};
    const QString text = ShownName(Preparation->SequenceRowText(row));
    // The type is the second word of the row's text and is compared with cell 2 of the step; equal
    // types need no warning.
    const QString type = text.section(u' ', 1, 1);
    const QString mine = step.cells.value(2).trimmed();
    if (type.isEmpty() || type == mine)
        return {};
    return QStringLiteral(" Sequence row %1 (\"%2\") stands at position %3; it is removed when the pot is filled.")
        .arg(row)
        .arg(text)
        .arg(step.target);
}

QString TPrepDialog::otherRowsText(const PrepStep& step) const {
    if (!Preparation)
        return {};
    const int own = Preparation->EnteredRow(step.target);
    const QList<int> named = Preparation->OwnRowsAt(step);
    QString out;
    // Leaves out the pot's own entered row and those from OwnRowsAt, which otherKindText and
    // ownRowsText deal with, so a question does not name the same row twice.
    for (int row : Preparation->RowsNaming(step.target))
        if (row != own && !named.contains(row))
            out += QStringLiteral(" Sequence row %1 (\"%2\") stands at position %3; Yes takes it out.")
                       .arg(row)
                       .arg(ShownName(Preparation->SequenceRowText(row)))
                       .arg(step.target);
    return out;
}

QString TPrepDialog::ownRowsText(const PrepStep& step) const {
    if (!Preparation)
        return {};
    // The noun given to the constructor decides the rules: standards belong to a calibration in
    // which a pot is measured once, so their other rows are taken out, while for other nouns the
    // row is only mentioned.
    const bool standards = noun_ == QStringLiteral("standard");
    QString out;
    for (int row : Preparation->OwnRowsAt(step))
        out += QStringLiteral(" Sequence row %1 stands at position %2 as \"%3\"%4")
                   .arg(row)
                   .arg(ShownName(Preparation->SequenceRowText(row).section(u' ', 0, 0)))
                   .arg(ShownName(Preparation->SequenceRowText(row)),
                        standards ? QStringLiteral("; it is taken out when this standard's row is entered, as a pot is "
                                                   "measured once in a calibration.")
                                  : QStringLiteral("."));
    return out;
}

// Asks about each group of filled pots in turn and passes the answers to Preparation; false means
// the user stopped and nothing may be dispensed. Answers to earlier questions have already been
// passed on when a later one is cancelled.
bool TPrepDialog::askHeldPots() {
    if (!Preparation)
        return true;
    // Taken once, before the first question: the answers change what Preparation reports, and the
    // loops below must go on over the list they began with.
    const QList<HeldPot> held = HeldPots();
    const QList<PrepStep> steps = Steps();
    // A row that is not in the table yields a default step, so the text helpers still get
    // something to work on.
    auto stepOf = [&steps](int row) {
        for (const PrepStep& s : steps)
            if (s.row == row)
                return s;
        return PrepStep{};
    };
    const bool standards = noun_ == QStringLiteral("standard");
    struct Asked {
        int row, pot;
        bool finished;
    };
    auto heading = [this, standards](const QList<Asked>& asked, const QString& verbOne, const QString& verbMany) {
        QStringList rows, pots;
        for (const Asked& a : asked) {
            rows << QString::number(a.row);
            pots << QString::number(a.pot);
        }
        const bool one = asked.size() == 1;
        // Turns the label into a plural: "Standard %1" becomes "Standards %1", so rows 2 and 5 at
        // positions 12 and 15 read "Standards 2, 5: positions 12, 15 hold ".
        QString label = rowLabel_;
        if (!one)
            label.replace(QStringLiteral(" %1"), QStringLiteral("s %1"));
        // A sample's row is one of the table's, never to be taken for the sequence's.
        return label.arg(rows.join(QStringLiteral(", "))) + (standards ? QString() : QStringLiteral(" of the table")) +
               QStringLiteral(": ") +
               (one ? QStringLiteral("position ") : QStringLiteral("positions ")) + pots.join(QStringLiteral(", ")) +
               (one ? verbOne : verbMany);
    };
    // Pots that hold their row's dilution while the row is gone from the
    // sequence: Yes fills them again, No enters their rows again as the pots
    // stand. The question names each row it would enter and a row that stands
    // at the same position under another name.
    QList<Asked> gone;
    for (const HeldPot& h : held)
        if (h.finished && h.rowGone)
            gone << Asked{h.row, h.pot, true};
    // These rows come from a preparation not yet finished, hence false: the flag decides below
    // whether a No has to be passed on as Kept.
    for (int row : UnenteredRows())
        gone << Asked{row, stepOf(row).target, false};
    // Two sources were joined, so sorting puts the rows back in table order for the question.
    std::sort(gone.begin(), gone.end(), [](const Asked& a, const Asked& b) { return a.row < b.row; });
    if (!gone.isEmpty()) {
        const bool one = gone.size() == 1;
        QStringList again, others;
        for (const Asked& a : gone) {
            const PrepStep step = stepOf(a.row);
            again << rowText(step);
            others << ownRowsText(step) + otherRowsText(step);
        }
        const QString where = standards ? (one ? QStringLiteral(", with the other standards of its calibration.")
                                               : QStringLiteral(", with the other standards of their calibration."))
                                        : QStringLiteral(", after the last row.");
        const QString text =
            heading(gone, QStringLiteral(" holds "), QStringLiteral(" hold ")) +
            (one ? QStringLiteral("this ") + noun_ : QStringLiteral("these ") + noun_ + u's') +
            QStringLiteral(", made by an earlier preparation; %1 no longer in the sequence.")
                .arg(one ? QStringLiteral("its row is") : QStringLiteral("their rows are")) +
            others.join(QString()) +
            QStringLiteral("\nEmpty %1 and answer Yes to fill %2 again, or No to enter %3 %4 again as %1 %5")
                .arg(one ? QStringLiteral("the pot") : QStringLiteral("the pots"), one ? QStringLiteral("it") : QStringLiteral("them"),
                     one ? QStringLiteral("its row") : QStringLiteral("their rows"), Quoted(again),
                     one ? QStringLiteral("stands") : QStringLiteral("stand")) +
            where;
        const MsgResult r = Dialogs::current().questionDlg(text, MsgType::Confirmation,
                                                           {MsgResult::Yes, MsgResult::No, MsgResult::Cancel}, MsgResult::No);
        // Cancel and any other result stop here, before a pot of this group is recorded as emptied
        // or kept.
        if (r != MsgResult::Yes && r != MsgResult::No)
            return false;
        for (const Asked& a : gone) {
            if (standards)
                Preparation->Answered(a.pot); // its row is entered either way
            // Yes is the user's word that the pot has been emptied, so it can be filled again.
            // After a No only pots of a finished preparation are reported as kept.
            if (r == MsgResult::Yes)
                Preparation->Emptied(a.pot);
            else if (a.finished)
                Preparation->Kept(a.pot);
        }
    }
    // The other pots of a preparation that ran to its end: one question.
    QList<Asked> finished;
    QList<int> finishedPots;
    QString finishedOwn;
    for (const HeldPot& h : held)
        if (h.finished && !h.rowGone) {
            finished << Asked{h.row, h.pot, true};
            finishedPots << h.pot;
            // For standards the recorded content is added here, pot by pot. Samples get theirs
            // from potContentText below, so it is not said twice.
            finishedOwn += (h.what.isEmpty() || !standards ? QString()
                                                           : QStringLiteral(" Position %1 holds %2.").arg(h.pot).arg(ShownName(h.what))) +
                           otherKindText(stepOf(h.row)) + ownRowsText(stepOf(h.row)) + otherRowsText(stepOf(h.row));
        }
    if (!finished.isEmpty()) {
        const bool one = finished.size() == 1;
        // Samples are rows of the table, not of the sequence: each pot says
        // what it holds and which sequence rows still to run name it.
        QString contents;
        if (!standards) {
            QStringList each;
            for (const HeldPot& h : held)
                if (h.finished && !h.rowGone)
                    each << QStringLiteral("position %1 %2").arg(h.pot).arg(potContentText(h.pot, h.what));
            contents = u' ' + each.join(QStringLiteral("; ")) + u'.';
            // Index 0 is the leading space, so index 1 is the first letter of the sentence. The
            // list cannot be empty here, as finished holds the same pots.
            contents[1] = contents[1].toUpper();
        }
        const QString text =
            heading(finished, QStringLiteral(" holds "), QStringLiteral(" hold ")) +
            QStringLiteral("what an earlier preparation made.") + contents + runRowsText(finishedPots) + finishedOwn +
            QStringLiteral("\nEmpty %1 and answer Yes to fill %2, or No to leave %3 out.")
                .arg(one ? QStringLiteral("the pot") : QStringLiteral("the pots"), one ? QStringLiteral("it") : QStringLiteral("them"),
                     one ? QStringLiteral("this ") + noun_ : QStringLiteral("these ") + noun_ + u's');
        const MsgResult r = Dialogs::current().questionDlg(text, MsgType::Confirmation,
                                                           {MsgResult::Yes, MsgResult::No, MsgResult::Cancel}, MsgResult::No);
        if (r != MsgResult::Yes && r != MsgResult::No)
            return false;
        // A No passes nothing on: the pots stay held and their rows are left out.
        if (r == MsgResult::Yes)
            for (int pot : finishedPots) {
                Preparation->Emptied(pot);
                Preparation->Answered(pot);
            }
    }
    // Pots of an unfinished preparation are asked about one at a time, because each can be held
    // for a different reason and have a different answer.
    for (const HeldPot& h : held) {
        if (h.finished)
            continue;
        const MsgResult r = Dialogs::current().questionDlg(
            QStringLiteral("%1: position %2 %3%4%5\nEmpty the pot and answer Yes to fill it, or No to leave this %6 out.")
                .arg(rowName(h.row))
                .arg(h.pot)
                .arg(HeldText(h), runRowsText({h.pot}),
                     otherKindText(stepOf(h.row)) + ownRowsText(stepOf(h.row)) + otherRowsText(stepOf(h.row)), noun_),
            MsgType::Confirmation, {MsgResult::Yes, MsgResult::No, MsgResult::Cancel}, MsgResult::No);
        if (r == MsgResult::Yes) {
            Preparation->Emptied(h.pot);
            Preparation->Answered(h.pot);
        }
        else if (r != MsgResult::No)
            return false;
    }
    // Positions the record cannot vouch for are asked about before the message
    // below, which names what the Run enters again with the steps it will make.
    Preparation->AskUnknown(steps);
    // A calibration the run has begun that starts afresh after the rows run:
    // the standards it measured that are still in their pots go with it again.
    if (standards) {
        // An empty list means no measured standard has to be entered again, and the question is
        // skipped.
        const QStringList again = Preparation->EnteredAgainAfterRun(steps);
        if (!again.isEmpty()) {
            const bool one = again.size() == 1;
            const MsgResult r = Dialogs::current().messageDlg(
                QStringLiteral("The run has executed rows of this calibration; it starts again after the rows run, "
                               "\"New Cal\" on its first row, and %1 %2 %3 entered again as %4 %5.\n"
                               "Answer Yes to go on, or No to start nothing.")
                    .arg(one ? QStringLiteral("the row") : QStringLiteral("the rows"), Quoted(again),
                         one ? QStringLiteral("is") : QStringLiteral("are"),
                         one ? QStringLiteral("its pot") : QStringLiteral("their pots"),
                         one ? QStringLiteral("stands") : QStringLiteral("stand")),
                MsgType::Confirmation, {MsgResult::Yes, MsgResult::No});
            if (r != MsgResult::Yes)
                return false;
        }
    }
    // The answers may have changed which pots count as held, so the marks are redrawn before the
    // run starts.
    paintRows();
    return true;
}

// Has to be called while the dialog is built: setPreparing and showBalloon use grid_ and the panel
// without testing for null.
void TPrepDialog::coverGrid(QTableWidget* grid, int panelMaxWidth) {
    grid_ = grid;
    panelMaxWidth_ = panelMaxWidth;

    // A hidden boxed panel with the "Preparing Please Wait" line and a busy bar.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    Panel1 = frame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    auto* pl = new QVBoxLayout(Panel1);
    lblPanel = new QLabel(QStringLiteral("Preparing Please Wait"), Panel1);
    lblPanel->setAlignment(Qt::AlignCenter);
    QFont pf = lblPanel->font();
    pf.setPointSize(pf.pointSize() + 4);
    pf.setBold(true);
    lblPanel->setFont(pf);
    progress = new QProgressBar(Panel1);
    // A range of 0 to 1 keeps the bar at rest; setPreparing switches to 0 to 0, which Qt shows as
    // a moving busy bar.
    progress->setRange(0, 1);
    progress->setTextVisible(false);
    pl->addStretch();
    pl->addWidget(lblPanel);
    pl->addWidget(progress);
    pl->addStretch();
    Panel1->hide();
}

// Returns the button row so that the derived dialog can insert buttons of its own.
QHBoxLayout* TPrepDialog::addButtons(QVBoxLayout* main) {
    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnOk->setDefault(true);
    // Cancel stops a running preparation and does not close the dialog, so it is disabled until
    // one starts.
    btnCancel->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    main->addLayout(buttons);
    // btnOkClick is virtual, so this one connection reaches the derived dialog's own handler.
    connect(btnOk, &QPushButton::clicked, this, &TPrepDialog::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TPrepDialog::btnCancelClick);
    connect(btnClose, &QPushButton::clicked, this, &TPrepDialog::reject);
    return buttons;
}

void TPrepDialog::showBalloon(QTableWidgetItem* item, const QString& title, const QString& text) {
    lastBalloon_ = title + u'|' + text;
    // Without an item the rectangle is empty and the balloon appears at the top left corner of the
    // cells. The position is relative to the viewport, hence the mapping through it.
    const QRect rect = item ? grid_->visualItemRect(item) : QRect();
    QToolTip::showText(grid_->viewport()->mapToGlobal(rect.bottomLeft()),
                       QStringLiteral("<b>%1</b><br>%2").arg(title, text), grid_);
}

// Switches the whole dialog between editing and running. Calls must come in pairs, since override
// cursors are stacked: a second true without a false would leave the wait cursor on.
void TPrepDialog::setPreparing(bool on) {
    preparing_ = on;
    btnOk->setEnabled(!on);
    btnClose->setEnabled(!on);
    for (QWidget* w : lockedWhilePreparing)
        w->setEnabled(!on);
    btnCancel->setEnabled(on);
    // While a run lasts the grid takes no edits and selects whole rows (the
    // row being made shows).
    grid_->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                              : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed);
    grid_->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    placePanel();
    // Reset on every switch, because a cancelled run leaves "Aborting Please Wait" in the label.
    lblPanel->setText(QStringLiteral("Preparing Please Wait"));
    progress->setRange(0, on ? 0 : 1); // running: the busy indicator
    Panel1->setVisible(on);
    if (on) {
        Panel1->raise();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// A band across the middle of the grid: the row being made stays in sight.
void TPrepDialog::placePanel() {
    if (!grid_)
        return;
    // The grid's geometry is used directly for the panel, which is right only if both are children
    // of the dialog.
    const QRect g = grid_->geometry();
    // A grid of 460 by 324 with no width limit gives a band of 420 by 110, placed 20 from the left
    // and 107 from the top of the grid.
    const int h = std::min(g.height(), 110);
    const int w = std::min(g.width() - 40, panelMaxWidth_);
    Panel1->setGeometry(g.left() + (g.width() - w) / 2, g.top() + (g.height() - h) / 2, w, h);
}

void TPrepDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placePanel();
}

// Carries out one OK from the first check to the last message. True means everything was made and
// there is nothing to tell, so the caller may close the dialog; in all other cases it stays open.
bool TPrepDialog::prepare(QString why, const QString& noDilutor, const QString& failedText, const QString& madeBefore) {
    // The reasons are tried in order and the first one found is shown, so onCheck runs only when
    // the table is in order and a dilutor is attached.
    if (why.isEmpty() && !onPrepare)
        why = noDilutor;
    if (why.isEmpty() && onCheck)
        why = onCheck();
    if (!why.isEmpty()) {
        Dialogs::current().messageDlg(why, MsgType::Error, {MsgResult::Ok});
        return false;
    }
    // One action of the user: the record's lock is waited for once, and once it
    // cannot be had nothing more of this OK is written.
    TPotRecord::Turn turn;
    // Declared after turn, so the scope ends first and never outlives the object it refers to. It
    // stays empty without a preparation and otherwise lasts until this method returns, through
    // questions, run and report.
    std::optional<TPotRecord::Scope> scope;
    if (Preparation) {
        scope.emplace(Preparation->SharedRecord(), turn);
        Preparation->ForgetChanged();
    }
    const auto refused = [&turn] {
        if (turn.refused.isEmpty())
            return false;
        Dialogs::current().messageDlg(turn.refused + QStringLiteral("\nNothing was prepared."), MsgType::Error,
                                      {MsgResult::Ok});
        return true;
    };
    // The user's stop is tested first and ends quietly; a refused lock is reported only when the
    // questions were answered.
    if (!askHeldPots() || refused())
        return false;
    // Clears an abort left from an earlier run, which would otherwise turn a complete run into a
    // failed one below.
    AbortPrepare = false;
    int failed = 0;
    TDilutorPreparation::Outcome outcome = TDilutorPreparation::Outcome::Aborted;
    setPreparing(true);
    try {
        // Runs to its end inside this call, so a click on Cancel gets through only if events are
        // processed meanwhile. On failure it gives the number of the failed row in failed.
        outcome = onPrepare(failed);
    } catch (...) {
        setPreparing(false); // the dialog must not stay busy
        throw;
    }
    setPreparing(false);
    // The rows just made show as made while the dialog stays (a question after the run).
    finishedSteps_ = Preparation && Preparation->Finished() ? Steps() : QList<PrepStep>{};
    grid_->clearSelection(); // the row last made no longer covers the marks
    paintRows();
    // A row of 0 stands for no pot cut short, both here and without a preparation.
    const HeldPot cut = Preparation ? Preparation->CutShort() : HeldPot{};
    const QString cutText = cut.row == 0 ? QString()
                                         : QStringLiteral("%1 was cut short: position %2 may hold part of its dilution. "
                                                          "It is marked as not made; empty the pot before it is filled again.")
                                               .arg(rowName(cut.row))
                                               .arg(cut.pot);
    // The lock lost after the last dispense: what the dilutor did waits in memory.
    if (!turn.refused.isEmpty() && outcome != TDilutorPreparation::Outcome::Failed)
        Dialogs::current().messageDlg(turn.refused + QStringLiteral("\nWhat the dilutor did is written into the record "
                                                                    "at its next write."),
                                      MsgType::Warning, {MsgResult::Ok});
    if (outcome == TDilutorPreparation::Outcome::Failed) {
        // "... before it are in the sequence" only where some are.
        const QList<PrepStep> steps = Steps();
        const QSet<int> made = MadeRows();
        // With failed at 3, the extra sentence needs a made row 1 or 2. Without a preparation
        // there is no record to ask, and any earlier row counts.
        const bool before = std::any_of(steps.cbegin(), steps.cend(), [&](const PrepStep& s) {
            return s.row < failed && (!Preparation || made.contains(s.row));
        });
        const QString reason = Preparation ? Preparation->FailedWhy() : QString();
        Dialogs::current().messageDlg(failedText.arg(failed) + (before ? madeBefore : QString()) + u'.' +
                                          (reason.isEmpty() ? QString() : u'\n' + reason) +
                                          (cutText.isEmpty() ? QString() : u'\n' + cutText),
                                      MsgType::Error, {MsgResult::Ok});
        return false;
    }
    // Reached when the run did not fail but was stopped during a dispense; the pot in question has
    // to be named even after an abort.
    if (!cutText.isEmpty()) {
        Dialogs::current().messageDlg(cutText, MsgType::Warning, {MsgResult::Ok});
        return false;
    }
    // An abort without a cut-short pot needs no message, as the user asked for it.
    if (outcome != TDilutorPreparation::Outcome::Done || AbortPrepare)
        return false;
    // Rows left out because their pot was not emptied: the dialog stays open for them.
    const QList<HeldPot> left = Preparation && !Preparation->Finished() ? HeldPots() : QList<HeldPot>{};
    QStringList lines;
    if (Preparation)
        lines << Preparation->ChangedAtAnswer();
    // Rows already reported, so that one found both among the held pots and in LeftOut gets a
    // single line.
    QSet<int> told;
    for (const HeldPot& h : left) {
        told.insert(h.row);
        lines << QStringLiteral("%1 was left out; position %2 %3")
                     .arg(rowName(h.row))
                     .arg(h.pot)
                     .arg(h.partial ? QStringLiteral("is not filled.") : HeldText(h));
    }
    // Those left out at the question on positions the record cannot vouch for hold
    // nothing the program knows of: they are no held pots.
    if (Preparation)
        for (const PrepStep& s : Preparation->LeftOut())
            if (!told.contains(s.row)) {
                told.insert(s.row);
                lines << QStringLiteral("%1 was left out; position %2 may hold liquid and was not emptied.")
                             .arg(rowName(s.row))
                             .arg(s.target);
            }
    // A standard left out can leave a calibration of one standard in the sequence.
    if (Preparation && !lines.isEmpty() && noun_ == QStringLiteral("standard"))
        for (const auto& [row, text] : Preparation->LoneStandards(Steps()))
            lines << QStringLiteral("Row %1 of the sequence (\"%2\") stands as a calibration of one standard; make the "
                                    "standards left out, or edit the sequence, before the run.")
                         .arg(row)
                         .arg(ShownName(text));
    // The only way to a true result: the run is done and no row was left out or changed.
    if (lines.isEmpty())
        return true;
    if (Preparation && !Preparation->MadeAny())
        lines.prepend(QStringLiteral("No %1 was made.").arg(noun_));
    Dialogs::current().messageDlg(lines.join(u'\n'), MsgType::Information, {MsgResult::Ok});
    return false;
}

void TPrepDialog::btnCancelClick() {
    if (!preparing_)
        return;
    // Only asks for the stop. The dialog stays locked until onPrepare returns and prepare calls
    // setPreparing(false).
    AbortPrepare = true;
    lblPanel->setText(QStringLiteral("Aborting Please Wait"));
    // One request is enough; disabling the button keeps onAbort from being called again for the
    // same run.
    btnCancel->setEnabled(false);
    if (onAbort)
        onAbort();
}

// Close, the Escape key and the window's close button all come through here, so this one test
// keeps the dialog open while the dilutor is working.
void TPrepDialog::reject() {
    if (preparing_)
        return;
    QDialog::reject();
}

} // namespace tav
