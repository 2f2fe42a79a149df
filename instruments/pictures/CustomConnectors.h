#pragma once
#include <QColor>
#include <QWidget>

class QPainter;

// Pipe shapes of the flow schematics: an outlined, filled rectangle whose
// open ends are painted over in the bore colour.
namespace tav {

enum TBendOrientation { boNE, boSE, boSW, boNW };

class TPipeShape : public QWidget {
    Q_OBJECT
public:
    QColor InnerColour() const { return FInnerColour; }
    QColor WallColour() const { return FWallColour; }
    int WallThickness() const { return FWallThickness; }
    void setInnerColour(const QColor& c);
    void setWallColour(const QColor& c);

protected:
    TPipeShape(int w, int h, QWidget* parent);
    void paintEvent(QPaintEvent*) override;
    // Which walls this shape leaves open, in the order they are opened.
    virtual void openWalls(QPainter& p) = 0;

    void RemoveTopWall(QPainter& p);
    void RemoveBottomWall(QPainter& p);
    void RemoveLeftWall(QPainter& p);
    void RemoveRightWall(QPainter& p);

    QColor FInnerColour;
    QColor FWallColour;
    int FWallThickness = 1;

private:
    void fillInner(QPainter& p, int x0, int x1, int y0, int y1);
};

// Elbow: the two walls named by its orientation are open.
class TBend : public TPipeShape {
    Q_OBJECT
public:
    explicit TBend(QWidget* parent = nullptr);
    TBendOrientation Orientation() const { return FOrientation; }
    void setOrientation(TBendOrientation o);
    void setWallThickness(int w);

protected:
    void openWalls(QPainter& p) override;

private:
    TBendOrientation FOrientation = boNE;
};

// Straight pipe: open at both ends along its longer side (top and bottom
// when square).
class THose : public TPipeShape {
    Q_OBJECT
public:
    explicit THose(QWidget* parent = nullptr);
    void setWallThickness(int w);

protected:
    void openWalls(QPainter& p) override;
};

} // namespace tav
