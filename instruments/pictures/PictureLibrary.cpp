/*
 * Paints instrument pictures in code and hands them out by resource name. loadBitmapResource finds
 * a maker for the name in a table and calls it; each call paints a fresh QImage, so a caller that
 * needs a picture often should keep it. The makers share helpers for the canvas, labels and pipes
 * that leave their own pen on the painter, so drawing code sets its pen again after them. Areas
 * that a widget recolours by state are filled with one exact colour, which drawRecoloured swaps
 * for another at paint time.
 */
#include "instruments/pictures/PictureLibrary.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>

namespace tav {

namespace {

using namespace pic;

const QColor Frame{64, 64, 64};
const QColor TubeColour{200, 120, 40};   // peristaltic tubing
const QColor Steel{150, 150, 160};
const QColor Glass{220, 235, 240};
const QColor Flow{255, 255, 0};          // a path carrying the sample stream
const QColor IdlePath{160, 160, 160};
const QColor HeatColour{230, 80, 0};
const QColor CoolColour{60, 110, 230};

QImage blank(int w, int h, const QColor& fill = Silver) {
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn.
    img.fill(fill);
    return img;
}

void label(QPainter& p, const QRect& r, const QString& text, int px = 8) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(px);
    p.setFont(f);
    p.setPen(Black);
    p.drawText(r, Qt::AlignCenter, text);
}

// A pipe segment between two points, drawn as a thick line with a dark rim.
void pipe(QPainter& p, QPoint a, QPoint b, const QColor& c, int width = 4) {
    // The rim is the part of the wider dark line left uncovered: at width 4 the dark line is 6
    // wide, which leaves 1 pixel on each side. Flat caps add nothing beyond the end points.
    p.setPen(QPen(Frame, width + 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawLine(a, b);
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawLine(a, b);
}

// Pure-colour pipes (argon, detector cell) must stay pure: no rim blending.
void solidPipe(QPainter& p, const QRect& r, const QColor& c) {
    p.fillRect(r, c);
}

// ---------------------------------------------------------------- detector
QImage detector(const QString& kind) {
    QImage img = blank(135, 42);
    QPainter p(&img);
    p.setPen(Frame);
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(0, 0, 134, 41);
    // lamp housing
    QColor lamp = QColor(90, 90, 90);
    // BNON, AA and KV light the lamp; another kind, such as BNOFF, keeps the dark grey.
    if (kind == QLatin1String("BNON"))
        lamp = Yellow;
    else if (kind == QLatin1String("AA"))
        lamp = QColor(255, 170, 0);
    else if (kind == QLatin1String("KV"))
        lamp = QColor(180, 120, 255);
    p.setBrush(lamp);
    p.drawEllipse(QRect(6, 11, 20, 20));
    // beam through the flow cell to the photomultiplier
    p.setPen(QPen(QColor(200, 160, 0), 1, Qt::DashLine));
    p.drawLine(26, 21, 110, 21);
    p.setPen(Frame);
    p.setBrush(Steel);
    p.drawRect(108, 8, 20, 26);
    label(p, QRect(108, 8, 21, 27), QStringLiteral("PMT"), 7);
    // flow cell: pure lime so the widget can recolour it by flow state
    p.setPen(Frame);
    p.setBrush(Qt::NoBrush);
    // drawRect covers one pixel more than the given width and height, so this frame runs from Left
    // - 1 to Right and surrounds the cell without touching its pixels.
    p.drawRect(DetectorCellLeft - 1, DetectorCellTop - 1, DetectorCellRight - DetectorCellLeft + 1,
               DetectorCellBottom - DetectorCellTop + 1);
    // The painter is closed before pixels are written directly into the image, and a second one is
    // opened for the label.
    p.end();
    for (int y = DetectorCellTop; y < DetectorCellBottom; ++y)
        for (int x = DetectorCellLeft; x < DetectorCellRight; ++x)
            img.setPixelColor(x, y, Lime);
    QPainter q(&img);
    QString name = kind == QLatin1String("AA") ? QStringLiteral("AA")
                 : kind == QLatin1String("KV") ? QStringLiteral("AF")
                                               : QStringLiteral("BN");
    label(q, QRect(2, 30, 30, 11), name, 8);
    return img;
}

// ---------------------------------------------------------------- pump
QImage pumpFrame(int set, int frame) {
    QImage img = blank(60, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(30, 24);
    // pump head
    p.setPen(QPen(Frame, 1));
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(c, 20, 20);
    // tubing around the head; set 1 enters from the bottom, set 2 from the top
    QPainterPath tube;
    if (set == 1) {
        tube.moveTo(0, 46);
        tube.lineTo(10, 46);
        // Angles run counter-clockwise from three o'clock. Starting at 225 (lower left) and
        // sweeping -270 goes over the top and ends at the lower right; arcTo adds the straight
        // line from (10, 46) to the start of the arc.
        tube.arcTo(QRectF(c.x() - 17, c.y() - 17, 34, 34), 225, -270);
        tube.lineTo(60, 46);
    } else {
        tube.moveTo(0, 2);
        tube.lineTo(10, 2);
        // Mirror of set 1: from 135 (upper left) around the bottom to the upper right.
        tube.arcTo(QRectF(c.x() - 17, c.y() - 17, 34, 34), 135, 270);
        tube.lineTo(60, 2);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(TubeColour, 3));
    p.drawPath(tube);
    // rotor with three rollers, 15 degrees per frame (a third of a turn per cycle)
    p.setPen(QPen(Frame, 1));
    p.setBrush(Steel);
    p.drawEllipse(c, 12, 12);
    for (int k = 0; k < 3; ++k) {
        // Eight frames turn the rotor 8 * 15 = 120 degrees, the spacing of the rollers, so frame 0
        // follows frame 7 without a jump.
        double a = qDegreesToRadians(frame * 15.0 + k * 120.0);
        // The sine is subtracted because y grows downwards; the rotor turns counter-clockwise as
        // the frame number rises.
        QPointF r(c.x() + 12 * std::cos(a), c.y() - 12 * std::sin(a));
        p.setPen(QPen(Frame, 2));
        p.drawLine(c, r);
        p.setPen(QPen(Frame, 1));
        p.setBrush(QColor(80, 80, 80));
        p.drawEllipse(r, 4, 4);
    }
    p.setBrush(Black);
    p.drawEllipse(c, 2, 2);
    return img;
}

// ---------------------------------------------------------------- selector
QImage selector(bool sample) {
    QImage img = blank(110, 106);
    QPainter p(&img);
    // two inlets at the top, one outlet at the bottom
    QPoint blankIn(20, 0), sampleIn(90, 0), centre(55, 60), out(55, 105);
    // Each inlet is two segments, straight down and then slanting to the valve. One inlet is
    // yellow and the other grey, while the outlet is yellow either way.
    pipe(p, blankIn, QPoint(20, 40), sample ? IdlePath : Flow);
    pipe(p, QPoint(20, 40), centre, sample ? IdlePath : Flow);
    pipe(p, sampleIn, QPoint(90, 40), sample ? Flow : IdlePath);
    pipe(p, QPoint(90, 40), centre, sample ? Flow : IdlePath);
    pipe(p, centre, out, Flow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Frame, 1));
    p.setBrush(Steel);
    p.drawEllipse(QPoint(55, 60), 14, 14);
    // valve lever points at the open inlet
    p.setPen(QPen(Black, 3));
    p.drawLine(QPoint(55, 60), sample ? QPoint(64, 50) : QPoint(46, 50));
    p.setRenderHint(QPainter::Antialiasing, false);
    label(p, QRect(2, 14, 40, 12), QStringLiteral("Blank"));
    label(p, QRect(68, 14, 40, 12), QStringLiteral("Sample"));
    return img;
}

// ---------------------------------------------------------------- hydride pipework
QImage corvPipework(int state) {
    QImage img = blank(133, 99);
    QPainter p(&img);
    // 0 nothing, 1 not sampling, 2 pre-sampling, 3 sampling, 4 heat
    const QColor reagent = state == 0 ? IdlePath : QColor(0, 170, 255);
    const QColor sample = (state == 2 || state == 3) ? Flow : IdlePath;
    // Yellow shows how far the sample has come: in state 2 it stops at the junction at x = 40, in
    // state 3 it runs on to the separator and out at the top. In states 1, 2 and 4 the cell line
    // has the blue of the reagent.
    const QColor toCell = state == 3 ? Flow : (state == 0 ? IdlePath : QColor(0, 170, 255));
    pipe(p, QPoint(0, 20), QPoint(40, 20), reagent);
    pipe(p, QPoint(0, 45), QPoint(40, 45), sample);
    pipe(p, QPoint(40, 18), QPoint(40, 47), state == 3 ? Flow : reagent);
    pipe(p, QPoint(40, 32), QPoint(80, 32), toCell);
    // gas-liquid separator
    p.setPen(Frame);
    p.setBrush(Glass);
    p.drawRect(80, 14, 22, 50);
    pipe(p, QPoint(91, 14), QPoint(91, 0), toCell);
    pipe(p, QPoint(91, 64), QPoint(91, 98), IdlePath);
    // dryer / heater block
    p.setPen(Frame);
    p.setBrush(state == 4 ? HeatColour : Steel);
    p.drawRect(108, 20, 22, 40);
    // The text box is one pixel larger each way than the size given to drawRect, because the
    // outline covers 23 by 41 pixels.
    label(p, QRect(108, 20, 23, 41), state == 4 ? QStringLiteral("Heat") : QStringLiteral("Dry"), 7);
    if (state == 0)
        label(p, QRect(0, 70, 80, 14), QStringLiteral("-"));
    return img;
}

// ---------------------------------------------------------------- gold trap
QImage goldTrap(int state) {
    QImage img = blank(54, 38);
    QPainter p(&img);
    p.setPen(Frame);
    p.setBrush(Glass);
    p.drawRect(4, 14, 45, 10);
    p.fillRect(14, 16, 26, 7, QColor(212, 175, 55)); // the gold packing
    // State numbers follow TGoldTrapStatus: 0 idle, 1 heat, 2 cool.
    const QColor coil = state == 1 ? HeatColour : state == 2 ? CoolColour : Steel;
    p.setPen(QPen(coil, 2));
    for (int x = 10; x <= 42; x += 5)
        p.drawLine(x, 10, x + 3, 28);
    p.setPen(QPen(Frame, 1));
    p.drawLine(0, 19, 4, 19);
    p.drawLine(49, 19, 53, 19);
    label(p, QRect(0, 28, 54, 10), state == 1 ? QStringLiteral("HEAT") : state == 2 ? QStringLiteral("COOL")
                                                                                   : QStringLiteral("IDLE"), 7);
    return img;
}

// ---------------------------------------------------------------- gas unit
// Valve positions shown by each picture of a set: {valve A high, valve B high,
// valve C high}. Which valves a set has follows its commands (G3/G4 on the
// stack unit, G3/G4/G6 on the natural unit, the flip-flop's two-way G valve).
struct GasState { bool a; bool b; bool c; };

void valve(QPainter& p, QPoint at, bool high, const QString& name) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Frame, 1));
    p.setBrush(Steel);
    p.drawEllipse(at, 8, 8);
    p.setPen(QPen(Black, 2));
    // A high valve's lever leans to the upper right, a low one's to the upper left.
    p.drawLine(at, high ? at + QPoint(6, -6) : at + QPoint(-6, -6));
    p.setRenderHint(QPainter::Antialiasing, false);
    label(p, QRect(at.x() - 12, at.y() + 8, 24, 10), name, 7);
}

