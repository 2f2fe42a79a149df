#pragma once
#include <QColor>
#include <QImage>
#include <QWidget>

// A bottle gauge: a bottle with a dip tube at one of three fill levels; the
// liquid and the dip tube are shown in the chosen colour.
namespace tav::svc {

enum TGottleFill { bf100, bf50, bf10 };

class TGottle : public QWidget {
    Q_OBJECT
public:
    explicit TGottle(QWidget* parent = nullptr);

    QColor Colour() const { return FColour; }
    void SetColour(const QColor& c);
    TGottleFill Fill() const { return FFill; }
    void SetFill(TGottleFill f);

    // The picture of a level, in the 16 standard colours, grey where the
    // colour goes.
    static QImage Picture(TGottleFill f);
    // What the control paints.
    QImage rendered() const;

    static constexpr QRgb kReplaceGrey = 0xFF808080;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor FColour{0, 128, 0};
    TGottleFill FFill = bf100;
};

} // namespace tav::svc
