/*
 * Drives a syringe dilutor over a serial line and offers its operations in a small window. Volumes
 * become motor steps through the steps-per-unit value of the chosen syringe, and each move or
 * valve change is sent as a text command, acknowledged, then followed by status queries until the
 * device reports ready. The larger operations chain these steps and stop at the first failure. The
 * window's buttons all go through Run, which copies the parameters to the dilutor on Set and
 * otherwise runs one operation and reports its failure.
 */
#include "service/modules/MDImleDilutor.h"

#include "platform/Dialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "platform/serial/SerialWait.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace tav::svc {

// Gives steps per µl for the µl sizes and steps per ml for the ml sizes, so a volume must be in
// the unit of the label. Size times value is 10000 on each row, for example 2.5 x 4000. An unknown
// label gives 0.
int SyringeStepsFor(const QString& size) {
    static const QList<QPair<QString, int>> table = {
        {QStringLiteral("50 µl"), 200}, {QStringLiteral("100 µl"), 100}, {QStringLiteral("250 µl"), 40},
        {QStringLiteral("500 µl"), 20}, {QStringLiteral("1 ml"), 10000}, {QStringLiteral("2.5 ml"), 4000},
        {QStringLiteral("5 ml"), 2000}, {QStringLiteral("10 ml"), 1000}, {QStringLiteral("25 ml"), 400},
        {QStringLiteral("50 ml"), 200}};
    for (const auto& e : table)
        if (e.first == size)
            return e.second;
    return 0;
}

// Estimates the wait for a move in ticks from volume divided by speed. 10000 steps at 1000 per ml
// and speed 50 give 0.2, hence 0.2 x 100 x 18 = 360. A zero or negative divisor gets a fixed 72.
int MoveTimeout(int steps, int syringeValue, int speed) {
    if (syringeValue <= 0 || speed <= 0)
        return 72;
    const float x = float(steps) / float(syringeValue) / float(speed);
    return int(std::lround(x >= 1 ? x * 65 * 18 : x * 100 * 18));
}

TA400D170Dilutor::TA400D170Dilutor(SerialPort& port, QObject* parent) : QObject(parent), port_(port) {
    SetSyringeSize(QStringLiteral("10 ml"));
}

// An unknown label changes nothing, so SyringeSize and SyringeValue stay a matching pair and the
// value stays above zero.
void TA400D170Dilutor::SetSyringeSize(const QString& size) {
    const int v = SyringeStepsFor(size);
    if (v <= 0)
        return;
    SyringeSize = size;
    SyringeValue = v;
}

// Returns -1 for a volume beyond the stroke. Move refuses negative steps, so callers may pass the
// result straight on.
int TA400D170Dilutor::StepsFor(double volume) const {
    const long steps = std::lround(volume * SyringeValue);
    return steps > kStroke ? -1 : int(steps);
}

// Opens the port on demand. If that fails nothing is sent, and the failure shows in the following
// WaitReply, which returns false on a closed port.
void TA400D170Dilutor::SendCommand(const QString& text) {
    if (!port_.isOpen() && !port_.open())
        return;
    // Drops leftover input so that the next wait can't match the reply to an earlier command.
    port_.flushInput();
    port_.write(text.toLatin1());
}

bool TA400D170Dilutor::WaitReply(int ticks, const QString& text) {
    if (!port_.isOpen())
        return false;
    return waitForReply(port_, text, ticks, Qt::CaseInsensitive) != 0;
}

// The first query only has to be answered with "/0"; then up to 15 more are sent until one brings
// "/0`", the reply taken as ready.
bool TA400D170Dilutor::WaitReady() {
    SendCommand(QStringLiteral("/1QR\r"));
    if (!WaitReply(36, QStringLiteral("/0")))
        return false;
    for (int i = 0; i < 15; ++i) {
        SendCommand(QStringLiteral("/1QR\r"));
        if (WaitReply(36, QStringLiteral("/0`")))
            return true;
    }
    return false;
}

