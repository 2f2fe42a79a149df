/*
 * Builds the busy panel laid over a grid and carries the steps around one preparation run: showing
 * the panel, locking the grid, running, and asking for a stop. RunPreparation brackets the run
 * with setPreparing(true) and setPreparing(false), while BeginAbort only requests the stop and
 * leaves the dialog busy until that call returns. The functions keep no state; the widgets travel
 * in PrepPanel.
 */
#include "frame/prep/PrepPanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

PrepPanel MakePrepPanel(QWidget* parent) {
    PrepPanel p;
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    p.panel = frame;
    p.panel->setObjectName(QStringLiteral("Panel1"));
    // A child widget paints no background by default, so without this the grid would show through.
    p.panel->setAutoFillBackground(true);
    auto* pl = new QVBoxLayout(p.panel);
    p.label = new QLabel(QStringLiteral("Preparing Please Wait"), p.panel);
    p.label->setAlignment(Qt::AlignCenter);
    QFont pf = p.label->font();
    pf.setPointSize(pf.pointSize() + 4);
    pf.setBold(true);
    p.label->setFont(pf);
    p.progress = new QProgressBar(p.panel);
    p.progress->setRange(0, 1);
    p.progress->setTextVisible(false);
    pl->addStretch();
    pl->addWidget(p.label);
    pl->addWidget(p.progress);
    pl->addStretch();
    p.panel->hide();
    return p;
}

void ShowPrepPanel(const PrepPanel& p, bool on) {
    p.label->setText(QStringLiteral("Preparing Please Wait"));
    p.progress->setRange(0, on ? 0 : 1); // running: the busy indicator
    p.panel->setVisible(on);
    if (on) {
        p.panel->raise();
        // Override cursors stack in Qt, so each call with on true needs one later call with on
        // false, or the wait cursor stays.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void LockPrepGrid(QAbstractItemView* grid, bool on) {
    // Unlocking sets these fixed triggers instead of restoring earlier ones, so a grid with its
    // own triggers would lose them.
    grid->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
    grid->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

TDilutorPreparation::Outcome RunPreparation(const std::function<TDilutorPreparation::Outcome(int&)>& prepare,
                                            int& failed, const std::function<void(bool)>& setPreparing) {
    setPreparing(true);
    TDilutorPreparation::Outcome outcome = TDilutorPreparation::Outcome::Aborted;
    try {
        outcome = prepare(failed);
    } catch (...) {
        setPreparing(false);
        throw;
    }
    setPreparing(false);
    return outcome;
}

void BeginAbort(const PrepPanel& p, QPushButton* cancel, const std::function<void()>& onAbort) {
    p.label->setText(QStringLiteral("Aborting Please Wait"));
    cancel->setEnabled(false);
    if (onAbort)
        onAbort();
}

} // namespace tav
