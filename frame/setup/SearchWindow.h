#pragma once
#include "engine/connection/StartupSearch.h"

#include <QDialog>

class QLabel;
class QMovie;

// The "Please Wait / Searching For ..." window of the start-up search.
namespace tav {

class TfrmSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSearch(QWidget* parent = nullptr);
    QLabel* Label1 = nullptr; // "Searching For " + what
    QLabel* Label2 = nullptr; // "Please Wait"
    QLabel* Animate1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void nextFrame();
    int frame_ = 0;
    int timerId_ = 0;
    void timerEvent(QTimerEvent*) override { nextFrame(); }
};

// The search window as the start-up search uses it: each show() makes a
// window, waits until it is closed and frees it; the parent's controls are off
// meanwhile, its X still closes it.
class SearchWindowService : public SearchWindow {
public:
    explicit SearchWindowService(QWidget* parent = nullptr) : parent_(parent) {}
    void show(const QString& text) override;
    void close() override;
    bool isShown() const override { return frm_ != nullptr; }
    void setText(const QString& text) override;
    // The window while shown (frmSearch), for screenshots and tests.
    TfrmSearch* frmSearch() const { return frm_; }

private:
    QWidget* parent_;
    TfrmSearch* frm_ = nullptr;
};

} // namespace tav

namespace tav {

// The setup button: the setup dialog for the slot's record, and when it was
// accepted, the slot's devices searched again (sampler first, then analyser).
// Returns false when the user cancelled.
bool SetupAndSearch(TSetup& setup, TStartupSearch& search, const QString& appDir, Dialogs& dialogs,
                    QWidget* parent = nullptr);

} // namespace tav
