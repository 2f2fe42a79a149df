/*
 * Shows an autosampler as a small picture: the tray with its pots and wash place, a probe that
 * moves up and down, and a position label. The constructor makes the fixed parts; DrawTray turns
 * the tray's PosRec list into HoleArray and paints the tray into TrayImage's stored picture.
 * GoToPot and GoToWash then paint single places over that picture, so DrawTray has to run first
 * and again after the positions change. The drawing methods share brush_ and penWidth_, which
 * carry over from one call to the next. The SetRacks methods pass the tray's positions on and draw
 * nothing themselves.
 */
#include "instruments/tray/AutoSampler.h"

#include "instruments/pictures/CustomConnectors.h"
#include "instruments/pictures/PictureLibrary.h"

#include <algorithm>
#include <QBitmap>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <exception>
#include <stdexcept>

namespace tav {

// The picture lasts between paints: callers draw into picture() and then call update(), and
// paintEvent copies the result to the screen.
TTrayImage::TTrayImage(QWidget* parent, int w, int h) : QWidget(parent), image_(w, h, QImage::Format_RGB32) {
    resize(w, h);
    image_.fill(pic::White);
}

void TTrayImage::setTransparent(bool t) {
    transparent_ = t;
    update();
}

void TTrayImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The null test also keeps pixelColor below from being asked about a picture with no pixels.
    if (!transparent_ || image_.isNull()) {
        p.drawImage(0, 0, image_);
        return;
    }
    // The bottom left pixel names the transparent colour. Every pixel of that colour is masked
    // out, inside the drawing as well as around it, so a pot or disc must not use the background's
    // colour.
    const QColor key = image_.pixelColor(0, image_.height() - 1);
    QPixmap pm = QPixmap::fromImage(image_);
    pm.setMask(QBitmap::fromImage(image_.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
    p.drawPixmap(0, 0, pm);
}

namespace {

QColor potColour(TPotStatus s, const QColor& last) {
    switch (s) {
    case potNotSampled: return pic::Gray;
    case potBeingSampled: return pic::Red;
    case potSampled: return pic::Green;
    case potWash: return pic::Aqua;
    }
    // A status outside the four keeps the colour used last, which DrawPot passes in from brush_.
    return last;
}

QFont labelFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(9);
    return f;
}

} // namespace

TAutoSampler::TAutoSampler(QWidget* parent) : QWidget(parent) {
    resize(158, 271);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pic::Silver);
    setPalette(pal);
    setAutoFillBackground(true);

    // Widgets made later lie above earlier ones: the pot covers the tray, and the probe's pipes
    // cover the pot.
    TrayImage = new TTrayImage(this, 157, 271);
    TrayImage->move(1, 1);

    PotImage = new TTrayImage(this, 26, 60);
    PotImage->move(131, 210);
    PotImage->picture() = loadBitmapResource(QStringLiteral("AUTOSAMPLERPOT"));
    PotImage->setTransparent(true);

    ProbePipeHorizontal = new THose(this);
    ProbePipeHorizontal->setGeometry(147, 196, 11, 6);
    ProbePipeHorizontal->setInnerColour(pic::Red);
    ProbeElbow = new TBend(this);
    ProbeElbow->setGeometry(141, 196, 6, 6);
    ProbeElbow->setOrientation(boSE);
    ProbeElbow->setInnerColour(pic::Red);
    ProbePipeVertical = new THose(this);
    ProbePipeVertical->setGeometry(141, 202, 6, 16);
    ProbePipeVertical->setInnerColour(pic::Red);

    LabelPositionCircle = new QLabel(this);
    LabelPositionCircle->setGeometry(29, 73, 101, 13);
    LabelPositionCircle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelPositionCircle->setWordWrap(true);
    LabelPositionCircle->setFont(labelFont());

    LabelWash = new QLabel(this);
    // With width 0 the wash label stays unseen until DrawTray or SetLanguage gives it a text and a
    // size.
    LabelWash->setGeometry(133, 73, 0, 13);
    LabelWash->setFont(labelFont());

