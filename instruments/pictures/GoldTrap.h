#pragma once
#include <QImage>
#include <QWidget>
#include <array>

namespace tav {

enum TGoldTrapStatus : int { gtsIdle, gtsHeat, gtsCool };

// Gold trap picture: idle, heating or cooling.
class TGoldTrap : public QWidget {
    Q_OBJECT
public:
    explicit TGoldTrap(QWidget* parent = nullptr);
    TGoldTrapStatus Status() const { return FStatus; }
    void setStatus(TGoldTrapStatus s);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TGoldTrapStatus FStatus = gtsIdle;
    // BitmapGoldTrap0 (idle), BitmapGoldTrap1 (heating), BitmapGoldTrap2 (cooling)
    std::array<QImage, 3> BitmapGoldTrap;
    QRect DrawingArea;
};

} // namespace tav
