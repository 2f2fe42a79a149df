#include "engine/connection/StartupSearch.h"

#include "analysis/method/MethodPageState.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/Dialogs.h"
#include "platform/Texts.h"
#include "records/RecordError.h"

namespace tav {

TStartupSearch::TStartupSearch(SearchWindow& window, Dialogs& dialogs, std::array<SlotDevices, 2> devices, int tickMs,
                               QObject* parent)
    : QObject(parent), window_(window), dialogs_(dialogs), slots_(devices) {
    timer_.setInterval(tickMs);
    connect(&timer_, &QTimer::timeout, this, &TStartupSearch::tick);
}

TStartupSearch::~TStartupSearch() = default;

QString TStartupSearch::text(bool sampler, int n) const {
    return (sampler ? strctAutoSampler : strctInstrument) + QStringLiteral(" %1...").arg(n);
}

void TStartupSearch::Run() {
    SearchSlot(1);
    const SlotDevices& two = slots_[1];
    if (!stopped_ && two.enabled && two.Setup && two.Inst && two.Setup->InstType != -1)
        SearchSlot(2);
    active_ = 1;
}

void TStartupSearch::Stop() {
    if (!stopped_ && samplerStep_ != 0 && !results_[samplerStep_ - 1].samplerHome)
        cutShort_[samplerStep_ - 1] = true;
    stopped_ = true;
    timer_.stop();
    pendingErrors_.clear();
    if (window_.isShown())
        window_.close();
}

void TStartupSearch::Pause(bool on) {
    paused_ = on;
    if (on)
        timer_.stop();
    else if (!stopped_ && window_.isShown())
        timer_.start();
}

void TStartupSearch::showStep(const QString& text) {
    if (stopped_)
        return;
    if (!paused_)
        timer_.start();
    window_.show(text);
    timer_.stop();
}

void TStartupSearch::SearchSlot(int n) {
    SlotDevices& d = slots_[n - 1];
    if (!d.Setup || !d.Inst || stopped_)
        return;
    TSetup& s = *d.Setup;
    active_ = n;
    results_[n - 1] = SlotResult{};
    results_[n - 1].searched = true;
    cutShort_[n - 1] = false;
    pendingErrors_.clear();
    s.SamplerSearch = s.InstrumentSearch = false;

    // The devices' events end the steps; the owner's handlers keep running first.
    TSamplerActionEvent prevAction, prevError;
    if (d.Sampler) {
        prevAction = d.Sampler->OnSamplerAction;
        prevError = d.Sampler->OnSamplerError;
        d.Sampler->OnSamplerAction = [this, n, prevAction](QObject* snd, TSamplerActions a, bool ok, int pos) {
            if (prevAction)
                prevAction(snd, a, ok, pos);
            samplerEvent(n, false, a, ok);
        };
        d.Sampler->OnSamplerError = [this, n, prevError](QObject* snd, TSamplerActions a, bool ok, int pos) {
            if (prevError)
                prevError(snd, a, ok, pos);
            samplerEvent(n, true, a, ok);
        };
    }
    TTavorineInst* inst = d.Inst;
    const auto c1 = connect(inst, &TTavorineInst::OnTVAction, this, [this, inst](TTavorineInst*, TTVActions a, bool) {
        if (a == tvID && inst->SecondIDcheck && window_.isShown())
            window_.close();
    });
    const auto c2 = connect(inst, &TTavorineInst::OnTVError, this, [this](TTavorineInst*, TTVActions a, bool) {
        if (a == tvResetInstrument && window_.isShown())
            window_.close();
    });

    if (s.SampType != 0 && d.Sampler) {
        s.SamplerSearch = true;
        samplerStep_ = n;
        showStep(text(true, n));
        samplerStep_ = 0;
        // Closed by the sampler's event, by a failure, or by the user: the analyser is next.
        s.SamplerSearch = false;
        s.InstrumentSearch = true;
    } else {
        if (d.Tray)
            d.Tray->ClearTray();
        SetAutodiluteBox(d.Method, false);
        s.InstrumentSearch = true;
    }
    // Closed with the program: the analyser is not looked for.
    if (!stopped_)
        showStep(text(false, n));
    s.InstrumentSearch = false;

    disconnect(c1);
    disconnect(c2);
    if (d.Sampler) {
        d.Sampler->OnSamplerAction = prevAction;
        d.Sampler->OnSamplerError = prevError;
    }
    // Errors come after the slot's search, as the error handler showed them
    // once the nested connection had run.
    const QStringList errors = stopped_ ? QStringList() : pendingErrors_;
    pendingErrors_.clear();
    for (const QString& e : errors)
        dialogs_.messageDlg(e, MsgType::Error, {MsgResult::Ok});
}

void TStartupSearch::tick() {
    if (!window_.isShown() || stopped_ || paused_)
        return;
    const int n = active_;
    TSetup& s = *slots_[n - 1].Setup;
    if (s.SamplerSearch) {
        s.SamplerSearch = false;
        connectSampler(n);
    } else if (s.InstrumentSearch) {
        s.InstrumentSearch = false;
        timer_.stop();
        connectInstrument(n);
    }
}

void TStartupSearch::connectSampler(int n) {
    SlotDevices& d = slots_[n - 1];
    SamplerConnection c{*d.Setup, *d.Sampler, d.Tray, d.Inst->ApdComPort1, d.Method};
    try {
        c.Connect([this, n] { dropSampler(n); });
    } catch (const ConnectionError& e) {
        report(n, e.text());
        window_.close();
    } catch (const RecordError& e) {
        // A tray file that cannot be read: the sampler is not started, and the
        // analyser is still searched for rather than leaving the window hanging.
        report(n, QString::fromStdString(e.what()));
        window_.close();
    }
}

void TStartupSearch::connectInstrument(int n) {
    SlotDevices& d = slots_[n - 1];
    try {
        const InstrumentIdentity id = ConnectInstrument(n, *d.Setup, *d.Inst, d.Method);
        results_[n - 1].identity = id;
        if (id.outcome == InstrumentIdentity::Identified) {
            if (onIdentified)
                onIdentified(n, id);
        } else if (onNotResponding) {
            onNotResponding(n);
        }
    } catch (const ConnectionError& e) {
        if (onNotResponding)
            onNotResponding(n);
        report(n, e.text());
    } catch (const SerialPortError& e) {
        report(n, e.text());
    }
    // The connection is over whatever its events said (an analyser that answers
    // the reset but no identification sends no identification event).
    if (window_.isShown())
        window_.close();
}

void TStartupSearch::dropSampler(int n) {
    SlotDevices& d = slots_[n - 1];
    d.Setup->SampType = 0;
    if (d.Tray)
        d.Tray->ClearTray();
    // Without a sampler there is nothing to dilute with.
    SetAutodiluteBox(d.Method, false);
    results_[n - 1].samplerDropped = true;
    if (onSamplerDropped)
        onSamplerDropped(n);
}

void TStartupSearch::samplerEvent(int n, bool error, int action, bool success) {
    SlotDevices& d = slots_[n - 1];
    TSetup& s = *d.Setup;
    if (!error && action == saGoHome && success) {
        results_[n - 1].samplerHome = true;
        if (window_.isShown() && !s.InstrumentSearch) {
            // The sampler is there: its control form may be asked for, and a wash
            // position goes up to the last position of its tray.
            if (d.Tray)
                d.Tray->setViewControlBtn(true);
            if (d.Method) {
                d.Method->speWashPosition.maxValue = std::max(d.Method->speWashPosition.minValue, s.MaxTrayPos);
                d.Method->emitChanged();
            }
            window_.close();
        }
    } else if (!error && action == saPrimingDilutor && window_.isShown()) {
        // Priming takes a while: say so, and the dilutor is there to dilute with.
        window_.setText(strcMessage90 + QStringLiteral("..."));
        SetAutodiluteBox(d.Method, true);
    } else if (error && (action == saGoHome || action == saWakeUp)) {
        if (!results_[n - 1].samplerDropped)
            dropSampler(n);
        if (window_.isShown() && !s.InstrumentSearch)
            window_.close();
    }
}

void TStartupSearch::report(int n, const QString& text) {
    results_[n - 1].errors << text;
    if (!stopped_)
        pendingErrors_ << text;
}

} // namespace tav
