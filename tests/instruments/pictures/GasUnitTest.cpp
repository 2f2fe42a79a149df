/*
 * Feeds command strings to the gas unit picture and checks the picture number, the state of the
 * two gold traps, the argon colour and the blocking cross. The widget keeps its state between
 * commands, so an expected value depends on the unit type and on the commands given before it.
 * Some tests compare grabbed pixels with the bitmap resources, and the last one asks the command
 * table directly before trying a command on the widget. Setting TAV_DUMP_PICTURES also writes some
 * of the grabs to that directory.
 */
#include "instruments/pictures/GasUnit.h"
#include "instruments/pictures/GasUnitTransitions.h"
#include "instruments/pictures/PictureLibrary.h"

#include <QDir>
#include <gtest/gtest.h>
#include <vector>

using namespace tav;

namespace {

// Grabs and bitmaps are both brought to RGB32, because images of different formats do not compare
// as equal.
QImage shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A command and the picture number expected after it, given the steps before.
struct Step {
    const char* command;
    int picture;
};

struct Sequence {
    TGasUnitType type;
    std::vector<Step> steps;
};

} // namespace

TEST(GasUnit, StartsOnTheFirstStackPicture) {
    TGasUnit g;
    EXPECT_EQ(g.size(), QSize(170, 225));
    EXPECT_EQ(g.Command(), "!G3L");
    EXPECT_EQ(g.lastCommand(), "!G3L");
    EXPECT_EQ(g.bitmapNo(), 0);
    EXPECT_TRUE(g.argonOn());
    EXPECT_FALSE(g.blockOn());
    EXPECT_EQ(g.UnitType(), gutStack);
    EXPECT_EQ(g.goldTrap1()->pos(), QPoint(43, 148));
    EXPECT_EQ(g.goldTrap2()->pos(), QPoint(112, 148));
    EXPECT_EQ(g.goldTrap1()->Status(), gtsIdle);
}

TEST(GasUnit, PictureTransitionsOfEachUnitType) {
    // On the stack the number adds 1 while valve 3 is high and 2 while valve 4 is high: "!G3H"
    // gives 1, "!G4H" then 3, "!G3L" then 2. "!G18" and "!G6H" leave the picture alone there, and
    // "!G40" returns it to 0.
    const std::vector<Sequence> cases = {
        {gutStack, {{"!G3H", 1}, {"!G3H", 1}, {"!G4H", 3}, {"!G3L", 2}, {"!G3H", 3}, {"!G4L", 1},
                    {"!G4H", 3}, {"!G4L", 1}, {"!G3L", 0}, {"!G18", 0}, {"!G6H", 0}, {"!G4H", 2},
                    {"!G40", 0}}},
        {gutNatural, {{"!G6H", 4}, {"!G3H", 5}, {"!G6L", 1}, {"!G4H", 3}, {"!G6H", 3}, {"!G3L", 4},
                      {"!G3H", 5}, {"!G3L", 4}, {"!G6L", 0}, {"!G4L", 0}, {"!G6H", 4}, {"!G6L", 0},
                      {"!G3H", 1}, {"!G40", 0}}},
        {gutFlipFlop, {{"!G18", 3}, {"!G6H", 1}, {"!G6L", 3}, {"!G00", 0}, {"!G6H", 2}, {"!G40", 2},
                       {"!G6L", 0}, {"!G58", 1}, {"!G6L", 3}, {"!G6H", 1}, {"!G3H", 1}, {"!G40", 2}}},
    };
    for (const Sequence& s : cases) {
        TGasUnit g;
        // A fresh widget per type, with the type set before the first command, since the same
        // command can lead to another picture: from picture 3, "!G3L" gives 2 on the stack but 4
        // on the natural-gas unit, where valve 6 was set high before.
        g.setUnitType(s.type);
        for (const Step& st : s.steps) {
            g.setCommand(st.command);
            EXPECT_EQ(g.bitmapNo(), st.picture) << "type " << s.type << " after " << st.command;
        }
    }
}

TEST(GasUnit, ResetCommandsReturnToTheStart) {
    TGasUnit g;
    g.setCommand("!G3H");
    g.setCommand("!G4H");
    // With the picture at 3, this and the next two commands turn the argon off, block the unit and
    // heat trap 1, so the reset has something to undo in each part.
    g.setCommand("!G2H");
    g.setCommand("!G6L");
    g.setCommand("!G0H");
    g.setCommand("!G40");
    EXPECT_EQ(g.bitmapNo(), 0);
    EXPECT_EQ(g.Command(), "!G3L");
    EXPECT_EQ(g.lastCommand(), "!G3L");
    EXPECT_TRUE(g.argonOn());
    EXPECT_FALSE(g.blockOn());
    EXPECT_EQ(g.goldTrap1()->Status(), gtsIdle);

    // on the flip-flop "!G40" is a picture command, not a reset
    TGasUnit f;
    f.setUnitType(gutFlipFlop);
    // The argon is turned off first: it must still be off after "!G40", which shows that no reset
    // took place.
    f.setCommand("!G2H");
    f.setCommand("!G40");
    EXPECT_EQ(f.bitmapNo(), 2);
    EXPECT_EQ(f.Command(), "!G40");
    EXPECT_FALSE(f.argonOn());
}