// Works like WaitReady, but the number of queries follows the expected length of the move: 360
// ticks allow 20 rounds, and short waits still get one. The closing pause runs on failure too.
bool TA400D170Dilutor::WaitDone(int ticks) {
    SendCommand(QStringLiteral("/1QR\r"));
    bool ok = WaitReply(36, QStringLiteral("/0"));
    if (ok) {
        ok = false;
        const int rounds = qMax(1, ticks / 18);
        for (int i = 0; i < rounds && !ok; ++i) {
            SendCommand(QStringLiteral("/1QR\r"));
            ok = WaitReply(36, QStringLiteral("/0`"));
        }
    }
    Delay(1, 0);
    return ok;
}

bool TA400D170Dilutor::InitDilutor() {
    SendCommand(QStringLiteral("/1ZR\r"));
    return WaitReply(378, QStringLiteral("/0")) && WaitReady();
}

bool TA400D170Dilutor::SelectValve(QChar letter) {
    SendCommand(QStringLiteral("/1") + letter + QStringLiteral("R\r"));
    return WaitReply(72, QStringLiteral("/0")) && WaitReady();
}

// Common path of both directions. Steps outside 0 to the stroke are refused before anything is
// sent, with the reason in Problem.
bool TA400D170Dilutor::Move(QChar dir, int steps, int speed) {
    if (steps < 0 || steps > kStroke) {
        Problem = QStringLiteral("The volume is larger than the syringe.");
        return false;
    }
    int t = MoveTimeout(steps, SyringeValue, speed);
    // Small moves compute to a few ticks only, 100 steps at 1000 per ml and speed 50 to 4, so they
    // are raised to 72.
    if (t <= 54)
        t = 72;
    LastTimeout = t;
    // Speed is scaled by 6 and steps by 0.6: 10000 steps drawn at speed 50 become "/1V300A6000R".
    const QString cmd = QStringLiteral("/1V%1%2%3R\r").arg(speed * 6).arg(dir).arg(std::lround(steps * 0.6));
    // Logged before sending, so a move that fails is listed as well.
    Moves.append({cmd.trimmed(), t});
    SendCommand(cmd);
    return WaitReply(t, QStringLiteral("/0")) && WaitDone(t);
}

bool TA400D170Dilutor::Aspirate(int steps, int speed) { return Move(u'A', steps, speed); }
bool TA400D170Dilutor::Dispense(int steps) { return Move(u'D', steps, SyringeSpeedD); }

// Fills one whole stroke at valve E and empties it at I, ending at B. The && chain skips the rest
// after a failure.
bool TA400D170Dilutor::Prime() {
    return InitDilutor() && SelectValve(u'E') && Aspirate(kStroke, 50) && SelectValve(u'I') && Dispense(kStroke) &&
           SelectValve(u'B');
}

bool TA400D170Dilutor::HandAspirate(double volume, QChar valve) {
    Problem.clear();
    const int steps = StepsFor(volume);
    if (steps < 0) {
        Problem = QStringLiteral("The volume is larger than the syringe.");
        return false;
    }
    if (!SelectValve(valve)) {
        Problem = QStringLiteral("The valve did not move.");
        return false;
    }
    // Recorded before the move, because HandDispense takes its volume from here.
    cp_VolumeVal = volume;
    return Aspirate(steps, SyringeSpeedA);
}

bool TA400D170Dilutor::HandDispense() {
    Problem.clear();
    if (!SelectValve(u'I')) {
        Problem = QStringLiteral("The valve did not move.");
        return false;
    }
    if (!Dispense(StepsFor(cp_VolumeVal)))
        return false;
    // Cleared only after a successful dispense, so a failed one can be tried again with the same
    // volume.
    cp_VolumeVal = 0;
    return true;
}

