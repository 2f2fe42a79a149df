#pragma once
#include "instruments/pictures/GoldTrap.h"
#include "instruments/InstrumentTypes.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace tav {

// Gas unit of the Keldermont model. It keeps no device state: it is handed
// every gas-unit command the front panel sends and works out from the new
// command, the previous one and the picture on show which picture comes next.
class TGasUnit : public QWidget {
    Q_OBJECT
public:
    explicit TGasUnit(QWidget* parent = nullptr);

    QString Command() const { return FCommand; }
    void setCommand(const QString& cmd);
    TGasUnitType UnitType() const { return FType; }
    void setUnitType(TGasUnitType t);

    QString lastCommand() const { return FLastCommand; }
    int bitmapNo() const { return BitmapNo; }
    bool argonOn() const { return ArgonOn; }
    bool blockOn() const { return BlockOn; }
    TGoldTrap* goldTrap1() const { return GoldTrap1; }
    TGoldTrap* goldTrap2() const { return GoldTrap2; }

    // Next picture of each set for a command following prev while picture
    // current is on show.
    static int ChooseStackBitmap(const QString& cmd, const QString& prev, int current);
    static int ChooseNaturalBitmap(const QString& cmd, const QString& prev, int current);
    // Also sets the trap that a flip-flop picture switch idles.
    int ChooseFlipFlopBitmap(const QString& cmd, const QString& prev, int current);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void ResetPicture();
    void loadPicture(int n);
    void placeTraps();
    void choosePicture();

    QString FCommand;
    QString FLastCommand;
    QImage LastBitmap;
    int BitmapNo = 0;
    bool ArgonOn = true;
    bool BlockOn = false;
    TGoldTrap* GoldTrap1;
    TGoldTrap* GoldTrap2;
    TGasUnitType FType = gutStack;
};

} // namespace tav