    btnViewControl = new QPushButton(QStringLiteral("C"), this);
    QFont bold = btnViewControl->font();
    bold.setBold(true);
    btnViewControl->setFont(bold);
    btnViewControl->setGeometry(134, 2, 23, 22);
    btnViewControl->setToolTip(QStringLiteral("View Autosampler Control"));
    connect(btnViewControl, &QPushButton::clicked, this, &TAutoSampler::ViewControlClick);
    update();
}

TAutoSampler::~TAutoSampler() = default;

void TAutoSampler::setProbeStatus(TProbeStatus s) {
    // Statuses other than raised and lowered are stored without moving the probe.
    FProbeStatus = s;
    if (s == prRaised)
        RaiseProbe();
    else if (s == prLowered)
        LowerProbe();
}

void TAutoSampler::setSamplerType(TSamplerTypes t) {
    // This moves the button alone. DrawTray reads the type for the hole and wash places, so a new
    // type shows in the tray after the next DrawTray.
    FSamplerType = t;
    if (t == st46110 || t == st46220)
        btnViewControl->move(2, btnViewControl->y());
    else
        btnViewControl->move(133, btnViewControl->y());
}

void TAutoSampler::setViewControlBtn(bool v) {
    FViewControlBtn = v;
    btnViewControl->setVisible(v);
}

void TAutoSampler::ViewControlClick() { DoViewControl(); }

void TAutoSampler::DoViewControl() { emit OnViewContol(this); }

QString TAutoSampler::positionText() const { return LabelPositionCircle->text(); }
QString TAutoSampler::washText() const { return LabelWash->text(); }

void TAutoSampler::DrawPot(int X, int Y, int Radius, TPotStatus Status) {
    // The colour is stored even when the radius is zero or less and nothing is drawn. A pot of
    // radius 5 at X 50 gets a rectangle that starts at 45 and is 9 wide; the one-pixel pen adds
    // the last column, so it covers 45 to 54.
    brush_ = potColour(Status, brush_);
    if (Radius <= 0)
        return; // an empty ellipse draws nothing
    QPainter p(&TrayImage->picture());
    p.setPen(QPen(pic::Black, penWidth_));
    p.setBrush(brush_);
    // the bounding box runs from X - Radius to X + Radius, right and bottom edges excluded
    p.drawEllipse(QRect(X - Radius, Y - Radius, 2 * Radius - 1, 2 * Radius - 1));
    TrayImage->update();
}

void TAutoSampler::ShowPosition(int Pot) {
    // The text is always the word, one blank and the number; SetLanguage depends on that form when
    // it reads the number back.
    switch (shape()) {
    case TrayShapeKind::Circle:
        LabelPositionCircle->setGeometry(28, 73, 101, 13);
        LabelPositionCircle->setText(autoSampConst3 + QLatin1Char(' ') + QString::number(Pot));
        break;
    case TrayShapeKind::Rectangle:
        LabelPositionCircle->setGeometry(131, 147, 20, 26);
        LabelPositionCircle->setText(autoSampConst4 + QLatin1Char(' ') + QString::number(Pot));
        break;
    case TrayShapeKind::Other: break;
    }
    LabelPositionCircle->raise();
}

void TAutoSampler::DrawWash(TPotStatus Status) {
    // DrawPot takes its pen from this field, so the wash place gets the thicker rim and the width
    // must return to 1 before the next pot is drawn.
    penWidth_ = 2;
    const WashPlace w = WashPlaceOf(FSamplerType);
    if (w.present)
        DrawPot(w.X, w.Y, w.Radius, Status);
    penWidth_ = 1;
}

