/*
 * Builds the window of a module with two gold traps, a block valve and an argon line on top of the
 * shared trap-module base. The constructor ties each control to a pair of output commands,
 * PollTick alternates two queries over the link, and OnFrame passes the decoded replies to the
 * eight input lights and, while there is one, to the chart. Command links the two: it holds the
 * query last polled, and OnFrame checks it before it touches the lights.
 */
#include "service/modules/MDIKeldermont.h"

#include "service/RadioGroup.h"
#include "service/TavorineInstCtrlPan.h"
#include "platform/serial/SerialTiming.h"
#include "service/modules/ModuleLink.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace tav::svc {

TKeldermontFrm::TKeldermontFrm(QWidget* parent, SerialPort* port) : TTrapModuleFrm(parent, port) {
    setWindowTitle(QStringLiteral("Keldermont II"));
    auto* top = new QGridLayout(this);
    AddModeGain(top, 0, rgMode, rgGain);
    rgBlockValve = new TRadioGroup(QStringLiteral("Block Valve"), this, 2);
    rgBlockValve->SetItems({"Close", "Open"});
    connect(rgBlockValve, &TRadioGroup::OnClick, this, [this](TRadioGroup* r) {
        const bool open = r->ItemIndex() == 1;
        // A command that fails puts the selection back to the other position; the false argument
        // keeps this correction from sending a command of its own.
        if (!SendAndWait(open ? "!G6H" : "!G6L", "G", 36))
            r->SetItemIndex(open ? 0 : 1, false);
    });
    // The argon line is driven the other way round from the other outputs.
    rgArgon = OffOn(QStringLiteral("Argon"), this, QStringLiteral("!G2H"), QStringLiteral("!G2L"));
    // The group pointers come in by reference, so that one lambda fills the members of both traps.
    // The heater also gets the trap's own timer.
    auto trap = [&](const QString& caption, TRadioGroup*& heat, QTimer& t, const QString& hOff, const QString& hOn,
                    TRadioGroup*& cool, const QString& cOff, const QString& cOn, TRadioGroup*& flush, const QString& fOff,
                    const QString& fOn) {
        auto* box = new QGroupBox(caption, this);
        auto* l = new QHBoxLayout(box);
        heat = Heater(QStringLiteral("Heat"), box, t, hOff, hOn);
        cool = OffOn(QStringLiteral("Cool"), box, cOff, cOn);
        flush = OffOn(QStringLiteral("Flush"), box, fOff, fOn);
        l->addWidget(heat);
        l->addWidget(cool);
        l->addWidget(flush);
        return box;
    };
    Trap1Timer.setInterval(int(SerialTiming::scaledMs(15000)));
    Trap2Timer.setInterval(int(SerialTiming::scaledMs(15000)));
    auto* t1 = trap("Gold Trap 1", rgTrap1Heat, Trap1Timer, "!G0L", "!G0H", rgTrap1Cool, "!G5L", "!G5H", rgTrap1Flush, "!G3L", "!G3H");
    auto* t2 = trap("Gold Trap 2", rgTrap2Heat, Trap2Timer, "!G7L", "!G7H", rgTrap2Cool, "!G1L", "!G1H", rgTrap2Flush, "!G4L", "!G4H");

    // The cast relies on the base having given grpSignal a grid layout.
    auto* sg = static_cast<QGridLayout*>(grpSignal->layout());
    // Eight inputs in one row under the gas lights.
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 8; ++i) {
        ast[i] = new TStatusLight(grpSignal);
        row->addWidget(ast[i]);
        row->addWidget(new QLabel(QString::number(i + 1), grpSignal));
    }
    sg->addLayout(row, 1, 0, 1, 6);
    CheckBox1 = new QCheckBox(QStringLiteral("Use Chart Recorder"), this);
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            if (!frmChart) {
                frmChart = new TfrmChart(this);
                frmChart->setWindowTitle(frmChart->windowTitle() + QStringLiteral(" - ") + windowTitle());
                // Unchecking the box raises toggled(false), so a chart closed from its own window
                // goes through the same clean-up as one switched off here.
                connect(frmChart, &TfrmChart::closedByUser, this, [this] {
                    CheckBox1->setChecked(false);
                });
            }
            frmChart->show();
        } else if (frmChart) {
            // The member is cleared first, so that OnFrame adds no more points and a new tick
            // builds a new chart. deleteLater is needed because this can run inside the chart's
            // own closedByUser signal.
            TfrmChart* c = frmChart;
            frmChart = nullptr;
            c->hide();
            c->deleteLater();
        }
    });

    top->addWidget(rgBlockValve, 1, 0);
    top->addWidget(rgArgon, 1, 1);
    top->addWidget(t1, 2, 0, 1, 2);
    top->addWidget(t2, 3, 0, 1, 2);
    top->addWidget(grpSignal, 0, 2, 2, 1, Qt::AlignTop);
    top->addWidget(CheckBox1, 2, 2, Qt::AlignTop);
}

bool TKeldermontFrm::ResetInstrument() {
    // Both results are stored before they are combined: && between the calls themselves would skip
    // "!G00" after a failed "!Z00".
    const bool v = SendAndWait(QStringLiteral("!Z00"), "V", 36);
    const bool g = SendAndWait(QStringLiteral("!G00"), "G", 36);
    return v && g;
}

void TKeldermontFrm::PollTick() {
    // The first poll is "?D", and the flag flips whether or not the send succeeds.
    Command = nextIsD_ ? QStringLiteral("?D") : QStringLiteral("?A");
    nextIsD_ = !nextIsD_;
    link_->Send(Command);
}

void TKeldermontFrm::OnFrame(const QString& line) {
    TTrapModuleFrm::OnFrame(line);
    const ReplyFrame f = DecodeFrame(line);
    if (!f.valid)
        return;
    if (frmChart)
        frmChart->AddPoint(f.signal);
    // The inputs are active low: a byte of 0xFE has just bit 0 clear and lights the first lamp
    // alone.
    if (Command.startsWith(u'?') && f.letter == u'D')
        for (int i = 0; i < 8; ++i)
            ast[i]->SetLit(!(f.byte & (1 << i)));
}

} // namespace tav::svc
