#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

// A simulated analyser, answering byte for byte on a SimLink (in-process
// through a FakeSerialPort, or on a pseudo-terminal for the real QtSerialPort
// path and for devsim).
//
// Protocol as the analyser speaks it here:
// - a command is "!" or "?", a letter and an argument, ended by CR;
// - every set command "!Xyy" is acknowledged by ",Xyy" CR (the comma closes
//   the signal frame in progress, so a reply always follows a comma);
//   the reset "!Z00" is answered ",V" + firmware digits;
// - queries: "?V" -> "V68"/"V70" (none with firmware 0), "?I" and "?O" ->
//   the model's identification, "?(" -> "(FF" without a bubble board, "(00"
//   with one, "?A" -> "A" then the status reply "Axx", "?K"/"?J" -> primary
//   and boost current ("K"/"J" + the last "!L"/"!M" byte), "?F", "?C", "?Q",
//   "?B" -> the modulation settings and the mode-and-gain byte;
// - the signal streams as frames of four upper-case hex digits and a comma.
//
// On demand it stays silent, answers late, garbles or drops answers.
namespace tav::sim {

class SimLink;
class SharedLinePort;

enum class AnalyserModel {
    AtomicAbsorption, // "I50"
    Brandolin,        // "I00"
    Corvath,          // "IF0", then "OE3" to "?O"
    Ostrel,           // "IF0", no answer to "?O"
    KD,               // "IE0"
    KDbyO,            // "IF0", then "O64" to "?O" (a Keldermont told by its O code)
    AA_V3,            // "I60"
};

class AnalyserSim : public QObject {
    Q_OBJECT
public:
    enum class Fault { Silent, Late, Garbled, Dropped };

    explicit AnalyserSim(SimLink& link, QObject* parent = nullptr);

    // Identification.
    void setModel(AnalyserModel m);
    AnalyserModel model() const { return model_; }
    // 68 or 70; 0 answers no version query.
    void setFirmware(int v) { firmware_ = v; }
    // Raw answers to "?I" and "?O"; empty means no answer.
    void setIdentity(const QByteArray& iReply, const QByteArray& oReply) {
        iReply_ = iReply;
        oReply_ = oReply;
    }
    void setBubbleBoard(bool on) { bubbleBoard_ = on; }
    void setStatusByte(int b) { status_ = b; }

    // Signal frames. The raw value is sent as it stands (bit 15 included).
    void sendFrame(quint16 raw);
    void sendRaw(const QByteArray& bytes);
    void setSignalRaw(quint16 raw) { signal_ = raw; }
    void setSignalSource(std::function<quint16()> f) { source_ = std::move(f); }
    // The raw value streamed while the sample valve is open ("!G3H" up to "!G3L"
    // or a reset): a peak for every sample the valve lets in.
    void setSampleSignalRaw(quint16 raw) {
        sampleSignal_ = raw;
        sampleSignalSet_ = true;
    }
    // The sample's strength (a multiple of the sample signal above the
    // baseline) asked for with each frame while the sample valve is open: a
    // sampler simulator's place the probe stands in. None: always 1.
    void setSampleStrength(std::function<double()> f) { strength_ = std::move(f); }
    // Streams one frame per period (milliseconds on the 55 ms time base).
    void startStreaming(int periodMs);
    void stopStreaming();
    bool streaming() const { return stream_.isActive(); }
    // Starts streaming after each answered reset (devsim).
    void setStreamAfterReset(int periodMs) { streamAfterResetMs_ = periodMs; }

    // Faults. Silent: answer nothing until cleared. The others apply to the
    // next count answers (optionally only to commands starting with prefix).
    void setSilent(bool on) { silent_ = on; }
    void failNext(Fault f, int count = 1, const QByteArray& prefix = {});
    // Delay of a late answer, milliseconds on the 55 ms time base.
    void setLateMs(int ms) { lateMs_ = ms; }

    // What arrived: every command without its CR, with the time it came (SerialTiming::nowMs).
    struct Received {
        QByteArray command;
        qint64 atMs;
    };
    const QList<Received>& received() const { return received_; }
    QList<QByteArray> commands() const;
    void clearReceived() { received_.clear(); }
    // Last argument of each set command by letter ("J" -> "7F").
    QByteArray lastSet(char letter) const { return lastSet_.value(letter); }
    bool dtr() const;
    bool rts() const;

    SimLink& link() { return link_; }
    // On a line shared with a 46.110 or 46.220: hear only what was written
    // while the analyser held the line (DTR on or RTS off).
    void setSharedLine(SharedLinePort* port);

signals:
    void commandReceived(const QByteArray& command);

private:
    struct PendingFault {
        Fault fault;
        int count;
        QByteArray prefix;
    };

    void onBytes(const QByteArray& bytes);
    void handle(const QByteArray& cmd);
    void emitOut(const QByteArray& bytes);
    // Lines of reply, each sent as "," (when needed) + text + CR.
    void answer(const QByteArray& cmd, const QList<QByteArray>& lines);
    void streamTick();
    quint16 sampleFrame() const;

    SimLink& link_;
    SharedLinePort* shared_ = nullptr;
    AnalyserModel model_ = AnalyserModel::Ostrel;
    int firmware_ = 70;
    QByteArray iReply_ = "IF0", oReply_;
    bool bubbleBoard_ = false;
    int status_ = 0x1F;
    quint16 signal_ = 0x0FA0;
    std::function<quint16()> source_;
    quint16 sampleSignal_ = 0;
    std::function<double()> strength_;
    bool sampleSignalSet_ = false;
    bool sampleValveOpen_ = false;
    QTimer stream_;
    int streamAfterResetMs_ = 0;
    bool silent_ = false;
    QList<PendingFault> faults_;
    int lateMs_ = 1000;
    QByteArray inbox_;
    char lastOut_ = '\r';
    QList<Received> received_;
    QHash<char, QByteArray> lastSet_;
};

} // namespace tav::sim