void TAutoSampler::DrawTray() {
    const TrayShapeKind kind = shape();
    const std::vector<TXYZRec>& PosRec = tray_->PosRec;
    // With an empty list the picture and HoleArray stay as they are, but the labels below are
    // still set.
    if (!PosRec.empty()) {
        // The list gets its full length before any geometry is worked out, so GoToPot accepts the
        // same numbers when the shape is Other or the geometry fails.
        HoleArray.assign(PosRec.size(), THoleData{});
        QImage& img = TrayImage->picture();
        // A tray made for a larger picture is shrunk into the view's strip.
        // A geometry error still leaves the tray itself drawn, then passes on.
        double fit = 1.0;
        std::exception_ptr geometryError;
        // The drawing sits one pixel in from the view's top left: only this much
        // of it is seen, so the tray and its positions are fitted into that.
        const int seenW = std::min(img.width(), width() - TrayImage->x());
        // At the constructor's sizes seenW is min(157, 158 - 1) = 157 and seenH is min(271, 271 -
        // 1) = 270.
        const int seenH = std::min(img.height(), height() - TrayImage->y());
        if (kind != TrayShapeKind::Other) {
            try {
                // The holes are worked out in a local list and moved into HoleArray after the last
                // step that can throw, so HoleArray never holds a half-scaled tray.
                std::vector<THoleData> holes = ComputeHoles(PosRec, kind, FSamplerType, tray_->StdHoles);
                // A round tray is drawn at 0.89 of its stated size, so the fit is worked out from
                // that drawn size.
                const double k = kind == TrayShapeKind::Circle ? 0.89 : 1.0;
                fit = TrayFitScale(holes, RndChecked(PosRec[0].XCoord * k), RndChecked(PosRec[0].YCoord * k),
                                   seenW, seenH);
                ScaleHoles(holes, fit);
                HoleArray = std::move(holes);
            } catch (...) {
                geometryError = std::current_exception();
            }
        }
        {
            // The block ends this painter before DrawPot opens its own on the same image; a QImage
            // takes one active painter at a time.
            QPainter p(&img);
            p.fillRect(img.rect(), pic::Silver);
            // Entry 0 holds the tray's size, not a pot. With XCoord 200 and a fit of 0.5, Xt is
            // 100 and a round tray is drawn 89 wide. A fit of 1 or more leaves the size unchanged.
            const int Xt = fit < 1.0 ? RndChecked(PosRec[0].XCoord * fit) : PosRec[0].XCoord;
            const int Yt = fit < 1.0 ? RndChecked(PosRec[0].YCoord * fit) : PosRec[0].YCoord;
            if (kind == TrayShapeKind::Circle) {
                const int w = RndChecked(Xt * 0.89), h = RndChecked(Yt * 0.89);
                // the marker line from the image corner to the centre; the disc
                // then covers all but its stretch outside the rim, pointing at position 1
                p.setPen(QPen(pic::Red, 2));
                p.drawLine(w, 0, w / 2, h / 2);
                penWidth_ = 1;
                brush_ = pic::Teal;
                p.setPen(QPen(pic::Black, 1));
                p.setBrush(pic::Teal);
                p.drawEllipse(QRect(0, 0, w - 1, h - 1));
            } else if (kind == TrayShapeKind::Rectangle) {
                brush_ = pic::Teal;
                p.setPen(QPen(pic::Black, penWidth_));
                p.setBrush(pic::Teal);
                // The limit keeps the right and bottom edges in sight when no fit could be found:
                // an Xt of 300 with seenW 157 gives a rectangle 156 wide, whose edge lies on
                // column 156, the last one seen.
                p.drawRect(QRect(0, 0, std::min(Xt, seenW) - 1, std::min(Yt, seenH) - 1));
            }
        }
        // The silver fill reaches the bottom left corner outside the disc, so that colour becomes
        // the transparent one. A rectangle covers its corner with the tray itself and must stay
        // opaque.
        if (kind == TrayShapeKind::Circle)
            TrayImage->setTransparent(true);
        else if (kind == TrayShapeKind::Rectangle)
            TrayImage->setTransparent(false);
        TrayImage->update();
        // Thrown on only after the picture is complete and marked for repainting. The pots, the
        // position label and the wash label are skipped in that case.
        if (geometryError)
            std::rethrow_exception(geometryError);
        if (kind != TrayShapeKind::Other) {
            // Starts at 1 because entry 0 belongs to the tray's size.
            for (size_t i = 1; i < HoleArray.size(); ++i)
                DrawPot(HoleArray[i].X, HoleArray[i].Y, HoleArray[i].Radius, potNotSampled);
        }
    }
    ShowPosition(1);
    if (kind == TrayShapeKind::Rectangle) {
        DrawWash(potNotSampled);
        const WashPlace w = WashPlaceOf(FSamplerType);
        // The letter replaces the stored wash word itself, so it stays in use until SetLanguage
        // sets another.
        if (w.ownLabel)
            autoSampConst2 = QStringLiteral("W");
        LabelWash->setText(autoSampConst2);
        // adjustSize fits the width to the text but also changes the height, which is put back to
        // 13.
        LabelWash->adjustSize();
        LabelWash->resize(LabelWash->width(), 13);
        if (w.present)
            LabelWash->move(w.LabelLeft, w.LabelTop);
    } else {
        LabelWash->setText(QString());
    }
}

