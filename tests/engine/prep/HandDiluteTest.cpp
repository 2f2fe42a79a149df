// The sampler control form's Dilute in the record of the positions the
// preparations and the run keep: asked about as a preparation asks, written
// down before the dispense and after it.
#include "instruments/sampler/SamplerFixture.h"

#include "engine/prep/PotRecord.h"
#include "engine/prep/RunPots.h"
#include "instruments/samplercontrol/ASamplerControl.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace tav::test {
namespace {

using C = TASamplerControl;

// The 46.440 with its dilutor: sample drawn at position 2, the next empty pot 3.
class HandDilute : public SamplerFixture {
protected:
    void SetUp() override {
        Make(st46440);
        QStringList pos{"155"};
        for (int p = 1; p <= 10; ++p)
            pos << QStringLiteral("%1,%1").arg(p * 10);
        s->SetASamplerPos(pos);
        s->Dilutor().SetUseDilutor(true);
        s->Dilutor().SetDilutorType(dtAim1310B);
        s->SetSyringeSize("5 ml");
        s->SetSampleVolume(1);
        s->SetDiluentVolume(10);
        s->Dilutor().SetdilDelay(0);
        s->Dilutor().SetPrimingPos("1");
        SamplerTestPeer::SetFirstEmptyPot(*s, 3);
        SamplerTestPeer::SetLastEmptyPot(*s, 10);
        s->Dilutor().nextEmptyPotRef() = 3;
        path = dir.path() + QStringLiteral("/Dilutor1.pos");
    }
    void TearDown() override {
        form.reset();
        SamplerFixture::TearDown();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<C> form;
};

PrepStep standardAt(int pot) {
    return PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = pot, .cells = {QString::number(pot), "1", "Cal", "20"}};
}

// Dilute fills the dilutor's next empty pot (3) only where the record knows it
// empty or the user emptied it at a question (No by default); the pot is in the
// file before anything goes in, whole after, as it was when nothing went in.
TEST_F(HandDilute, TheRecordKnowsWhatTheFormDiluted) {
    enum class Fault { None, LineLostAtDispense, RefusedBeforeThePot, RecordBlocked };
    const struct Case {
        const char* what;
        std::function<void(const QString& path)> before;
        MsgResult answer; // to a question, if one is asked
        QStringList asked; // parts of the one question ({} none asked)
        Fault fault;
        bool dispensed;   // the sample went into pot 3
        const char* after; // pot 3 in the record: "whole", "part", "empty", "the standard"
    } cases[] = {
        {"the record knows the pot empty", [](const QString& p) { TPotRecord(p).AllEmptied(); }, MsgResult::No, {},
         Fault::None, true, "whole"},
        {"a standard in the pot, No",
         [](const QString& p) {
             TPotRecord r(p);
             r.AllEmptied();
             r.Filled(standardAt(3));
         },
         MsgResult::No, {"Position 3 holds the standard \"20\".", "answer Yes to fill it"}, Fault::None, false,
         "the standard"},
        {"a standard in the pot, Yes",
         [](const QString& p) {
             TPotRecord r(p);
             r.AllEmptied();
             r.Filled(standardAt(3));
         },
         MsgResult::Yes, {"Position 3 holds the standard \"20\"."}, Fault::None, true, "whole"},
        {"no record in this data folder, No", [](const QString&) {}, MsgResult::No,
         {"Position 3 may hold liquid", "there is no record of what the dilutor put"}, Fault::None, false, "unknown"},
        {"no record in this data folder, Yes", [](const QString&) {}, MsgResult::Yes,
         {"Position 3 may hold liquid"}, Fault::None, true, "whole"},
        {"the line lost while the sample goes into the pot",
         [](const QString& p) { TPotRecord(p).AllEmptied(); }, MsgResult::No, {}, Fault::LineLostAtDispense, true,
         "part"},
        {"the record cannot be written", [](const QString& p) { TPotRecord(p).AllEmptied(); }, MsgResult::No, {},
         Fault::RecordBlocked, false, "empty"},
        {"the dilutor refuses before it reaches the pot",
         [](const QString& p) { TPotRecord(p).AllEmptied(); }, MsgResult::No, {}, Fault::RefusedBeforeThePot, false,
         "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        c.before(path);
        TPotRecord record(path);
        record.Load();
        QList<int> emptied;
        THandPots pots(record, [&](int pot) { emptied << pot; });
        form = std::make_unique<C>(*s);
        form->setPots(&pots);
        ASSERT_TRUE(form->open());
        ASSERT_TRUE(port()->open());
        s->Dilutor().nextEmptyPotRef() = 3;
        s->MoveOnly(2);
        Settle();
        call->clearCommands();
        dialogs.shown.clear();
        dialogs.answers.clear();
        dialogs.answers.enqueue(c.answer);
        const qint64 inPotBefore = call->dispensedAt().value("move_xy(30,30)");
        if (c.fault == Fault::RefusedBeforeThePot)
            call->setFault("syringe_aspirate", sim::Fault::Error, 1);
        // At the instant the sample goes into the pot, the file already names
        // it as holding part of it: a program killed then knows it at its next start.
        QStringList atDispense;
        bool gone = false;
        auto conn = QObject::connect(link.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
            if (!bytes.startsWith("syringe_dispense(2000,"))
                return;
            TPotRecord now(path);
            now.Load();
            atDispense << QStringLiteral("%1").arg(now.Holds(3) && !now.Pots().value(3).whole ? "part" : "not known");
            if (c.fault == Fault::LineLostAtDispense && !gone) {
                gone = true;
                port()->peerGone(QString());
            }
        });
        // The record may not be written: no file may grow (as on a full disk).
        struct rlimit was {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        if (c.fault == Fault::RecordBlocked) {
            struct rlimit full = was;
            full.rlim_cur = 0;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        }
        EXPECT_TRUE(form->press(C::bDilute, form->initialValues()));
        Settle();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
        ::signal(SIGXFSZ, oldSignal);
        if (c.fault == Fault::RecordBlocked) {
            EXPECT_TRUE(Sent().filter("syringe_").filter(QRegularExpression("aspirate|dispense")).isEmpty())
                << Sent().join("|").toStdString();
            EXPECT_TRUE(Messages().value(0).startsWith("The record of the dilutor's positions cannot be written ("))
                << Messages().join("|").toStdString();
        }
        QObject::disconnect(conn);
        EXPECT_EQ(atDispense, c.dispensed ? QStringList{"part"} : QStringList{});
        if (c.fault == Fault::None)
            EXPECT_EQ(call->dispensedAt().value("move_xy(30,30)") > inPotBefore, c.dispensed) << Sent().join("|").toStdString();
        QStringList questions;
        for (const auto& b : dialogs.shown)
            if (b.buttons.contains(MsgResult::Yes)) {
                questions << b.text;
                EXPECT_EQ(b.defaultButton, MsgResult::No); // Enter empties nothing
            }
        if (c.asked.isEmpty()) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join("|").toStdString();
        } else {
            ASSERT_EQ(questions.size(), 1) << questions.join("|").toStdString();
            for (const QString& part : c.asked)
                EXPECT_TRUE(questions[0].contains(part)) << questions[0].toStdString();
        }
        EXPECT_EQ(emptied, c.answer == MsgResult::Yes && !c.asked.isEmpty() ? QList<int>{3} : QList<int>{});
        // What the next start reads.
        TPotRecord next(path);
        next.Load();
        const QString after = next.Holds(3) ? (next.Pots().value(3).step.cells.value(2) == "Cal"
                                                   ? QStringLiteral("the standard")
                                                   : next.Pots().value(3).whole ? QStringLiteral("whole")
                                                                                : QStringLiteral("part"))
                                            : next.Unknown(3) ? QStringLiteral("unknown")
                                                              : QStringLiteral("empty");
        EXPECT_EQ(after, c.after);
        if (next.Holds(3) && next.Pots().value(3).step.cells.value(2) != "Cal")
            EXPECT_TRUE(next.Describe(3).contains("position 2")) << next.Describe(3).toStdString();
        EXPECT_FALSE(s->Running()) << "the form's dilution leaves the run flag as it found it";
        form.reset();
    }
}

// The sample drawn where the dilutor's next empty pot stands: Dilute fills the
// pot after it, never the one it draws from; at the range's last pot nothing is
// diluted, and the user reads why.
TEST_F(HandDilute, NeverIntoThePotItDrawsFrom) {
    const struct Case {
        const char* what;
        int at; // the sampler's position and the next empty pot
        const char* into; // where the sample went ("" nowhere)
    } cases[] = {
        {"the next pot is the sample's", 3, "move_xy(40,40)"},
        {"the next pot is the sample's and the range's last", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        TPotRecord(path).AllEmptied();
        TPotRecord record(path);
        record.Load();
        THandPots pots(record);
        form = std::make_unique<C>(*s);
        form->setPots(&pots);
        ASSERT_TRUE(form->open());
        ASSERT_TRUE(port()->open());
        s->Dilutor().nextEmptyPotRef() = c.at;
        s->MoveOnly(c.at);
        Settle();
        const QByteArray own = QStringLiteral("move_xy(%1,%1)").arg(c.at * 10).toLatin1();
        const qint64 ownBefore = call->dispensedAt().value(own);
        const qint64 intoBefore = call->dispensedAt().value(c.into);
        call->clearCommands();
        dialogs.shown.clear();
        EXPECT_TRUE(form->press(C::bDilute, form->initialValues()));
        Settle();
        EXPECT_EQ(call->dispensedAt().value(own), ownBefore) << Sent().join("|").toStdString();
        TPotRecord next(path);
        next.Load();
        EXPECT_FALSE(next.Holds(c.at));
        if (*c.into) {
            EXPECT_GT(call->dispensedAt().value(c.into), intoBefore) << Sent().join("|").toStdString();
            EXPECT_TRUE(next.Holds(c.at + 1) && next.Pots().value(c.at + 1).whole);
            EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
        } else {
            EXPECT_TRUE(Sent().filter("syringe_").filter(QRegularExpression("aspirate|dispense")).isEmpty())
                << Sent().join("|").toStdString();
            EXPECT_EQ(Messages(), QStringList{"The dilutor's next empty pot is position 10, where the sample is drawn "
                                              "from, and the tube range has no pot after it: nothing is diluted."});
        }
        form.reset();
    }
}

} // namespace
} // namespace tav::test
