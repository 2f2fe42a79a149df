#pragma once
#include "instruments/samplercontrol/ASamplerControl.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "AutoSampler Control": the window over TASamplerControl. Its buttons carry
// the Tag of the action they take; the on-off switch asks before it changes.
namespace tav {

class TASampler;
class TFloatSpinEdit;

class TASamplerControlDlg : public QDialog {
    Q_OBJECT
public:
    // The logic must be open (TASamplerControl::open) and outlive the form.
    explicit TASamplerControlDlg(TASamplerControl& logic, QWidget* parent = nullptr);

    TASamplerControl& Logic() { return logic_; }
    // The values of the edits as the logic takes them.
    TASamplerControl::Values values() const;
    QPushButton* button(int tag) const { return buttons_.value(tag); }

    QPushButton *btnInitialise, *btnGoToWash, *btnProbeDown, *btnProbeUp, *btnGoToPos;
    QSpinBox *sedtPosition, *sedtDepth;
    QLabel* Label20;
    QPushButton* RxSwitch1;
    QLabel* lblSwitch;
    QCheckBox* cbxTurnASPumpOff;
    QGroupBox* gbDilutor;
    QPushButton *btnResetDil, *btnPrime, *btnAspirate, *btnAspirateDil, *btnDispense, *btnDilute, *btnResetTray,
        *btnSetDilParams;
    TFloatSpinEdit* speDsampleVol;
    QSpinBox *speDdiluentVol, *speExtraDilVol, *speSpeedA, *speSpeedD, *speDelay;
    QLineEdit* Edit1;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void build();
    void setBusy(bool busy);
    void switchClicked();

    TASamplerControl& logic_;
    QList<QPushButton*> buttons_;
    bool switchOn_ = true;
    bool dilutorWasEnabled_ = false;
};

// Opens the sampler's control form modally. False when its form is already
// open; true after it has been shown and closed. pots: the slot's record of
// the pots its Dilute keeps (none: the dilutor's own count alone).
bool ShowSamplerControl(TASampler& sampler, QWidget* parent = nullptr, TDilutePots* pots = nullptr);

} // namespace tav
