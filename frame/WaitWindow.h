#pragma once
#include "analysis/calibration/Recalculation.h"

#include <QDialog>

class QProgressBar;

// The wait window of long passes ("Recalculating. Please wait ...") and the one
// global through which it is found: none while no wait window is open.
namespace tav {

class TfrmWait : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWait(QWidget* parent = nullptr);
    ~TfrmWait() override; // sets frmWait back to none
    QProgressBar* ProgressBar = nullptr; // step 1
};

// The open wait window, or none.
TfrmWait*& frmWait();

// The recalculation's view of the wait window: opens one (when none is open),
// steps its bar and frees it.
class TWaitWindowService : public TRecalcWait {
public:
    explicit TWaitWindowService(QWidget* parent = nullptr) : parent_(parent) {}
    bool IsOpen() const override { return frmWait() != nullptr; }
    void Open(int maximum) override;
    void Step() override;
    void Close() override;
    void ProcessMessages() override;

private:
    QWidget* parent_;
};

} // namespace tav
