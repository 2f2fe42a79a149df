#pragma once
#include "instruments/manual/ManualControl.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;

// The analyser's "Manual Control Page": the window over TManualControl. It
// shows the state the logic holds and forwards the user's selections; it
// closes only when the logic allows (after the restore, or at once without a
// line), and refuses Escape and the close box until then.
namespace tav {

class TRadioGroup;
class TStatusLamp;

// The numbers under a track bar, each drawn centred under the handle's middle
// at the value it names, so the scale spans the bar in any font.
class TSliderScale : public QWidget {
    Q_OBJECT
public:
    // texts[i] names the value i * maximum / (texts.size() - 1).
    TSliderScale(QSlider* bar, const QStringList& texts, QWidget* parent);
    // The texts drawn and where, in the parent's co-ordinates: every text, or
    // every second (third ...) one from the first when they would touch.
    struct Mark {
        QRect rect;
        QString text;
    };
    QList<Mark> marks() const;
    // The middle of the bar's handle at value v, in the parent's x.
    static int handleCentre(const QSlider& bar, int v);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSlider* bar_;
    QStringList texts_;
};

class TManualControlDlg : public QDialog {
    Q_OBJECT
public:
    // The logic is not owned; it must outlive the page.
    explicit TManualControlDlg(TManualControl& logic, QWidget* parent = nullptr);

    TManualControl& Logic() { return logic_; }
    // The radio group of a TManualControl::Group.
    TRadioGroup* group(int g) const { return groups_.value(g); }

    QGroupBox* GroupBox1;
    QLabel* pnlSignalControl;
    QGroupBox* gbxBrandolin;
    QGroupBox* gbxCorvath;
    QWidget* pnlKD;
    QLabel *Label5, *Label6, *Label3, *lblFrequency, *lblFlame, *lblPrimary, *lblBoost;
    QSlider *tbPrimary, *tbBoost, *tbFrequency;
    TSliderScale *scalePrimary, *scaleBoost, *scaleFrequency;
    QPushButton *btnSetCurrent, *btnSetFrequency, *btnSetDutyCycle, *btnSetQ;
    QComboBox* cbxDutyCycle;
    QSpinBox* sedtQ;
    QLineEdit *ebxGas1, *ebxGas2;
    TStatusLamp *astGas1, *astGas2;
    QWidget* Panel1;
    QProgressBar* ProgressBar;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void build();
    void layOutForModel();
    void syncFromLogic();
    void tbPrimaryChange(QSlider* bar, int tag);

    TManualControl& logic_;
    QList<TRadioGroup*> groups_;
    bool closing_ = false;
};

// Opens the manual control page of this analyser modally. False when a page of
// the analyser is already open (or it is running); true after the page has
// been shown and closed.
bool ExecuteManualControl(TTavorineInst& inst, QWidget* parent = nullptr);

} // namespace tav
