/*
 * Builds the window for a module with two heated traps and ties its controls to short text
 * commands. Most option groups come from base-class helpers, which are given their command strings
 * here; the pump groups send through SendAndWait themselves. A reset leads into an identity check
 * of two queries: a mismatch closes the window, a match starts the poll again.
 */
#include "service/modules/MDIRavelock.h"

#include "platform/Dialogs.h"
#include "platform/serial/SerialTiming.h"
#include "service/RadioGroup.h"
#include "service/modules/ModuleLink.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>

namespace tav::svc {

TKvrRavelockFrm::TKvrRavelockFrm(QWidget* parent, SerialPort* port) : TTrapModuleFrm(parent, port) {
    setWindowTitle(QStringLiteral("KVR Ravelock"));
    auto* top = new QGridLayout(this);
    AddModeGain(top, 0, rgMode, rgGain);
    // Trap 1's timer gets 5000 ms and trap 2's 40000 ms, each put through scaledMs, before the
    // heater groups receive them.
    Trap1Timer.setInterval(int(SerialTiming::scaledMs(5000)));
    Trap2Timer.setInterval(int(SerialTiming::scaledMs(40000)));
    // The heat and cool parameters are references to the member pointers, so the groups built here
    // are the ones HeaterChanged later compares.
    auto trap = [&](const QString& caption, TRadioGroup*& heat, QTimer& t, const QString& hOff, const QString& hOn,
                    const QString& letter, TRadioGroup*& cool, const QString& cOff, const QString& cOn) {
        auto* box = new QGroupBox(caption, this);
        auto* l = new QHBoxLayout(box);
        heat = Heater(QStringLiteral("Heat"), box, t, hOff, hOn, letter);
        cool = OffOn(QStringLiteral("Cool"), box, cOff, cOn);
        l->addWidget(heat);
        l->addWidget(cool);
        return box;
    };
    top->addWidget(trap("Gold Trap 1", rgTrap1Heat, Trap1Timer, "!G7L", "!G7H", "G", rgTrap1Cool, "!G0L", "!G0H"), 1, 0);
    top->addWidget(trap("Gold Trap 2", rgTrap2Heat, Trap2Timer, "!H00", "!H01", "H", rgTrap2Cool, "!G6L", "!G6H"), 1, 1);
    rgDryerGas = OffOn("Dryer Gas", this, "!G2L", "!G2H");
    rgAnalysisGas = OffOn("Analysis Gas", this, "!G1L", "!G1H");
    rgSampleValve = OffOn("Sample Valve", this, "!G3L", "!G3H");
    rgValve1 = OffOn("Valve 1", this, "!G4L", "!G4H");
    rgValve2 = OffOn("Valve 2", this, "!G5L", "!G5H");
    auto pump = [&](const QString& caption, QChar letter) {
        auto* g = new TRadioGroup(caption, this, 2);
        g->SetItems({"Off", "Idle", "Half", "Full"});
        // The index picks two hex digits to follow the pump's letter: "Half" on pump 1 sends
        // "!J7F" and awaits "J". An index outside 0 to 3 sends nothing, which also keeps the array
        // access in range.
        connect(g, &TRadioGroup::OnClick, this, [this, letter](TRadioGroup* r) {
            static const char* const speeds[] = {"00", "19", "7F", "FF"};
            const int i = r->ItemIndex();
            if (i >= 0 && i < 4)
                SendAndWait(QStringLiteral("!") + letter + speeds[i], QString(letter), 36);
        });
        return g;
    };
    rgPump1 = pump("Pump 1 Speed", u'J');
    rgPump2 = pump("Pump 2 Speed", u'K');
    top->addWidget(rgDryerGas, 2, 0);
    top->addWidget(rgAnalysisGas, 2, 1);
    top->addWidget(rgSampleValve, 3, 0);
    top->addWidget(rgValve1, 3, 1);
    top->addWidget(rgValve2, 4, 0);
    top->addWidget(rgPump1, 5, 0);
    top->addWidget(rgPump2, 5, 1);
    top->addWidget(grpSignal, 0, 2, 2, 1, Qt::AlignTop);
}

// Disables the other trap's heater group while this one stands at index 1 and enables it again at
// any other index. Every group other than trap 1's is taken as trap 2's.
void TKvrRavelockFrm::HeaterChanged(TRadioGroup* g) {
    if (g == rgTrap1Heat)
        rgTrap2Heat->setEnabled(rgTrap1Heat->ItemIndex() != 1);
    else
        rgTrap1Heat->setEnabled(rgTrap2Heat->ItemIndex() != 1);
}

// False has two causes: an unanswered reset returns before the check and leaves Rejected as it
// was, while a failed check sets it.
bool TKvrRavelockFrm::ResetInstrument() {
    if (!SendAndWait(QStringLiteral("!G00"), "G", 36))
        return false;
    return CheckModule();
}

bool TKvrRavelockFrm::CheckModule() {
    bool ok = false;
    Command = QStringLiteral("?I");
    // Only result 1 of this wait leads on to the second query, whose result may be anything above
    // 0.
    if (link_->Send(Command) && link_->WaitText("IF0^I50^I00", 54) == 1) {
        QStringList codes;
        // Builds 32 accepted replies, "O70" and "O80" up to "O7F" and "O8F". The upper-casing
        // matters from i = 10 on, where arg() yields "O7a".
        for (int i = 0; i < 16; ++i)
            codes << QStringLiteral("O7%1").arg(i, 1, 16).toUpper() << QStringLiteral("O8%1").arg(i, 1, 16).toUpper();
        Command = QStringLiteral("?O");
        ok = link_->Send(Command) && link_->WaitText(codes.join(u'^'), 54) > 0;
    }
    if (!ok) {
        // Set before the message and the close, so it already holds while either runs.
        Rejected = true;
        Dialogs::current().messageBox(QStringLiteral("Could not detect the Ravelock"), QStringLiteral("Set-up"), MsgType::Custom,
                                      {MsgResult::Ok});
        close();
        return false;
    }
    // The check's sends stopped the poll; it runs again now.
    Timer1.start();
    return true;
}

// Sends the query and returns without waiting for the reply or looking at the result of the send.
void TKvrRavelockFrm::PollTick() {
    Command = QStringLiteral("?A");
    link_->Send(Command);
}

} // namespace tav::svc