QImage gasUnit(const QString& set, int n) {
    QImage img = blank(170, 225);
    QPainter p(&img);
    p.setPen(Frame);
    p.setBrush(QColor(210, 210, 210));
    p.drawRect(0, 0, 169, 224);
    label(p, QRect(2, 2, 110, 10), set == QLatin1String("NATGAS")   ? QStringLiteral("Gas unit (natural)")
                                 : set == QLatin1String("FLIPFLOP") ? QStringLiteral("Gas unit (flip-flop)")
                                                                    : QStringLiteral("Gas unit"));

    GasState st{};
    // Picture numbers must decode as the transition tables encode them: GasUnit 3 gives both
    // valves high, NATGAS 2 has b alone high, and NATGAS 5 has a and c high. The comparison is
    // case-sensitive, so the maker table passes the name as "GasUnit" although its key is upper
    // case.
    if (set == QLatin1String("GasUnit"))
        st = {bool(n & 1), bool(n & 2), false};
    else if (set == QLatin1String("NATGAS"))
        st = {bool(n & 1), n == 2 || n == 3, n >= 4};
    else // flip-flop: 0 "!G00", 1 "!G58", 2 "!G40", 3 "!G18"
        st = {n == 1 || n == 3, n >= 2, false};

    // sample stream in from the top left, through the valves to a trap
    const QPoint inlet(20, 14), vA(40, 40), vB(90, 40);
    pipe(p, inlet, QPoint(20, 40), Flow);
    pipe(p, QPoint(20, 40), vA, Flow);
    // When low, the first valve sends the stream down; when high, it passes it across to the
    // second valve.
    pipe(p, vA, QPoint(40, 66), st.a ? IdlePath : Flow);
    pipe(p, vA, vB, st.a ? Flow : IdlePath);
    pipe(p, vB, QPoint(90, 66), st.b ? Flow : IdlePath);
    pipe(p, vB, QPoint(116, 40), st.b ? IdlePath : Flow);
    valve(p, vA, st.a, set == QLatin1String("FLIPFLOP") ? QStringLiteral("G1") : QStringLiteral("V3"));
    valve(p, vB, st.b, set == QLatin1String("FLIPFLOP") ? QStringLiteral("G5") : QStringLiteral("V4"));
    if (set == QLatin1String("NATGAS")) {
        pipe(p, QPoint(140, 14), QPoint(140, 30), st.c ? Flow : IdlePath);
        valve(p, QPoint(140, 30), st.c, QStringLiteral("V6"));
    }

    // argon supply: pure red lines in the two argon rectangles, recoloured by
    // the gas-unit widget (lime while argon flows)
    solidPipe(p, QRect(133, 45, 4, 31), Red);         // rectangle B
    // These bars must stay inside the two areas that TGasUnit::paintEvent recolours, or part of a
    // line would stay red while argon flows. The first spans rows 45 to 75 and this one 76 to 115,
    // so they join without a gap. Anything else in those areas drawn in the same pure red would
    // change colour too.
    solidPipe(p, QRect(133, 76, 4, 40), Red);         // down into rectangle A
    solidPipe(p, QRect(8, 116, 129, 4), Red);         // across above the traps
    for (int x : {14, 70, 120})
        solidPipe(p, QRect(x, 116, 4, 12), Red);
    solidPipe(p, QRect(4, 200, 162, 4), Red);         // purge line below the traps
    label(p, QRect(110, 100, 24, 10), QStringLiteral("Ar"), 8);
    label(p, QRect(60, 206, 50, 12), QStringLiteral("To cell"), 8);
    return img;
}

