#pragma once
#include "instruments/tray/TrayGeometry.h"
#include "instruments/tray/TrayModel.h"
#include "records/TVTypesLib.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;

namespace tav {

class THose;
class TBend;

enum TPotStatus : int { potNotSampled, potBeingSampled, potSampled, potWash };
enum TProbeStatus { prRaised, prLowered };

// The tray drawing: an image that, when transparent, leaves out every pixel
// of its bottom-left pixel's colour.
class TTrayImage : public QWidget {
    Q_OBJECT
public:
    explicit TTrayImage(QWidget* parent, int w, int h);
    QImage& picture() { return image_; }
    const QImage& picture() const { return image_; }
    bool transparent() const { return transparent_; }
    void setTransparent(bool t);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    bool transparent_ = false;
};

// Picture of one autosampler: the tray with its positions coloured by state,
// the wash pot, the position label, the probe raised or lowered into the pot,
// and the "C" button that asks for the sampler's control form. It shows what
// its owner tells it and never talks to the sampler.
class TAutoSampler : public QWidget {
    Q_OBJECT
public:
    explicit TAutoSampler(QWidget* parent = nullptr);
    ~TAutoSampler() override;

    int ActivePot() const { return FActivePot; }
    void setActivePot(int) {} // the active position changes only through GoToPot
    TPotStatus PotStatus() const { return FPotStatus; }
    void setPotStatus(TPotStatus s) { FPotStatus = s; }
    TProbeStatus ProbeStatus() const { return FProbeStatus; }
    void setProbeStatus(TProbeStatus s);
    TSamplerTypes SamplerType() const { return FSamplerType; }
    void setSamplerType(TSamplerTypes t);
    bool ViewControlBtn() const { return FViewControlBtn; }
    void setViewControlBtn(bool v);

    void DrawTray();
    // Throws std::out_of_range for a position outside the drawn list, before
    // anything changes.
    void GoToPot(int Value);
    void GoToWash();
    void LowerProbe();
    void RaiseProbe();
    void ClearTray();
    void SetLanguage(const QString& btnHint, const QString& washLbl, const QString& posLbl1, const QString& posLbl2);
    void SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4);
    void SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4, int rack5, int rack6, int rack7,
                  int rack8);

    // The positions shown; the view's own tray unless the owner hands in one. Not owned.
    TTrayModel& Tray() const { return *tray_; }
    void setTray(TTrayModel* tray) { tray_ = tray ? tray : &ownTray_; }
    QString TrayShape;

    // For the owner and tests.
    const std::vector<THoleData>& holes() const { return HoleArray; }
    const QImage& trayPicture() const { return TrayImage->picture(); }
    bool trayTransparent() const { return TrayImage->transparent(); }
    QString positionText() const;
    QString washText() const;
    QLabel* positionLabel() const { return LabelPositionCircle; }
    QLabel* washLabel() const { return LabelWash; }
    QPushButton* viewControlButton() const { return btnViewControl; }
    THose* probePipeVertical() const { return ProbePipeVertical; }

signals:
    void OnViewContol(TAutoSampler* sender);

protected:
    virtual void DoViewControl();

private:
    void ViewControlClick();
    void DrawPot(int X, int Y, int Radius, TPotStatus Status);
    void ShowPosition(int Pot);
    void DrawWash(TPotStatus Status);
    TrayShapeKind shape() const { return trayShapeOf(TrayShape); }

    TTrayImage* TrayImage;
    TTrayImage* PotImage;
    THose* ProbePipeHorizontal;
    TBend* ProbeElbow;
    THose* ProbePipeVertical;
    QLabel* LabelPositionCircle;
    QLabel* LabelWash;
    QPushButton* btnViewControl;
    int FActivePot = 1;
    TPotStatus FPotStatus = potNotSampled;
    TProbeStatus FProbeStatus = prRaised;
    TSamplerTypes FSamplerType = st46110;
    std::vector<THoleData> HoleArray;
    bool FViewControlBtn = false;
    QString autoSampConst2 = QStringLiteral("Wash");
    QString autoSampConst3 = QStringLiteral("At Position");
    QString autoSampConst4 = QStringLiteral("Pos");
    TTrayModel ownTray_;
    TTrayModel* tray_ = &ownTray_;
    // canvas state kept between drawing calls, as the tray image's canvas does
    int penWidth_ = 1;
    QColor brush_{255, 255, 255};
};

} // namespace tav
