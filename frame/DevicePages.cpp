/*
 * Wires one instrument slot to its analyser's front panel and to the windows for manual control,
 * and settles the slot when the analyser is lost. The constructor does the wiring: it places the
 * panel, leaves two window-opening callbacks with the slot and listens for the analyser's errors.
 * The function members are looked up at each use, so their owner can set them after construction.
 */
#include "frame/DevicePages.h"

#include "engine/prep/RunPots.h"

#include "frame/InstrumentSlot.h"
#include "frame/SystemPanel.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/manual/ManualControlDlg.h"
#include "instruments/panel/FrontPanel.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/samplercontrol/ASamplerControlDlg.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Texts.h"

#include <QAction>
#include <QToolBar>

#include <exception>
#include <optional>

namespace tav {

namespace {

// Shows an error and carries on (the handlers here run from timers and triggers).
void show(const QString& text) { Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok}); }

} // namespace

TSlotDevicePages::TSlotDevicePages(TInstrumentSlot& slot, bool viewPumpCtrl, QObject* parent)
    : QObject(parent), slot_(slot) {
    const QString n = QString::number(slot.Number);
    iniPath = AppPath(QStringLiteral("\\Tavorine.ini"));
    TTavorineInst& inst = *slot.TavorineInst;
    inst.Tag = slot.Number;
    // A hint set earlier is kept; otherwise slot 2 gets "Instrument 2".
    if (inst.Hint.isEmpty())
        inst.Hint = QStringLiteral("Instrument ") + n;
    if (viewPumpCtrl)
        inst.ViewPumpCtrl();

    frontPanel = new TTavorineFrontPanel(inst);
    frontPanel->setObjectName(QStringLiteral("TavorineInst") + n);
    slot.pnlSystem->setFrontPanel(frontPanel);

    // The slot owns the control button and the tray view's "C" button; these are the windows they open.
    btnControl = slot.btnControl;
    // Both callbacks capture this object but are stored in the slot, so the slot must not call
    // them once this object is gone.
    slot.showAnalyserControl = [this] { ExecuteManualControl(*slot_.TavorineInst, frontPanel->window()); };
    slot.showSamplerControl = [this] {
        TPotRecord* record = potRecord ? potRecord() : nullptr;
        std::optional<THandPots> pots;
        // Lives only until the callback returns; without a record the form gets a null pointer.
        if (record)
            pots.emplace(*record, potEmptied);
        ShowSamplerControl(*slot_.ASampler, frontPanel->window(), pots ? &*pots : nullptr);
    };

    // With this object as context, Qt drops the connection when it is destroyed.
    connect(&inst, &TTavorineInst::OnTVError, this, [this](TTavorineInst*, TTVActions a, bool) {
        if (a == tvDeltaDSR)
            instrumentLost();
    });
}

void TSlotDevicePages::btnControlClick() { slot_.ControlClick(); }

void TSlotDevicePages::samplerViewControl() { slot_.AutoSamplerViewContol(); }

void TSlotDevicePages::instrumentLost() {
    // Asked first: the handling below marks the loss as told.
    const bool tell = !tellLoss || tellLoss(strcMessage77);
    QString abortError;
    // Either flag is enough to abort. Without abortRun, even a running slot falls through to
    // analyserLost.
    if (abortRun && (slot_.TavorineInst->Running || (runActive && runActive()))) {
        try {
            abortRun();
        } catch (const std::exception& e) {
            // Kept for later, so that a failing abort still reaches the resets below.
            abortError = QString::fromStdString(e.what());
        }
    } else if (analyserLost) {
        analyserLost();
    }
    slot_.CurrentRun.IdleOn = false;
    slot_.CurrentRun.IdleCounter = 0;
    btnControl->setEnabled(true);
    if (slot_.btnSetupInst)
        slot_.btnSetupInst->setEnabled(true);
    // Shown after the resets, the abort's error ahead of the loss itself.
    if (!abortError.isEmpty())
        show(abortError);
    if (tell)
        show(strcMessage77);
}

} // namespace tav
