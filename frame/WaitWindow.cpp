/*
 * Shows one shared progress window for a long pass: Open() publishes it through frmWait(), Step()
 * advances it and Close() deletes it.
 */
#include "frame/WaitWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tav {

TfrmWait*& frmWait() {
    static TfrmWait* window = nullptr;
    return window;
}

TfrmWait::TfrmWait(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Recalculating. Please wait ..."));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setMinimum(0);
    ProgressBar->setValue(0);
    auto* v = new QVBoxLayout(this);
    v->addWidget(ProgressBar);
    resize(360, 60);
}

// Clears the global however the window dies, also when its parent deletes it, so no dangling
// pointer stays behind.
TfrmWait::~TfrmWait() {
    if (frmWait() == this)
        frmWait() = nullptr;
}

void TWaitWindowService::Open(int maximum) {
    if (frmWait())
        return;
    auto* w = new TfrmWait(parent_);
    w->ProgressBar->setMaximum(std::max(maximum, 0));
    frmWait() = w;
    w->show();
}

void TWaitWindowService::Step() {
    // Does nothing without a window; extra steps stop at the maximum.
    if (TfrmWait* w = frmWait())
        w->ProgressBar->setValue(std::min(w->ProgressBar->value() + 1, w->ProgressBar->maximum()));
}

// Deleting null is harmless, and the destructor resets frmWait().
void TWaitWindowService::Close() { delete frmWait(); }

void TWaitWindowService::ProcessMessages() { QApplication::processEvents(); }

} // namespace tav
