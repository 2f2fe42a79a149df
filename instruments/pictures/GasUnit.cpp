/*
 * Shows the gas unit as a background picture with two gold-trap child widgets, argon lines and a
 * blocking cross over it. setCommand looks the command up in the command table, changes the trap,
 * argon, cross or valve state it names, then lets choosePicture step on from the new command, the
 * previous one and the picture on show. Since each step builds on the last, commands must arrive
 * in the order sent.
 */
#include "instruments/pictures/GasUnit.h"

#include "instruments/pictures/GasUnitTransitions.h"
#include "instruments/pictures/PictureLibrary.h"

#include <QPainter>

namespace tav {

namespace {

// The command the unit starts from (sample valve closed).
const QString G3L = QStringLiteral("!G3L");

QString pictureSet(TGasUnitType t) {
    switch (t) {
    case gutNatural: return QStringLiteral("NATGAS");
    case gutFlipFlop: return QStringLiteral("FLIPFLOP");
    case gutStack: break;
    }
    // loadBitmapResource upper-cases names, so "GasUnit2" finds the GASUNIT2 picture.
    return QStringLiteral("GasUnit");
}

} // namespace

TGasUnit::TGasUnit(QWidget* parent)
    : QWidget(parent), FCommand(G3L), FLastCommand(G3L), GoldTrap1(new TGoldTrap(this)),
      GoldTrap2(new TGoldTrap(this)) {
    setFixedSize(170, 225);
    loadPicture(0);
    placeTraps();
}

void TGasUnit::loadPicture(int n) {
    LastBitmap = loadBitmapResource(pictureSet(FType) + QString::number(n));
    BitmapNo = n;
}

void TGasUnit::placeTraps() {
    switch (FType) {
    case gutStack: GoldTrap1->move(43, 148); GoldTrap2->move(112, 148); break;
    case gutNatural: GoldTrap1->move(17, 148); GoldTrap2->move(76, 148); break;
    case gutFlipFlop: GoldTrap1->move(12, 127); GoldTrap2->move(76, 127); break;
    }
}

void TGasUnit::setUnitType(TGasUnitType t) {
    // Stored first, because ResetPicture reads FType to load picture 0 of the right set.
    FType = t;
    ResetPicture();
    placeTraps();
}

void TGasUnit::ResetPicture() {
    GoldTrap1->setStatus(gtsIdle);
    GoldTrap2->setStatus(gtsIdle);
    ArgonOn = true;
    BlockOn = false;
    loadPicture(0);
    // Both commands go back together, so the history agrees with picture 0 and the next command is
    // judged as following !G3L.
    FCommand = G3L;
    FLastCommand = G3L;
    repaint();
}

void TGasUnit::setCommand(const QString& c) {
    // A command without a row leaves FCommand equal to FLastCommand, so choosePicture returns at
    // once.
    if (const GasUnitCommand* row = GasUnitCommandOf(FType, c)) {
        switch (row->effect) {
        case GasUnitEffect::Trap1: GoldTrap1->setStatus(TGoldTrapStatus(row->value)); break;
        case GasUnitEffect::Trap2: GoldTrap2->setStatus(TGoldTrapStatus(row->value)); break;
        case GasUnitEffect::Argon: ArgonOn = row->value != 0; break;
        case GasUnitEffect::Block: BlockOn = row->value != 0; break;
        case GasUnitEffect::Command: FCommand = c; break;
        case GasUnitEffect::Reset: ResetPicture(); return;
        }
    }
    // The picture is chosen here rather than at the next paint, so a hidden
    // gas unit follows every command in order as well.
    choosePicture();
    repaint();
}

void TGasUnit::choosePicture() {
    if (FCommand == FLastCommand)
        return;
    int next = BitmapNo;
    switch (FType) {
    case gutStack: next = ChooseStackBitmap(FCommand, FLastCommand, BitmapNo); break;
    case gutNatural: next = ChooseNaturalBitmap(FCommand, FLastCommand, BitmapNo); break;
    case gutFlipFlop: next = ChooseFlipFlopBitmap(FCommand, FLastCommand, BitmapNo); break;
    }
    if (next != BitmapNo)
        loadPicture(next);
    // Moves on even when the picture stays, because the next lookup needs the true predecessor. On
    // the stack set from picture 0, !G3H gives 1, then !G4H gives 3, then !G3L gives 2.
    FLastCommand = FCommand;
}

int TGasUnit::ChooseStackBitmap(const QString& cmd, const QString& prev, int cur) {
    return NextGasUnitPicture(gutStack, cmd, prev, cur);
}

int TGasUnit::ChooseNaturalBitmap(const QString& cmd, const QString& prev, int cur) {
    return NextGasUnitPicture(gutNatural, cmd, prev, cur);
}

int TGasUnit::ChooseFlipFlopBitmap(const QString& cmd, const QString& prev, int cur) {
    int idle = 0;
    const int next = NextGasUnitPicture(gutFlipFlop, cmd, prev, cur, &idle);
    if (idle == 1)
        GoldTrap1->setStatus(gtsIdle);
    else if (idle == 2)
        GoldTrap2->setStatus(gtsIdle);
    return next;
}

void TGasUnit::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, LastBitmap);
    // argon lines: lime while argon flows, red while it is off
    const QColor from = ArgonOn ? pic::Red : pic::Lime;
    const QColor to = ArgonOn ? pic::Lime : pic::Red;
    // The pictures hold red argon lines. These calls turn them lime while argon flows; while it is
    // off the red already drawn stays. The two areas meet at row 76 without overlapping, as the
    // bottom edge is exclusive.
    drawRecoloured(p, LastBitmap, 124, 45, 146, 76, from, to);
    drawRecoloured(p, LastBitmap, 0, 76, 170, 225, from, to);
    if (BlockOn)
        p.drawImage(153, 88, loadBitmapResource(QStringLiteral("CROSS")));
}

} // namespace tav