// With 1 ml sample, 10 ml total, 2 ml flush and 1000 steps per ml, S is 1000, D 9000 and extra
// 2000. D isn't checked against the stroke because the loop splits it over several passes.
bool TA400D170Dilutor::Dilute() {
    Problem.clear();
    const int S = StepsFor(SampleVolume);
    // Scale first, then round.
    const int D = int(std::lround((DiluentVolume - SampleVolume) * SyringeValue));
    // The flush comes from the syringe in use now.
    const int extra = int(std::lround(double(ExtraVolume) * SyringeValue));
    if (S < 0) {
        Problem = QStringLiteral("The sample volume is larger than the syringe.");
        return false;
    }
    if (extra >= kStroke) {
        Problem = QStringLiteral("The flush volume must be less than the syringe.");
        return false;
    }
    // False makes the first pass of the loop a rinse of 5000 steps, which doesn't count towards
    // the diluent. Without a sample that pass is skipped.
    bool rinsed = false;
    if (SampleVolume > 0) {
        if (!SelectValve(u'I') || !Aspirate(S, SyringeSpeedA))
            return false;
        Delay(1, 0);
        if (!Dispense(S))
            return false;
    } else {
        rinsed = true;
    }
    int remaining = D;
    do {
        int T = 0;
        // Each fill carries the flush on top of the diluent, up to one stroke. If the stroke is
        // 10000 steps, 9000 remaining with a flush of 2000 fills 10000 and delivers 8000; the next
        // pass fills 3000 and delivers the last 1000.
        if (rinsed)
            T = qMin(remaining + extra, kStroke);
        if (!SelectValve(u'E'))
            return false;
        Delay(1, 0);
        if (!Aspirate(rinsed ? T : 5000, 50))
            return false;
        Delay(1, 0);
        if (!SelectValve(u'I'))
            return false;
        if (!rinsed) {
            if (!Dispense(5000))
                return false;
            Delay(1, 0);
            rinsed = true;
        } else {
            if (!Dispense(extra))
                return false;
            Delay(1, 0);
            if (!Dispense(T - extra))
                return false;
            Delay(1, 0);
            // Each pass delivers T - extra of the diluent (extra < stroke: it ends).
            remaining -= T - extra;
        }
    } while (remaining > 0);
    if (SampleVolume > 0) {
        if (!Aspirate(4000, 50))
            return false;
        Delay(1, 0);
        if (!Dispense(4000))
            return false;
        Delay(1, 0);
    }
    return SelectValve(u'B');
}

// ---- Window -----------------------------------------------------------------------

