#pragma once
#include "service/TavorineInstCtrlPan.h"

#include <QTimer>
#include <QWidget>

// The window of one analyser's control panel. A gas alarm of the GC type is
// shown as "Gas not present" at most once per 10 s while it lasts.
namespace tav::svc {

class TControlFrm : public QWidget {
    Q_OBJECT
public:
    explicit TControlFrm(QWidget* parent = nullptr, SerialPort* port = nullptr);

    TTavorineInstCtrlPan* TavorineInstCtrlPan1;
    QTimer* Timer1;
    bool firstTime = true;
    static constexpr int kNoticeMs = 10000;

private:
    void PanelCheckOperation(float s, const QString& reply);
};

} // namespace tav::svc