// ---------------------------------------------------------------- small ones
QImage cross() {
    // RGB32 has no transparency, so the cross covers what lies beneath it with a white rectangle.
    QImage img = blank(17, 18, White);
    QPainter p(&img);
    p.setPen(QPen(QColor(200, 0, 0), 3));
    p.drawLine(2, 2, 14, 15);
    p.drawLine(14, 2, 2, 15);
    p.setPen(Black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 16, 17);
    return img;
}

QImage samplerPot() {
    // drawn on silver, the colour the tray view treats as transparent
    QImage img = blank(26, 60);
    QPainter p(&img);
    p.setPen(Frame);
    p.setBrush(Glass);
    p.drawRect(3, 28, 19, 30);
    // Fills columns 4 to 21 and rows 40 to 57, just inside the outline, which covers 3 to 22 and
    // 28 to 58.
    p.fillRect(4, 40, 18, 18, QColor(120, 170, 230)); // liquid
    p.drawLine(1, 28, 24, 28);
    return img;
}

QImage switchPicture(int h, bool on, bool gas) {
    QImage img = blank(19, h);
    QPainter p(&img);
    p.setPen(Frame);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(2, 1, 14, h - 3);
    const QColor lever = on ? (gas ? Lime : Lime) : Red;
    // The knob sits in the upper half when on and the lower half when off. At height 36 it is 15
    // high: rows 3 to 17 or 18 to 32.
    const QRect knob = on ? QRect(4, 3, 11, (h - 6) / 2) : QRect(4, h / 2, 11, (h - 6) / 2);
    p.fillRect(knob, lever);
    return img;
}

