#pragma once
#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

// What the simulated modules share in reading a driver's commands and in
// failing on purpose.
namespace tav::sim {

// Gathers received bytes into commands. By default a command ends with CR
// (not part of it); a device whose commands have no terminator gives a cutter
// that says how long the complete command at the start of the bytes is (0:
// not complete yet). A line that never ends is dropped once it grows past
// kMaxPending, so garbage cannot grow the buffer without bound.
class CommandReader {
public:
    using Cutter = std::function<qsizetype(const QByteArray& pending)>;
    using Handler = std::function<void(const QByteArray& command)>;

    explicit CommandReader(Handler handler, Cutter cutter = {}) : handler_(std::move(handler)), cutter_(std::move(cutter)) {}

    void feed(const QByteArray& bytes) {
        pending_ += bytes;
        for (;;) {
            qsizetype take = 0, skip = 0;
            if (cutter_) {
                take = skip = cutter_(pending_);
            } else if (const qsizetype cr = pending_.indexOf('\r'); cr >= 0) {
                take = cr;
                skip = cr + 1;
            }
            if (skip <= 0)
                break;
            const QByteArray cmd = pending_.left(take);
            pending_.remove(0, skip);
            handler_(cmd);
        }
        if (pending_.size() > kMaxPending)
            pending_.clear();
    }

    static constexpr qsizetype kMaxPending = 256;

private:
    Handler handler_;
    Cutter cutter_;
    QByteArray pending_;
};

// Faults asked for ahead: each applies to the next count commands starting
// with its prefix (an empty prefix: any command), the earliest asked first.
template <typename Fault>
class FaultQueue {
public:
    void add(Fault f, int count, const QByteArray& prefix) { faults_.append({f, count, prefix}); }
    // The fault this command meets, if any; uses up one of its count.
    std::optional<Fault> take(const QByteArray& cmd) {
        for (qsizetype i = 0; i < faults_.size(); ++i) {
            Pending& p = faults_[i];
            if (!cmd.startsWith(p.prefix))
                continue;
            const Fault f = p.fault;
            if (--p.count <= 0)
                faults_.removeAt(i);
            return f;
        }
        return std::nullopt;
    }

private:
    struct Pending {
        Fault fault;
        int count;
        QByteArray prefix;
    };
    QList<Pending> faults_;
};

} // namespace tav::sim
