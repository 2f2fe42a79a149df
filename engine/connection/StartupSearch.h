#pragma once
#include "engine/connection/DeviceConnection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

// The start-up search: for each configured analyser slot, the autosampler
// first and then the analyser, each while the search window says what is
// looked for. The window is modal; a tick timer of its own does the
// connecting inside it and the devices' events close it. The order and the
// hand-over from sampler to analyser are kept in the slot's SamplerSearch and
// InstrumentSearch flags.
namespace tav {

class Dialogs;

// The search window as the search sees it.
class SearchWindow {
public:
    virtual ~SearchWindow() = default;
    // Shows the window with "Searching For " + text; returns when it was closed
    // (by close() or by the user).
    virtual void show(const QString& text) = 0;
    virtual void close() = 0;
    virtual bool isShown() const = 0;
    // Replaces the "Searching For ..." line (the dilutor's priming message).
    virtual void setText(const QString& text) = 0;
};

// The devices of one slot; the record and drivers belong to the caller.
struct SlotDevices {
    TSetup* Setup = nullptr;
    TTavorineInst* Inst = nullptr;
    TASampler* Sampler = nullptr;
    TAutoSampler* Tray = nullptr;  // may be null
    bool enabled = true;           // slot 2: its analyser button is enabled
    TMethodPageState* Method = nullptr; // the slot's method page; may be null
};

class TStartupSearch : public QObject {
    Q_OBJECT
public:
    // tickMs: the interval of the connecting ticks (1000 in the program).
    TStartupSearch(SearchWindow& window, Dialogs& dialogs, std::array<SlotDevices, 2> devices, int tickMs = 1000,
                   QObject* parent = nullptr);
    ~TStartupSearch() override;

    // The start-up: slot 1, then slot 2 when enabled and configured.
    void Run();
    // One slot's search (also after its setup dialog was accepted).
    void SearchSlot(int n);

    // What the search found, per slot (1 or 2).
    struct SlotResult {
        bool searched = false;
        bool samplerHome = false;        // the sampler homed (or woke and homed)
        bool samplerDropped = false;     // it failed and SampType was set to 0
        InstrumentIdentity identity;     // outcome NotResponding until identified
        QStringList errors;              // connection errors shown
    };
    const SlotResult& Result(int n) const { return results_[n - 1]; }

    // After an analyser was identified (model, method page, power handler).
    std::function<void(int slot, const InstrumentIdentity&)> onIdentified;
    // After an analyser did not answer its reset (disable its run and idle buttons).
    std::function<void(int slot)> onNotResponding;
    // After a sampler was dropped (untick the dilutor box, clear the tray).
    std::function<void(int slot)> onSamplerDropped;

    int ActiveInst() const { return active_; }
    // The program closes: the step shown ends, no further step, message or
    // window follows, and later ticks connect nothing.
    void Stop();
    bool Stopped() const { return stopped_; }
    // While the close asks its questions nothing new is looked for (a tick would
    // start a connection that holds the answer for its whole wait); on false the
    // search goes on where it was.
    void Pause(bool on);
    // Slot n's sampler was being looked for, not yet found, when the search was
    // stopped: nothing is to be asked of it at the close.
    bool SamplerCutShort(int n) const { return cutShort_[n - 1]; }

private:
    void tick();
    void showStep(const QString& text);
    void connectSampler(int n);
    void connectInstrument(int n);
    void dropSampler(int n);
    void samplerEvent(int n, bool error, int action, bool success);
    void report(int n, const QString& text);
    QString text(bool sampler, int n) const;

    SearchWindow& window_;
    Dialogs& dialogs_;
    std::array<SlotDevices, 2> slots_;
    std::array<SlotResult, 2> results_;
    QTimer timer_;
    int active_ = 1;
    QStringList pendingErrors_;
    bool stopped_ = false;
    bool paused_ = false;
    int samplerStep_ = 0; // the slot whose sampler step stands, 0 for none
    std::array<bool, 2> cutShort_{false, false};
};

} // namespace tav
