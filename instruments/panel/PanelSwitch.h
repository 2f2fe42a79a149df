#pragma once
#include <QWidget>

// The front panel's rocker switches (power 19 × 36, gas 19 × 28), drawn in
// place of the "ON"/"OFF" and "GASON"/"GASOFF" bitmaps. A click only reports;
// the panel decides what the switch shows.
namespace tav {

class TPanelSwitch : public QWidget {
    Q_OBJECT
public:
    enum Kind { Power, Gas };
    TPanelSwitch(Kind kind, QWidget* parent = nullptr);

    bool On() const { return on_; }
    void setOn(bool on);
    // The name of the bitmap this state stands for ("ON", "OFF", "GASON", "GASOFF").
    QString bitmapName() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Kind kind_;
    bool on_ = false;
};

} // namespace tav
