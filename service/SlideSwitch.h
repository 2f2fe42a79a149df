#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

// A two-position switch: a coloured slot with a sliding knob and a caption on
// the free side. A mouse click toggles it and fires OnClick; the space bar
// toggles it on release without OnClick, and shows a pressed look while held.
namespace tav::svc {

class TSlideSwitch : public QWidget {
    Q_OBJECT
public:
    explicit TSlideSwitch(QWidget* parent = nullptr);

    bool BitSet() const { return FValue; }
    void SetBitSet(bool v);
    bool Vertical() const { return FVertical; }
    void SetVertical(bool v);
    int FrameWidth() const { return FFrameWidth; }
    void SetFrameWidth(int v);
    int DownWidth() const { return FDownWidth; }
    void SetDownWidth(int v);
    int UpWidth() const { return FUpWidth; }
    void SetUpWidth(int v);
    QColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(const QColor& c);
    QColor HighlightColor() const { return FHighlightColor; }
    void SetHighlightColor(const QColor& c);
    QColor FaceColor() const { return FFaceColor; }
    void SetFaceColor(const QColor& c);
    bool SelectionVisible() const { return FSelectionVisible; }
    void SetSelectionVisible(bool v) { FSelectionVisible = v; }
    QString CaptionLow() const { return FCaptionLow; }
    void SetCaptionLow(const QString& s);
    QString CaptionHigh() const { return FCaptionHigh; }
    void SetCaptionHigh(const QString& s);
    bool IsEnabled() const { return FIsEnabled; }
    void SetIsEnabled(bool v);

    // The colour the slot is painted in now.
    QColor slotColor() const { return theColor; }
    bool pressedLook() const { return FIsSelected; }

    // A mouse click: toggles, takes the focus, fires OnClick.
    void Click();

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    bool FValue = false;
    bool FVertical = false;
    int FFrameWidth = 1;
    int FDownWidth = 2;
    int FUpWidth = 1;
    bool FIsSelected = false;
    QColor FShadowColor;
    QColor FHighlightColor;
    QColor FFaceColor{255, 0, 0};
    QColor theColor{255, 0, 0};
    bool FSelectionVisible = false;
    QString FCaptionLow = QStringLiteral("L");
    QString FCaptionHigh = QStringLiteral("H");
    bool FIsEnabled = true;
    bool pressed_ = false;
};

} // namespace tav::svc