using Maker = std::function<QImage()>;

const QHash<QString, Maker>& makers() {
    // Built once, on the first lookup. It stores functions rather than images, so filling it
    // paints nothing.
    static const QHash<QString, Maker> table = [] {
        QHash<QString, Maker> t;
        t.insert(QStringLiteral("DETECTORAA"), [] { return detector(QStringLiteral("AA")); });
        t.insert(QStringLiteral("DETECTORBNOFF"), [] { return detector(QStringLiteral("BNOFF")); });
        t.insert(QStringLiteral("DETECTORBNON"), [] { return detector(QStringLiteral("BNON")); });
        t.insert(QStringLiteral("DETECTORKV"), [] { return detector(QStringLiteral("KV")); });
        for (int f = 0; f < 8; ++f) {
            // The loop variable is captured by value because the maker runs after the loop has
            // ended.
            t.insert(QStringLiteral("CIRC1PIPE%1").arg(f), [f] { return pumpFrame(1, f); });
            t.insert(QStringLiteral("CIRC2PIPE%1").arg(f), [f] { return pumpFrame(2, f); });
        }
        t.insert(QStringLiteral("LABSELSAMPLE"), [] { return selector(true); });
        t.insert(QStringLiteral("LABSELBLANK"), [] { return selector(false); });
        for (int s = 0; s < 5; ++s)
            t.insert(QStringLiteral("CORVPIPE%1").arg(s), [s] { return corvPipework(s); });
        for (int s = 0; s < 3; ++s)
            t.insert(QStringLiteral("GOLDTRAP%1").arg(s), [s] { return goldTrap(s); });
        for (int n = 0; n < 4; ++n) {
            t.insert(QStringLiteral("GASUNIT%1").arg(n), [n] { return gasUnit(QStringLiteral("GasUnit"), n); });
            t.insert(QStringLiteral("FLIPFLOP%1").arg(n), [n] { return gasUnit(QStringLiteral("FLIPFLOP"), n); });
        }
        for (int n = 0; n < 6; ++n)
            t.insert(QStringLiteral("NATGAS%1").arg(n), [n] { return gasUnit(QStringLiteral("NATGAS"), n); });
        t.insert(QStringLiteral("CROSS"), [] { return cross(); });
        t.insert(QStringLiteral("AUTOSAMPLERPOT"), [] { return samplerPot(); });
        t.insert(QStringLiteral("ON"), [] { return switchPicture(36, true, false); });
        t.insert(QStringLiteral("OFF"), [] { return switchPicture(36, false, false); });
        t.insert(QStringLiteral("GASON"), [] { return switchPicture(28, true, true); });
        t.insert(QStringLiteral("GASOFF"), [] { return switchPicture(28, false, true); });
        return t;
    }();
    return table;
}

} // namespace

