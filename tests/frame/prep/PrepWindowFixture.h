#pragma once
// The window with a simulated 46.440 and its syringe dilutor, for the tests of
// the Auto Dilute Stds and Sample Prep buttons.
#include "frame/window/WindowFixture.h"

#include "analysis/sequence/SequenceFiles.h"
#include "engine/prep/SamplesPrep.h"
#include "frame/prep/AutoDiluteDialog.h"
#include "frame/prep/SamplePrepDialog.h"
#include "frame/prep/SlotPreparation.h"
#include "instruments/sampler/ASampler.h"
#include "platform/serial/ComPorts.h"
#include "review/report/PdfText.h"
#include "review/report/ReportForms.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/sampler/SamplerSim.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimer>

namespace tav::test {

// OK on a preparation dialog, with Cancel clicked from its run's event loop as soon
// as `when` holds (looked at every millisecond).
inline void OkCancelledWhen(TPrepDialog& d, const std::function<bool()>& when) {
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (when()) {
            poll.stop();
            d.btnCancel->click();
        }
    });
    poll.start();
    d.btnOk->click();
}

class PrepWindow : public WindowTest {
protected:
    PrepWindow()
        : timing_(2), ports_([](QObject* parent) { return static_cast<SerialPort*>(new FakeSerialPort(parent)); }) {}

    TfrmTavorine& build() {
        // A lab whose record of the positions is there: an empty tray it vouches for.
        if (vouchedTray_ && !QFile::exists(tmp.path() + "/Dilutor1.pos")) {
            EXPECT_TRUE(TPotRecord(tmp.path() + "/Dilutor1.pos").AllEmptied());
        }
        TfrmTavorine& w = show();
        TInstrumentSlot& s = w.Slot(1);
        s.Setup.MaxTrayPos = 60;
        TASampler& a = *s.ASampler;
        a.SetSamplerType(st46440);
        QStringList pos{"155"};
        for (int p = 1; p <= 60; ++p)
            pos << QStringLiteral("%1,%1").arg(p * 10);
        a.SetASamplerPos(pos);
        a.Dilutor().SetUseDilutor(true);
        a.Dilutor().SetDilutorType(dtAim1310B);
        a.SetSyringeSize("5 ml");
        a.SetExtraVolume(1);
        a.Dilutor().SetdilDelay(0);
        link_ = std::make_unique<sim::FakeLink>(*static_cast<FakeSerialPort*>(a.ComPort()));
        sim_ = new sim::CallSamplerSim(*link_, 440, link_.get());
        sim_->setMoveTicks(0);
        return w;
    }
    // The window with its dilutor primed and the standards the calibration
    // proposes each time Auto Dilute Stds opens.
    TfrmTavorine& primed(const QList<SequenceStandard>& standards) {
        TfrmTavorine& w = build();
        TASampler& a = *w.Slot(1).ASampler;
        a.Dilutor().SetPrimingPos("3");
        EXPECT_TRUE(a.PrimeDilutor("3"));
        w.EnableFileButtons(1);
        w.Slot(1).SeqContext.CalibrationStandards = [standards] { return standards; };
        return w;
    }
    void TearDown() override {
        polls_.clear(); // a dialog that never came is not waited for by the next test
        window.reset();
        link_.reset();
        WindowTest::TearDown();
    }

    // Runs f on the modal dialog of type D once it is shown (a loaded machine
    // may show it a few turns of the event loop later than the trigger).
    template <class D>
    void onDialog(std::function<void(D&)> f) {
        QTimer* poll = polls_.emplace_back(std::make_unique<QTimer>()).get();
        poll->setInterval(1);
        QObject::connect(poll, &QTimer::timeout, [poll, f] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!d)
                return;
            poll->stop();
            f(*d);
        });
        poll->start();
    }

    bool vouchedTray_ = true; // false: the data folder starts without a record of the positions
    ScopedTiming timing_;
    ScopedPortFactory ports_; // every port of the window a fake one
    std::unique_ptr<sim::FakeLink> link_;
    sim::CallSamplerSim* sim_ = nullptr;
    std::vector<std::unique_ptr<QTimer>> polls_;
};

// Syringe steps dispensed while the arm stood over pot (positions are x / 10).
inline qint64 DispensedAt(const QStringList& sent, int pot) {
    qint64 sum = 0;
    int at = 0;
    for (const QString& c : sent) {
        if (c.startsWith("move_xy("))
            at = c.mid(8, c.indexOf(',') - 8).toInt() / 10;
        else if (c.startsWith("syringe_dispense(") && at == pot)
            sum += c.mid(17, c.indexOf(',') - 17).toLongLong();
    }
    return sum;
}

// Standards 12..15 proposed by the calibration each time Auto Dilute Stds opens;
// the first run is cancelled once diluent goes into pot 14 and the dialog closed.
class PrepJourney : public PrepWindow {
protected:
    TfrmTavorine& start() {
        TfrmTavorine& w = primed({{"12", "1", 25}, {"13", "1", 40}, {"14", "1", 10}, {"15", "1", 20}});
        onDialog<TfrmAutoDilute>([this](TfrmAutoDilute& d) {
            OkCancelledWhen(d, [&] { return DispensedAt(sim_->commands(), 14) > 2000 + 5000; });
            d.btnClose->click();
        });
        w.Preparation(1).tbnAutoDiluteStds->trigger();
        EXPECT_EQ(dialogs.texts().size(), 1);
        dialogs.shown.clear();
        return w;
    }

    // Rows 1.. of the slot's sequence as far as they hold anything: Pos, Runs, Type, Name, ID.
    QList<QStringList> rows(TfrmTavorine& w) {
        const TStringTable& g = w.Sequences().Slot(1).Grid;
        QList<QStringList> out;
        for (int r = 1; r < g.RowCount() && !g.Rows(r).mid(1, 8).join("").isEmpty(); ++r)
            out << g.Rows(r).mid(1, 5);
        return out;
    }

    // Opens Auto Dilute Stds again: the pot marks of its four rows, a picture,
    // then OK with the answers given.
    QList<QColor> reopen(TfrmTavorine& w, const QString& shot, QList<MsgResult> answers, QStringList* tips = nullptr) {
        QList<QColor> shown;
        sim_->clearCommands();
        onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
            for (int r = 0; r < 4; ++r) {
                shown << d.AdvStringGrid1->item(r, 1)->background().color();
                if (tips)
                    *tips << d.AdvStringGrid1->item(r, 1)->toolTip();
            }
            d.resize(520, 420);
            d.grab().save(shotDir() + "/" + shot);
            for (MsgResult a : answers)
                dialogs.answers.enqueue(a);
            d.btnOk->click();
            if (d.isVisible())
                d.btnClose->click(); // a failure is shown, not waited for
        });
        w.Preparation(1).tbnAutoDiluteStds->trigger();
        return shown;
    }

    const QColor green{144, 238, 144}, yellow{255, 255, 0}, blue{173, 216, 230};
    const QStringList cal12{"12", "1", "Cal", "25", "New Cal"}, cal13{"13", "1", "Cal", "40", ""},
        cal14{"14", "1", "Cal", "10", ""}, cal15{"15", "1", "Cal", "20", ""};
};

} // namespace tav::test
