#pragma once
#include <QWidget>

class QHBoxLayout;
class QLabel;

// The system panel of an analyser slot: the flow schematic of its model
// (detector, pumps, selector valve, and the model's own parts: the Corvath
// pipework, the Keldermont gas unit) beside the tray view
// of its autosampler. It shows pictures only; the front panel that drives them
// from the analyser belongs to the device connection.
namespace tav {

class TAutoSampler;
class TCirculon;
class TCorvPipework;
class TGasUnit;
class TLabSelector;
class TTVDetector;

class TSystemPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSystemPanel(int number, QWidget* parent = nullptr);

    // instType: TTavorineType ordinal, -1 no analyser; sampType: 0 none, else the
    // sampler model + 1.
    void setModel(int instType, int sampType);
    int instType() const { return instType_; }
    // The analyser's front panel takes the place of the plain schematic.
    void setFrontPanel(QWidget* panel);
    QWidget* frontPanel() const { return frontPanel_; }

    QLabel* lblModel = nullptr;
    TTVDetector* detector = nullptr;
    TCirculon* pump1 = nullptr;
    TCirculon* pump2 = nullptr;
    TLabSelector* selector = nullptr;
    TCorvPipework* corvPipework = nullptr; // Corvath
    TGasUnit* gasUnit = nullptr;           // Keldermont
    TAutoSampler* tray = nullptr;          // shown with an autosampler

private:
    int number_;
    int instType_ = -1;
    QWidget* schematic_ = nullptr;
    QWidget* frontPanel_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

} // namespace tav
