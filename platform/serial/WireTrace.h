#pragma once
#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// What a driver puts on its line and takes off it, for a service engineer
// tracing a field problem. Each driver has its own logging category, off by
// default, switched on with QT_LOGGING_RULES ("tav.sampler.debug=true"):
//
//   tav.analyser: 13:02:11.482 > "?I\r"
//   tav.analyser: 13:02:11.540 < "IE0\r"
//   tav.analyser: 13:02:11.541 wait "I50^I00^IF0^IE0^I60" -> 4
//
// Received bytes are gathered into lines (ended by CR or LF) before they are
// logged, so one reply gives one entry whatever the chunks it came in.
namespace tav {

class WireTrace {
public:
    using Category = const QLoggingCategory& (*)();
    explicit WireTrace(Category category, QString line = {}) : category_(category), line_(std::move(line)) {}

    bool enabled() const { return category_().isDebugEnabled(); }
    // The line this trace speaks for ("aux" for a driver's second port); shown in each entry.
    void setLine(const QString& name) { line_ = name; }

    void sent(const QByteArray& bytes);
    // Takes received bytes; complete lines are logged at once, the rest when
    // the line ends or at flush.
    void received(const QByteArray& bytes);
    void received(char byte) { received(QByteArray(1, byte)); }
    // Logs bytes the driver has already cut into one unit (a signal frame).
    void receivedUnit(const QByteArray& bytes);
    // Logs a partial line held back (a reply without its line end).
    void flush();
    // A note of the driver's own ("wait ... -> 0", "retry 3").
    void note(const QString& text);

    // Bytes as a quoted text: printable characters as they are, CR and LF as
    // \r and \n, others as \xNN.
    static QString escape(const QByteArray& bytes);

private:
    void emitEntry(const QString& text);

    Category category_;
    QString line_;
    QByteArray pending_;
};

} // namespace tav