TEST(GasUnit, TrapCommandsAndFlipFlopIdling) {
    struct C { const char* cmd; TGoldTrapStatus t1, t2; };
    // Commands 0 and 5 heat and cool trap 1, and 7 and 1 do the same for trap 2. H goes straight
    // from heating to cooling, and L idles the trap whichever of the two it was doing: "!G0L" ends
    // the cooling that "!G5H" began.
    const C steps[] = {{"!G0H", gtsHeat, gtsIdle}, {"!G7H", gtsHeat, gtsHeat}, {"!G5H", gtsCool, gtsHeat},
                       {"!G1H", gtsCool, gtsCool}, {"!G0L", gtsIdle, gtsCool}, {"!G7L", gtsIdle, gtsIdle},
                       {"!G5H", gtsCool, gtsIdle}, {"!G5L", gtsIdle, gtsIdle}, {"!G1H", gtsIdle, gtsCool},
                       {"!G1L", gtsIdle, gtsIdle}};
    TGasUnit g;
    for (const C& c : steps) {
        g.setCommand(c.cmd);
        EXPECT_EQ(g.goldTrap1()->Status(), c.t1) << c.cmd;
        EXPECT_EQ(g.goldTrap2()->Status(), c.t2) << c.cmd;
    }
    TGasUnit f;
    f.setUnitType(gutFlipFlop);
    f.setCommand("!G0H");
    f.setCommand("!G7H");
    f.setCommand("!G18"); // idles trap 1 even while it heats
    EXPECT_EQ(f.goldTrap1()->Status(), gtsIdle);
    EXPECT_EQ(f.goldTrap2()->Status(), gtsHeat);
    // The counterpart of "!G18": it idles trap 2 although that trap is heating.
    f.setCommand("!G00");
    EXPECT_EQ(f.goldTrap2()->Status(), gtsIdle);
}

TEST(GasUnit, TrapPlacesFollowTheUnitType) {
    struct C { TGasUnitType t; QPoint a, b; };
    // The stack comes last because a new widget starts as one; here its places have to be restored
    // after the flip-flop's.
    const C cases[] = {{gutNatural, {17, 148}, {76, 148}}, {gutFlipFlop, {12, 127}, {76, 127}},
                       {gutStack, {43, 148}, {112, 148}}};
    TGasUnit g;
    for (const C& c : cases) {
        g.setUnitType(c.t);
        EXPECT_EQ(g.goldTrap1()->pos(), c.a) << c.t;
        EXPECT_EQ(g.goldTrap2()->pos(), c.b) << c.t;
        EXPECT_EQ(g.bitmapNo(), 0);
    }
    g.setUnitType(static_cast<TGasUnitType>(9)); // unknown: traps stay
    EXPECT_EQ(g.goldTrap1()->pos(), QPoint(43, 148));
}

TEST(GasUnit, ArgonLinesAndBlockingCrossAreDrawn) {
    TGasUnit g;
    // argon lines are pure red in the bitmap: lime while argon flows
    const QPoint inB(134, 50), inA(134, 100), below(100, 201);
    QImage img = shot(g);
    EXPECT_EQ(img.pixelColor(inB), pic::Lime);
    EXPECT_EQ(img.pixelColor(inA), pic::Lime);
    EXPECT_EQ(img.pixelColor(below), pic::Lime);
    // outside the two rectangles the bitmap shows as it is
    const QImage bmp = loadBitmapResource("GasUnit0").convertToFormat(QImage::Format_RGB32);
    // This corner holds neither argon lines nor the cross, so it must match the resource exactly.
    EXPECT_EQ(img.copy(0, 0, 124, 76), bmp.copy(0, 0, 124, 76));

    g.setCommand("!G2H");
    img = shot(g);
    EXPECT_EQ(img.pixelColor(inB), pic::Red);
    EXPECT_EQ(img.pixelColor(inA), pic::Red);
    g.setCommand("!G2L");
    EXPECT_EQ(shot(g).pixelColor(inA), pic::Lime);

    const QImage cross = loadBitmapResource("CROSS").convertToFormat(QImage::Format_RGB32);
    // Checked before blocking too, so that the match further down can only come from the cross
    // being drawn.
    EXPECT_NE(shot(g).copy(153, 88, 17, 18), cross);
    // On the stack valve 6 does not choose a picture: low draws the cross over picture 0, and high
    // removes it.
    g.setCommand("!G6L");
    EXPECT_TRUE(g.blockOn());
    EXPECT_EQ(g.bitmapNo(), 0);
    EXPECT_EQ(shot(g).copy(153, 88, 17, 18), cross);
    if (!qEnvironmentVariableIsEmpty("TAV_DUMP_PICTURES")) {
        QDir().mkpath(qEnvironmentVariable("TAV_DUMP_PICTURES"));
        g.grab().save(qEnvironmentVariable("TAV_DUMP_PICTURES") + "/gasunit-blocked.png");
    }
    g.setCommand("!G6H");
    EXPECT_FALSE(g.blockOn());
    EXPECT_NE(shot(g).copy(153, 88, 17, 18), cross);

    // anything else changes nothing
    const QImage before = shot(g);
    g.setCommand("!H00");
    EXPECT_EQ(shot(g), before);
    // Command() still holds the starting value although argon and block commands were given above:
    // those are not stored as the picture command, and neither is an unknown one.
    EXPECT_EQ(g.Command(), "!G3L");
}

