#pragma once
#include "records/Setup.h"
#include "records/TVTypesLib.h"

#include <QString>
#include <stdexcept>

// Bringing the devices of one analyser slot on line: the autosampler (with its
// dilutor settings, port, tray or racks) and then the analyser (reset and
// identification). Plain code over the drivers' public operations; the
// windows around it (search window, method page) are the caller's.
namespace tav {

class SerialPort;
class SerialPortError;
class TASampler;
class TAutoSampler;
class TMethodPageState;
class TTavorineInst;

// A connection failure with the text to show ("AutoSampler 1: The Specified
// comport does not exist - 3").
class ConnectionError : public std::runtime_error {
public:
    explicit ConnectionError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// Which of the three port messages a port failure is: strcMessage50 (does not
// exist), strcMessage51 (not open) or strcMessage52 (already open).
QString PortErrorMessage(const SerialPortError& e);

// Rack codes of a "Racks" text: count decimal numbers; raises ConnectionError
// when there are fewer or one is no number.
QList<int> RackCodes(const QString& racks, int count);

// The sampler of a slot. Configures the driver (and the tray view, when given)
// from the record, then starts the sampler; the driver's events tell how the
// start went. A port that cannot be used raises ConnectionError after
// onPortFailure ran (the caller drops the sampler there); a tray file or rack
// list that cannot be used raises ConnectionError without starting the sampler.
// analyserPort: the analyser's line, for a sampler that shares it.
struct SamplerConnection {
    TSetup& Setup;
    TASampler& Sampler;
    TAutoSampler* Tray = nullptr;
    SerialPort* analyserPort = nullptr;
    // The slot's method page: its autodilute box follows the sampler (may be null).
    TMethodPageState* Method = nullptr;

    // The dilutor check box of the slot is enabled exactly when this is true.
    static bool AutodiluteAvailable(const TSetup& s) { return s.SampType >= 4 && s.SampType <= 7 && s.UseDilutor; }

    // Returns false when there is no sampler (the tray is cleared, nothing else happens).
    bool Connect(const std::function<void()>& onPortFailure = {});

    // Steps of Connect, for tests.
    void Configure();
    void ApplyPort();
    void LoadPositions();
    void Start();
};

// Result of an analyser connection.
struct InstrumentIdentity {
    enum Outcome { Identified, NotResponding } outcome = NotResponding;
    int code = 0;                       // the identification code (0 none)
    TTavorineType model = mtOstrel;
    int gainModeType = 3;               // the gain-and-mode list type of the method page
    bool bubbleBoard = false;           // Corvath or Ostrel with a bubble board
    int signalAxisMax = 0;              // Brandolin: the live chart's signal maximum (0: unchanged)
};

// The autodilute box of a method page: enabled or disabled, and unticked when
// disabled (nothing without a page).
void SetAutodiluteBox(TMethodPageState* page, bool enabled);

// The model and gain-and-mode list type per identification code.
TTavorineType ModelForCode(int code);
int GainModeTypeForCode(int code);

// The analyser of a slot: reset, first layout from the record, identification
// twice (the second decides the model). With a method page, the page is laid
// out for the identified model (measure modes, gain and mode lists refilled when
// their type changed, groups and limits). A port that cannot be used raises
// ConnectionError after the driver's reset error was reported.
InstrumentIdentity ConnectInstrument(int slot, TSetup setup, TTavorineInst& inst, TMethodPageState* page = nullptr);

} // namespace tav
