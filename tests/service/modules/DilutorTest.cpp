/*
 * Checks the dilutor window against a simulated dilutor by pressing its buttons and comparing two
 * records: the strokes the program logged with their waiting times, and the commands the simulator
 * received, valves included. Volumes turn into steps by the syringe size, 10000 for a full stroke,
 * and go out on the wire at 0.6 of that. Changed settings take effect for a run after the Set
 * button.
 */
#include "ModuleFixture.h"
#include "service/modules/MDImleDilutor.h"
#include "sim/modules/DilutorSim.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>
#include <memory>

namespace {

using namespace tav;
using namespace tav::svc;
using namespace modtest;

struct DilRig {
    DilRig() {
        port = new FakeSerialPort;
        link = std::make_unique<sim::FakeLink>(*port);
        sim = std::make_unique<sim::DilutorSim>(*link);
        frm = new TfrmA400D170Dilutor(nullptr, port);
        // The rig deletes the form itself, so closing it must not delete it as well.
        frm->setAttribute(Qt::WA_DeleteOnClose, false);
        port->open();
    }
    // The destructor body runs before the members are destroyed, so the form goes while the
    // simulator and link still exist.
    ~DilRig() { delete frm; }
    FakeSerialPort* port;
    std::unique_ptr<sim::FakeLink> link;
    std::unique_ptr<sim::DilutorSim> sim;
    TfrmA400D170Dilutor* frm;
};

class Dilutor : public ModuleLine {};

// "A1000" -> "/1V300A600R" at speed 50.
QStringList wire(const QStringList& moves) {
    QStringList out;
    for (const QString& m : moves)
        out << QStringLiteral("/1V300%1%2R").arg(m.at(0)).arg(std::lround(m.mid(1).toInt() * 0.6));
    return out;
}

QStringList sent(const TA400D170Dilutor& d) {
    QStringList out;
    for (const auto& m : d.Moves)
        out << m.command;
    return out;
}

TEST_F(Dilutor, DilutionPerSyringeSize) {
    struct Case {
        const char* size;
        QStringList moves;
    };
    // With 1 ml of sample, 2 ml of flush and 10 ml in total, 9 ml of diluent are due. On the 10 ml
    // syringe that is 9000 steps: a full stroke gives 2000 to flush and 8000 to the sample, and
    // the next takes 3000 for the last 1000. On the 5 ml syringe 18000 steps need three strokes of
    // 6000 net. The strokes of 5000 and the final 4000 are the same for every size.
    const QList<Case> cases = {
        {"5 ml", {"A2000", "D2000", "A5000", "D5000", "A10000", "D4000", "D6000", "A10000", "D4000", "D6000", "A10000", "D4000",
                  "D6000", "A4000", "D4000"}},
        {"10 ml", {"A1000", "D1000", "A5000", "D5000", "A10000", "D2000", "D8000", "A3000", "D2000", "D1000", "A4000", "D4000"}},
        {"25 ml", {"A400", "D400", "A5000", "D5000", "A4400", "D800", "D3600", "A4000", "D4000"}},
        {"50 ml", {"A200", "D200", "A5000", "D5000", "A2200", "D400", "D1800", "A4000", "D4000"}},
    };
    for (const Case& c : cases) {
        DilRig rig;
        rig.frm->cbSyringe->setCurrentText(c.size);
        rig.frm->btnSet->click();
        rig.frm->btnDilute->click();
        EXPECT_TRUE(dialogs.texts().isEmpty()) << c.size << dialogs.texts().join("|").toStdString();
        EXPECT_EQ(sent(*rig.frm->Dilutor), wire(c.moves)) << c.size;
        // Each move waits its computed time, at least 72 ticks.
        const int value = SyringeStepsFor(c.size);
        for (const auto& m : rig.frm->Dilutor->Moves) {
            // Works back from the wire to steps: in "/1V300A1200R" the text after the letter, less
            // the R, is 1200, and 1200 / 0.6 = 2000.
            const int steps = int(std::lround(m.command.mid(m.command.indexOf(m.command.contains('A') ? 'A' : 'D') + 1).chopped(1).toInt() / 0.6));
            EXPECT_EQ(m.ticks, qMax(72, MoveTimeout(steps, value, 50))) << m.command.toStdString();
        }
        EXPECT_EQ(rig.sim->moves().last(), "/1BR") << c.size;
        EXPECT_EQ(rig.sim->moves().first(), "/1IR") << c.size;
    }
}

TEST_F(Dilutor, WaitsOnTheWire) {
    DilRig rig;
    // 1.5 ml by hand on the 10 ml syringe: 54 ticks computed, 72 waited.
    rig.frm->seSample->setValue(1.5);
    rig.frm->btnAspirate->click();
    ASSERT_EQ(rig.frm->Dilutor->Moves.size(), 1);
    EXPECT_EQ(rig.frm->Dilutor->Moves[0].command, "/1V300A900R");
    EXPECT_EQ(rig.frm->Dilutor->Moves[0].ticks, 72);
    EXPECT_EQ(rig.frm->Edit1->text(), "72");
    rig.frm->btnDispense->click();
    EXPECT_EQ(rig.frm->Dilutor->Moves[1].command, "/1V300D900R");
    // Dispensing the same volume brings the tracked contents back to zero.
    EXPECT_EQ(rig.frm->Dilutor->cp_VolumeVal, 0);
    // Priming the 50 ml syringe: a full stroke, 1170 ticks.
    rig.frm->cbSyringe->setCurrentText("50 ml");
    rig.frm->btnSet->click();
    rig.frm->Dilutor->Moves.clear();
    rig.frm->btnPrime->click();
    ASSERT_EQ(rig.frm->Dilutor->Moves.size(), 2);
    EXPECT_EQ(rig.frm->Dilutor->Moves[0].command, "/1V300A6000R");
    EXPECT_EQ(rig.frm->Dilutor->Moves[0].ticks, 1170);
    // Skips the four commands of the two hand moves; the rest belongs to priming, and the order
    // matters because the valve has to switch between filling and emptying.
    EXPECT_EQ(rig.sim->moves().mid(4), (QList<QByteArray>{"/1ZR", "/1ER", "/1V300A6000R", "/1IR", "/1V300D6000R", "/1BR"}));
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(Dilutor, FlushComesFromTheSyringeInUseAndTheRunEnds) {
    // Before any "Set": flush 2 ml on the 10 ml syringe is 2000 steps.
    {
        DilRig rig;
        rig.frm->Run(8);
        EXPECT_TRUE(sent(*rig.frm->Dilutor).contains("/1V300D1200R"));
    }
    // The 5 ml syringe with flush 5 ml would never end: refused, nothing moves.
    {
        DilRig rig;
        rig.frm->cbSyringe->setCurrentText("5 ml");
        // 5 ml is 10000 steps here, the whole stroke, so no diluent would ever reach the sample.
        // With 4 ml, tried below, each stroke still delivers 2000 steps.
        rig.frm->seFlush->setValue(5);
        rig.frm->btnSet->click();
        rig.frm->btnDilute->click();
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].startsWith(" Dilution Run Error"));
        EXPECT_TRUE(rig.sim->moves().isEmpty());
        dialogs.shown.clear();
        rig.frm->seFlush->setValue(4);
        rig.frm->btnSet->click();
        rig.frm->btnDilute->click();
        EXPECT_TRUE(dialogs.texts().isEmpty());
        EXPECT_EQ(rig.sim->moves().last(), "/1BR");
    }
    // Diluent scaled, then rounded: 10 - 1.5 ml is 8500 steps.
    {
        DilRig rig;
        rig.frm->seSample->setValue(1.5);
        rig.frm->btnSet->click();
        rig.frm->btnDilute->click();
        // The first full stroke delivers 8000 of the 8500 after its flush; the 500 left over go
        // out as 300.
        EXPECT_TRUE(sent(*rig.frm->Dilutor).contains("/1V300D300R")); // the last 500 steps
    }
}