TEST(GasUnit, ShowsTheChosenPicture) {
    TGasUnit g;
    g.setCommand("!G3H");
    g.setCommand("!G4H");
    const QImage bmp = loadBitmapResource("GasUnit3").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot(g).copy(0, 0, 124, 76), bmp.copy(0, 0, 124, 76));
    // Pictures 0 and 3 must differ in this corner, or the check above would also pass with the
    // wrong picture.
    EXPECT_NE(bmp.copy(0, 0, 124, 76),
              loadBitmapResource("GasUnit0").convertToFormat(QImage::Format_RGB32).copy(0, 0, 124, 76));
    if (!qEnvironmentVariableIsEmpty("TAV_DUMP_PICTURES")) {
        g.grab().save(qEnvironmentVariable("TAV_DUMP_PICTURES") + "/gasunit-3.png");
        g.setCommand("!G2H");
        g.setCommand("!G0H");
        g.setCommand("!G1H");
        g.grab().save(qEnvironmentVariable("TAV_DUMP_PICTURES") + "/gasunit-3-argonoff.png");
    }
}

// The same command means different things on the three units: the command
// table must pick each unit's own row before the row for any unit.
TEST(GasUnit, CommandsThatDependOnTheUnit) {
    using E = GasUnitEffect;
    struct C {
        TGasUnitType unit;
        const char* cmd;
        std::optional<E> effect; // none: the command changes nothing
        // The argument of the effect: 1 or 0 for block on or off, 0 for argon off, the new status
        // for a trap, and 0 where the effect needs none.
        int value;
    };
    const C cases[] = {
        {gutStack, "!G6L", E::Block, 1},      {gutStack, "!G6H", E::Block, 0},
        {gutNatural, "!G6L", E::Command, 0},  {gutFlipFlop, "!G6H", E::Command, 0},
        {gutStack, "!G40", E::Reset, 0},      {gutNatural, "!G40", E::Reset, 0},
        {gutFlipFlop, "!G40", E::Command, 0}, {gutFlipFlop, "!G18", E::Command, 0},
        {gutStack, "!G18", std::nullopt, 0},  {gutNatural, "!G00", std::nullopt, 0},
        {gutNatural, "!G3H", E::Command, 0},  {gutFlipFlop, "!G5H", E::Trap1, gtsCool},
        {gutStack, "!G2H", E::Argon, 0},      {gutStack, "!H00", std::nullopt, 0},
    };
    for (const C& c : cases) {
        const GasUnitCommand* row = GasUnitCommandOf(c.unit, QString::fromLatin1(c.cmd));
        // The lookup gives null for a command the unit does not know. The ASSERT also guards the
        // lines below, which read *c.effect only when a row was found and so an effect is
        // expected.
        ASSERT_EQ(row != nullptr, c.effect.has_value()) << c.unit << " " << c.cmd;
        if (row) {
            EXPECT_EQ(row->effect, *c.effect) << c.unit << " " << c.cmd;
            EXPECT_EQ(row->value, c.value) << c.unit << " " << c.cmd;
        }
    }
    // Seen on the widget: the natural-gas unit takes valve 6 as a picture switch, never the cross.
    TGasUnit g;
    g.setUnitType(gutNatural);
    g.setCommand("!G6H");
    EXPECT_FALSE(g.blockOn());
    EXPECT_EQ(g.Command(), "!G6H");
    EXPECT_EQ(g.bitmapNo(), 4);
    if (qEnvironmentVariableIsSet("TAV_DUMP_PICTURES"))
        g.grab().save(qEnvironmentVariable("TAV_DUMP_PICTURES") + "/gasunit-natural-bypass.png");
}
