#pragma once
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

namespace tav {

enum TCirculonStatus { crsPassive, crsWorking };

// Animated peristaltic pump; the frame advances on a timer whose period
// follows the pump speed.
class TCirculon : public QWidget {
    Q_OBJECT
public:
    explicit TCirculon(QWidget* parent = nullptr);

    TCirculonStatus Status() const { return FStatus; }
    void setStatus(TCirculonStatus s);
    int8_t PipeNumber() const { return FPipeNumber; }
    void setPipeNumber(int8_t n) { FPipeNumber = n; }
    int8_t RPM() const { return FRPM; }
    void setRPM(int8_t rpm);

    int8_t angle() const { return Angle; }
    // Milliseconds between frames; 0 when the pump picture never advances.
    int timerInterval() const { return FInterval; }
    bool timerRunning() const { return PumpRunTimer.isActive(); }
    // One animation step, as the timer does it.
    void PumpRunTimerTick();

signals:
    void OnClick(TCirculon* sender);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void applyTimer();

    TCirculonStatus FStatus = crsPassive;
    int8_t FPipeNumber = 2;
    int8_t FRPM = 60;
    int8_t Angle = 1;
    int FInterval = 100;
    bool FTimerEnabled = false;
    QTimer PumpRunTimer;
    QRect DrawingArea;
    std::array<QImage, 8> Bitmap1Pipe;
    std::array<QImage, 8> Bitmap2Pipe;
};

} // namespace tav