TEST_F(Dilutor, HandMovesStopAfterAFailedValveAndVolumesAreChecked) {
    DilRig rig;
    // The lost valve command comes before the stroke, so no stroke may be logged: the plunger must
    // not move with the valve in an unknown position.
    rig.sim->failNext(sim::DilutorSim::Fault::Dropped, "/1IR");
    rig.frm->btnAspirate->click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Dilutor Error: Aspirate"));
    EXPECT_TRUE(rig.frm->Dilutor->Moves.isEmpty());
    dialogs.shown.clear();
    rig.frm->cbSyringe->setCurrentText("5 ml");
    rig.frm->btnSet->click();
    // 10 ml would be 20000 steps, twice the full stroke.
    rig.frm->btnAspirateDiluent->click(); // 10 ml in a 5 ml syringe
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("larger than the syringe"));
    EXPECT_TRUE(rig.sim->moves().size() <= 1); // at most the failed valve from before
    dialogs.shown.clear();
    rig.sim->setSilent(true);
    rig.frm->btnReset->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Dilutor Error: Syringe Reset"});
}

TEST(DilutorLogic, SyringeTable) {
    EXPECT_EQ(SyringeStepsFor("5 ml"), 2000);
    EXPECT_EQ(SyringeStepsFor("10 ml"), 1000);
    EXPECT_EQ(SyringeStepsFor("25 ml"), 400);
    EXPECT_EQ(SyringeStepsFor("50 ml"), 200);
    // Each value is 10000 divided by the size in ml. A size that is not in the table gives 0,
    // which callers must not divide by.
    EXPECT_EQ(SyringeStepsFor("1 ml"), 10000);
    EXPECT_EQ(SyringeStepsFor("3 ml"), 0);
}

TEST_F(Dilutor, Screenshot) {
    DilRig rig;
    rig.frm->show();
    rig.frm->adjustSize();
    spinFor(20);
    EXPECT_TRUE(QFile::exists(saveShot(rig.frm, "dilutor")));
}

} // namespace