TfrmA400D170Dilutor::TfrmA400D170Dilutor(QWidget* parent, SerialPort* port)
    : QWidget(parent), port_(port ? port : ComPorts::create(this)) {
    // Reparenting makes the window own a port passed in; one made by ComPorts::create already got
    // the window as its argument.
    if (port)
        port->setParent(this);
    setWindowTitle(QStringLiteral("A400D170 Dilutor"));
    // Closing deletes the window, so it must be created with new and not used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    port_->setSettings({9600, 8, Parity::None, 1});
    Dilutor = new TA400D170Dilutor(*port_, this);

    auto* top = new QHBoxLayout(this);
    auto* auto_ = new QGroupBox(QStringLiteral("Autodilutor"), this);
    auto* al = new QVBoxLayout(auto_);
    // The tag is the operation number that Run switches on; Set uses 9.
    auto button = [&](const QString& text, int tag) {
        auto* b = new QPushButton(text, auto_);
        al->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, tag] { Run(tag); });
        return b;
    };
    btnPrime = button(QStringLiteral("Pri&me Dilutor"), 5);
    btnAspirate = button(QStringLiteral("&Aspirate"), 6);
    btnDispense = button(QStringLiteral("Di&spense"), 7);
    btnDilute = button(QStringLiteral("Di&lute"), 8);
    btnAspirateDiluent = button(QStringLiteral("Aspirate &Diluent"), 11);
    btnReset = button(QStringLiteral("&Reset"), 12);
    al->addStretch();

    auto* par = new QGroupBox(QStringLiteral("Parameters"), this);
    auto* pl = new QGridLayout(par);
    seSample = new QDoubleSpinBox(par);
    seSample->setRange(0.1, 10.0);
    seSample->setSingleStep(0.1);
    seSample->setDecimals(1);
    seSample->setValue(1.0);
    seTotal = new QSpinBox(par);
    seTotal->setRange(5, 100);
    seTotal->setValue(10);
    seFlush = new QSpinBox(par);
    seFlush->setRange(1, 5);
    seFlush->setValue(2);
    seSpeedA = new QSpinBox(par);
    seSpeedD = new QSpinBox(par);
    for (QSpinBox* s : {seSpeedA, seSpeedD}) {
        s->setRange(1, 1000);
        s->setValue(50);
    }
    cbSyringe = new QComboBox(par);
    // These texts must match labels in SyringeStepsFor, or Set would keep the old syringe. Index 1
    // is the "10 ml" the dilutor starts with.
    cbSyringe->addItems({"5 ml", "10 ml", "25 ml", "50 ml"});
    cbSyringe->setCurrentIndex(1);
    Edit1 = new QLineEdit(par);
    Edit1->setReadOnly(true);
    btnSet = new QPushButton(QStringLiteral("&Set"), par);
    connect(btnSet, &QPushButton::clicked, this, [this] { Run(9); });
    int r = 0;
    auto row = [&](const QString& label, QWidget* w, const QString& unit = {}) {
        pl->addWidget(new QLabel(label, par), r, 0);
        pl->addWidget(w, r, 1);
        if (!unit.isEmpty())
            pl->addWidget(new QLabel(unit, par), r, 2);
        ++r;
    };
    row(QStringLiteral("Sample volume"), seSample, QStringLiteral("ml"));
    row(QStringLiteral("Total Dilution volume"), seTotal, QStringLiteral("ml"));
    row(QStringLiteral("Flush Volume"), seFlush, QStringLiteral("ml"));
    auto* speeds = new QWidget(par);
    auto* sl = new QHBoxLayout(speeds);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(seSpeedA);
    sl->addWidget(seSpeedD);
    row(QStringLiteral("Speed A & D"), speeds);
    row(QStringLiteral("Syringe size"), cbSyringe);
    row(QString(), Edit1);
    pl->addWidget(btnSet, r, 1);
    top->addWidget(auto_);
    top->addWidget(par);
}

void TfrmA400D170Dilutor::Run(int tag) {
    TA400D170Dilutor& d = *Dilutor;
    // Only Set hands over speeds, syringe size and the volumes for Dilute, so edits have no effect
    // on them before that. The two aspirate buttons read their volume straight from the spin
    // boxes.
    if (tag == 9) {
        d.SampleVolume = seSample->value();
        d.DiluentVolume = seTotal->value();
        d.ExtraVolume = seFlush->value();
        d.SyringeSpeedA = seSpeedA->value();
        d.SyringeSpeedD = seSpeedD->value();
        d.SetSyringeSize(cbSyringe->currentText());
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = true;
    QString failure;
    // Needed here because Prime and InitDilutor don't clear Problem, and an old reason would be
    // added to their message.
    d.Problem.clear();
    switch (tag) {
    case 5:
        ok = d.Prime();
        failure = QStringLiteral("Priming Dilutor Error");
        break;
    case 6:
        ok = d.HandAspirate(seSample->value(), u'I');
        failure = QStringLiteral("Dilutor Error: Aspirate");
        break;
    case 7:
        ok = d.HandDispense();
        failure = QStringLiteral("Dilutor Error: Dispense");
        break;
    case 8:
        ok = d.Dilute();
        failure = QStringLiteral(" Dilution Run Error");
        break;
    case 11:
        ok = d.HandAspirate(seTotal->value(), u'E');
        failure = QStringLiteral("Dilutor Error: Aspirate");
        break;
    case 12:
        ok = d.InitDilutor();
        failure = QStringLiteral("Dilutor Error: Syringe Reset");
        break;
    default:
        break;
    }
    // Shows the timeout of the latest accepted move, which may stem from an earlier run if this
    // one made none.
    Edit1->setText(QString::number(d.LastTimeout));
    QApplication::restoreOverrideCursor();
    if (!ok)
        Dialogs::current().messageDlg(d.Problem.isEmpty() ? failure : failure + QStringLiteral("\n") + d.Problem, MsgType::Error,
                                      {MsgResult::Ok});
}

} // namespace tav::svc
