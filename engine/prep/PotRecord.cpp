#include "engine/prep/PotRecord.h"

#include "engine/prep/DilutorPrep.h"

#include "platform/OwnFiles.h"
#include "platform/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tav {

namespace {
constexpr qint64 kMaxRecordBytes = 1 << 20; // a tray of 255 positions is far less
const QString kKind = QStringLiteral("tavorine-dilutor-positions");
} // namespace

QString PotRecordPath(int slot) { return AppPath(QStringLiteral("Dilutor%1.pos").arg(slot)); }

TPotRecord::TPotRecord(QString path) : path_(std::move(path)) {}

bool TPotRecord::Load(QString* why) {
    if (path_.isEmpty())
        return true;
    OwnFile f(path_);
    try {
        if (!f.open(QIODevice::ReadOnly)) {
            if (f.openErrno() == ENOENT)
                return true;
            if (why)
                *why = QStringLiteral("Cannot read \"%1\". %2").arg(ShownName(path_), f.errorString());
            return false;
        }
    } catch (const ForeignLinkError& e) {
        if (why)
            *why = e.text();
        return false;
    }
    const QByteArray bytes = f.read(kMaxRecordBytes + 1);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (bytes.size() > kMaxRecordBytes || err.error != QJsonParseError::NoError || !doc.isObject() ||
        doc.object().value(QStringLiteral("kind")).toString() != kKind) {
        if (why)
            *why = QStringLiteral("\"%1\" is not a record of the dilutor's positions.").arg(ShownName(path_));
        return false;
    }
    for (const QJsonValue& v : doc.object().value(QStringLiteral("positions")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.step.target = o.value(QStringLiteral("pos")).toInt();
        if (e.step.target < 1 || e.step.target > kPrepMaxPosition)
            continue;
        e.step.source = o.value(QStringLiteral("source")).toInt();
        e.step.aspirate = float(o.value(QStringLiteral("taken")).toDouble());
        e.step.diluted = o.value(QStringLiteral("total")).toInt();
        for (const QJsonValue& c : o.value(QStringLiteral("row")).toArray())
            e.step.cells << c.toString();
        e.whole = o.value(QStringLiteral("whole")).toBool();
        pots_[e.step.target] = e;
    }
    return true;
}

bool TPotRecord::save(QString* why) {
    if (path_.isEmpty())
        return true;
    QJsonArray list;
    for (const Entry& e : pots_) {
        QJsonObject o;
        o[QStringLiteral("pos")] = e.step.target;
        o[QStringLiteral("source")] = e.step.source;
        o[QStringLiteral("taken")] = double(e.step.aspirate);
        o[QStringLiteral("total")] = e.step.diluted;
        o[QStringLiteral("row")] = QJsonArray::fromStringList(e.step.cells);
        o[QStringLiteral("whole")] = e.whole;
        list << o;
    }
    QJsonObject top;
    top[QStringLiteral("kind")] = kKind;
    top[QStringLiteral("positions")] = list;
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Indented);
    // A fresh file renamed over the old one: a crash leaves one or the other whole.
    OwnSaveFile f(path_);
    try {
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
            return true;
    } catch (const ForeignLinkError& e) {
        if (why)
            *why = e.text();
        return false;
    }
    if (why)
        *why = QStringLiteral("Cannot write \"%1\". %2").arg(ShownName(path_), f.errorString());
    return false;
}

bool TPotRecord::Began(const PrepStep& step, QString* why) {
    pots_[step.target] = Entry{step, false};
    return save(why);
}

bool TPotRecord::Filled(const PrepStep& step, QString* why) {
    pots_[step.target] = Entry{step, true};
    return save(why);
}

bool TPotRecord::Untouched(int pot, QString* why) { return Emptied(pot, why); }

bool TPotRecord::Emptied(int pot, QString* why) {
    if (pots_.remove(pot) == 0)
        return true;
    return save(why);
}

QString TPotRecord::Describe(int pot) const {
    const auto it = pots_.constFind(pot);
    if (it == pots_.cend())
        return {};
    const QStringList& c = it->step.cells;
    const bool standard = c.value(2).trimmed() == QLatin1String("Cal");
    // Names as the record holds them, shown so that none can rewrite the question.
    const QString what = standard ? QStringLiteral("the standard \"%1\"").arg(ShownName(c.value(3).trimmed()))
                                  : QStringLiteral("the sample \"%1\"").arg(ShownName(c.value(4).trimmed().isEmpty()
                                                                                           ? c.value(3).trimmed()
                                                                                           : c.value(4).trimmed()));
    return it->whole ? what : QStringLiteral("part of ") + what;
}

} // namespace tav
