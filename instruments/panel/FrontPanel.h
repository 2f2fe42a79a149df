#pragma once
#include "instruments/InstrumentTypes.h"

#include <QColor>
#include <QWidget>

class QLabel;

// The analyser's front panel (185 × 268): the small schematic of its model
// (pumps, selector valve, detector, Corvath pipework, or the Keldermont's gas
// unit and pipes), the signal and lamp-current read-outs, four status lamps,
// the power switch and the gas switch.
//
// It draws what the driver keeps in TTavorineInst::Panel and never talks to
// the port itself: the two switches flip and raise the driver's OnPower /
// OnGasSwitch for the owner (never while a run is under way), and, once the
// driver's ViewPumpCtrl has been called, a click on a pump picture opens the
// pump-speed dialog (only while the analyser is on and not running).
namespace tav {

class TTavorineInst;
class TCirculon;
class TLabSelector;
class TTVDetector;
class TCorvPipework;
class TGasUnit;
class THose;
class TBend;
class TStatusLamp;
class TPanelSwitch;

class TTavorineFrontPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTavorineFrontPanel(TTavorineInst& inst, QWidget* parent = nullptr);

    TTavorineInst& Inst() { return inst_; }

    // The power and gas switch clicks.
    void DoPowerSwitch();
    void DoGasSwitch();
    // The pump pictures' click: the pump-speed dialog for pump 1 or 2, modal.
    // False when it may not open (switched off, running, or not asked for).
    bool ShowPumpDialog(int pump);
    // Reloads the texts (language change).
    void SetLanguage();
    // Redraws from the driver's panel state (called on every panelChanged).
    void refresh();

    TCirculon *Circulon1, *Circulon2;
    TLabSelector* LabSelector1;
    QLabel *LabelLampLegend1, *LabelLampLegend2, *LabelLampLegend3, *LabelLampLegend4;
    TStatusLamp *aslActive, *aslAnalysis, *aslDryer, *aslOvrRange;
    TTVDetector* TVDetector1;
    TCorvPipework* CorvPipework1;
    QLabel *PanelSignal, *PanelPrimary, *PanelBoost;
    QWidget *pnlOnOff, *pnlGasOnOff;
    TPanelSwitch *OnOffSwitch, *GasOnOffSwitch;
    QWidget* KdPanel;
    TGasUnit* GasUnit;
    THose *HoseSample2, *HoseSample3, *HoseGas1, *HoseGas2, *HoseSMGas1, *HoseSMGas2;
    TBend *BendSample23, *BendGas12, *BendSMGas12;

    const QColor FStreamColour{255, 255, 0};
    const QColor FSampleColour{0, 255, 255};
    const QColor FPurgeColour{0, 255, 0};
    const QColor FIdleColour{128, 128, 128};

private:
    void build();
    void buildKeldermont();
    void layOutForModel();
    void fitLegends();
    void drawKeldermontPipes();

    TTavorineInst& inst_;
    int laidOutType_ = -1;
    int laidOutVersion_ = -1;
    bool sampledDrawn_ = false;
    QString gasUnitCommand_;
};

} // namespace tav
