#pragma once
#include <QImage>
#include <QWidget>

namespace tav {

enum TDetectorStatus { dsSample, dsClean };

// Detector picture; the bitmap follows the instrument type (and, on the
// Brandolin, its lamp), the flow cell's colour follows Status.
class TTVDetector : public QWidget {
    Q_OBJECT
public:
    explicit TTVDetector(QWidget* parent = nullptr);

    TDetectorStatus Status() const { return FStatus; }
    void setStatus(TDetectorStatus s);
    int InstType() const { return FInstType; }
    // Resource name of the picture on show.
    QString pictureName() const { return FPictureName; }

    void SetInstrumentType(int Value);
    void SetBrandolinLampOn(bool Value);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void load(const QString& name);

    TDetectorStatus FStatus = dsSample;
    QImage BitmapDetector0;
    QString FPictureName;
    int FInstType = 3;
};

} // namespace tav