void TAutoSampler::GoToPot(int Value) {
    // check before anything changes: a number beyond the list used to be
    // stored as the active position and only then fail
    if (Value < 0 || size_t(Value) >= HoleArray.size())
        throw std::out_of_range("Range check error");
    // The pot takes the colour of the current FPotStatus, so the status must be set before the
    // call. The pot visited before keeps the colour it was last drawn in.
    FActivePot = Value;
    const THoleData& h = HoleArray[size_t(Value)];
    DrawPot(h.X, h.Y, h.Radius, FPotStatus);
    ShowPosition(Value);
}

void TAutoSampler::GoToWash() {
    // The active pot and the position label do not change when the probe goes to the wash.
    if (shape() == TrayShapeKind::Rectangle)
        DrawWash(potWash);
}

void TAutoSampler::LowerProbe() {
    FProbeStatus = prLowered;
    // The pipe's top stays at 202, so its lower end moves from 218 to 248, further down over the
    // pot picture that starts at 210.
    ProbePipeVertical->resize(ProbePipeVertical->width(), 46);
}

void TAutoSampler::RaiseProbe() {
    FProbeStatus = prRaised;
    ProbePipeVertical->resize(ProbePipeVertical->width(), 16);
}

void TAutoSampler::ClearTray() {
    // HoleArray and the active pot keep their values here; what is cleared is the picture, the
    // texts and the control button.
    TrayImage->setTransparent(false);
    TrayImage->picture().fill(pic::Silver);
    TrayImage->update();
    LabelPositionCircle->setText(QString());
    LabelWash->setText(QString());
    FViewControlBtn = false;
    btnViewControl->hide();
}

void TAutoSampler::SetLanguage(const QString& btnHint, const QString& washLbl, const QString& posLbl1,
                               const QString& posLbl2) {
    btnViewControl->setToolTip(btnHint);
    // For st46460 the wash word in use stays, while the position words are still replaced.
    if (FSamplerType != st46460)
        autoSampConst2 = washLbl;
    autoSampConst3 = posLbl1;
    autoSampConst4 = posLbl2;
    // the number is everything after the label's last blank
    const QString current = LabelPositionCircle->text().left(255);
    // The last blank is used because the word may contain blanks itself: "Pot no 12" gives "12". A
    // text without a blank is taken whole, and an empty label, as after ClearTray, stays empty.
    const int blank = current.lastIndexOf(QLatin1Char(' '));
    const QString number = blank < 0 ? current : current.mid(blank + 1);
    switch (shape()) {
    case TrayShapeKind::Rectangle:
        LabelWash->setText(autoSampConst2);
        LabelWash->adjustSize();
        LabelWash->resize(LabelWash->width(), 13);
        if (!current.isEmpty())
            LabelPositionCircle->setText(autoSampConst4 + QLatin1Char(' ') + number);
        break;
    case TrayShapeKind::Circle:
        LabelWash->setText(QString());
        if (!current.isEmpty())
            LabelPositionCircle->setText(autoSampConst3 + QLatin1Char(' ') + number);
        break;
    case TrayShapeKind::Other: break;
    }
}

void TAutoSampler::SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4) {
    // The tav:: is needed: inside the class the member SetRacks hides the free function of that
    // name. The array's length, five here and nine in the other overload, tells the free function
    // how many racks there are.
    tav::SetRacks(tray_->PosRec, tray_->StdHoles, FSamplerType, std::array<int, 5>{rack0, rack1, rack2, rack3, rack4});
}

void TAutoSampler::SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4, int rack5, int rack6, int rack7,
                            int rack8) {
    tav::SetRacks(tray_->PosRec, tray_->StdHoles, FSamplerType,
                  std::array<int, 9>{rack0, rack1, rack2, rack3, rack4, rack5, rack6, rack7, rack8});
}

} // namespace tav