QImage loadBitmapResource(const QString& name) {
    // Table keys are upper case, so names match in any case. An unknown name gives a null image,
    // which callers can test with isNull().
    auto it = makers().constFind(name.toUpper());
    if (it == makers().constEnd())
        return {};
    return it.value()();
}

void drawRecoloured(QPainter& p, const QImage& src, int left, int top, int right, int bottom,
                    const QColor& from, const QColor& to) {
    // Right and bottom are exclusive: 124 to 146 covers columns 124 to 145. Clipping to the source
    // keeps the copy from gaining pixels that the source does not have.
    const QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(src.rect());
    if (r.isEmpty())
        return;
    // Works on a copy, so the source keeps its own colours for the next paint. RGB32 gives one
    // QRgb per pixel, which the cast below relies on.
    QImage part = src.copy(r).convertToFormat(QImage::Format_RGB32);
    const QRgb f = from.rgb(), t = to.rgb();
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        // Exact matches alone are swapped. The top byte carries no colour in RGB32, so it is
        // forced to 0xff to compare with the opaque value from QColor::rgb().
        for (int x = 0; x < part.width(); ++x)
            if ((line[x] | 0xff000000u) == f)
                line[x] = t;
    }
    // Placed at the same coordinates as in the source, so it lines up when the source was drawn at
    // (0, 0).
    p.drawImage(r.topLeft(), part);
}

} // namespace tav
