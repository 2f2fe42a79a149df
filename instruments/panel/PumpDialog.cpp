/*
 * Sets one pump's speed from a track bar and the override flag from a tick box. Each bar change
 * reaches positionChanged, which sends it to the driver, keeps one command under way at a time and
 * finally sets the bar to the speed the driver holds.
 */
#include "instruments/panel/PumpDialog.h"

#include "instruments/analyser/TavorineInst.h"
#include "instruments/analyser/TavorineTexts.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <exception>

namespace tav {

TPumpDialog::TPumpDialog(TTavorineInst& inst, int pump, QWidget* parent) : QDialog(parent), inst_(inst), pump_(pump) {
    setObjectName(QStringLiteral("PumpDialog"));
    setWindowTitle(strtavConst10 + QLatin1Char(' ') + QString::number(pump) + QLatin1Char(' ') + strtavConst11 +
                   QStringLiteral("..."));
    setFixedSize(264, 95);
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);

    TrackBar = new QSlider(Qt::Horizontal, this);
    TrackBar->setGeometry(8, 9, 239, 27);
    TrackBar->setRange(0, 100);
    TrackBar->setPageStep(16);
    TrackBar->setTickPosition(QSlider::TicksBelow);
    TrackBar->setTickInterval(25);
    // Set before valueChanged is connected, so opening the dialog sends no command; the tool tip
    // therefore has to be set by hand.
    TrackBar->setValue(pumpRpm());
    TrackBar->setToolTip(QString::number(TrackBar->value()) + QLatin1Char('%'));

    ScaleLabel = new QLabel(QStringLiteral("0%                      25%                   50%                   75%                100%  "), this);
    ScaleLabel->setGeometry(11, 37, 250, 13);
    ScaleLabel->setStyleSheet(QStringLiteral("color: navy;"));
    // The scale text is spaced for a narrow face: shrink it until it fits under the bar.
    QFont sf = ScaleLabel->font();
    // Each pass measures the current size and then goes one pixel down, so the smallest size set
    // is 6.
    for (int px = 10; px > 6 && QFontMetrics(sf).horizontalAdvance(ScaleLabel->text().trimmed()) > 245; --px)
        sf.setPixelSize(px - 1);
    ScaleLabel->setFont(sf);

    cbxOverride = new QCheckBox(QStringLiteral("Override method setting"), this);
    cbxOverride->setGeometry(1, 54, 160, 17);
    cbxOverride->setStyleSheet(QStringLiteral("color: navy;"));
    cbxOverride->setChecked(inst_.OverridePumpCtrl);
    connect(cbxOverride, &QCheckBox::toggled, this, [this](bool on) { inst_.OverridePumpCtrl = on; });
    connect(TrackBar, &QSlider::valueChanged, this, &TPumpDialog::positionChanged);
}

int TPumpDialog::pumpRpm() const { return pump_ == 2 ? inst_.Pump2rpm() : inst_.Pump1rpm(); }

void TPumpDialog::positionChanged(int pos) {
    TrackBar->setToolTip(QString::number(pos) + QLatin1Char('%'));
    target_ = pos;
    if (sending_)
        return; // sent when the command under way has its answer
    sending_ = true;
    // -1 lies outside the bar's range, so the loop sends at least once. If 10 is being sent while
    // the bar moves to 20 and then 35, the nested calls only update target_; the loop then sends
    // 35 and skips 20.
    int sent = -1;
    while (target_ != sent) {
        // Noted before the attempt, so a speed that throws is not tried again.
        sent = target_;
        try {
            inst_.SetSpeedPump(pump_, sent);
        } catch (const std::exception&) {
            // The driver reports its own failures; the dialog carries on.
        }
    }
    sending_ = false;
    if (pumpRpm() != TrackBar->value()) {
        // With signals on, putting the bar back would send yet another command. Blocking them also
        // skips the tool tip update, hence the line after.
        const QSignalBlocker block(TrackBar);
        TrackBar->setValue(pumpRpm());
        TrackBar->setToolTip(QString::number(TrackBar->value()) + QLatin1Char('%'));
    }
}

} // namespace tav
