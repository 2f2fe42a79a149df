#include "engine/prep/PotRecord.h"

#include "engine/prep/DilutorPrep.h"

#include "platform/Dialogs.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace tav {

namespace {
constexpr qint64 kMaxRecordBytes = 1 << 20; // the load refuses more; a save never writes more
const QString kKind = QStringLiteral("tavorine-dilutor-positions");

// The data folder the record belongs to, by what a copy of the file cannot take
// along: the folder's device and inode. A record brought from elsewhere (or one
// of the other tray's) names another folder or file.
QString FolderIdentity(const QString& path) {
    struct stat st{};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

bool WholePosition(const QJsonValue& v, int& pos) {
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= 1 && d <= kPrepMaxPosition) || d != std::floor(d))
        return false;
    pos = int(d);
    return true;
}

bool ReadEntry(const QJsonValue& v, TPotRecord::Entry& e) {
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    if (!WholePosition(o.value(QStringLiteral("pos")), e.step.target))
        return false;
    const QJsonValue source = o.value(QStringLiteral("source")), taken = o.value(QStringLiteral("taken")),
                     total = o.value(QStringLiteral("total")), row = o.value(QStringLiteral("row")),
                     whole = o.value(QStringLiteral("whole"));
    if (!source.isDouble() || !taken.isDouble() || !total.isDouble() || !row.isArray() || !whole.isBool())
        return false;
    e.step.source = source.toInt();
    e.step.aspirate = float(taken.toDouble());
    e.step.diluted = total.toInt();
    for (const QJsonValue& c : row.toArray()) {
        if (!c.isString())
            return false;
        e.step.cells << c.toString();
    }
    e.whole = whole.toBool();
    return true;
}

QString NoRecordWhy(const QString& path) {
    return QStringLiteral("there is no record of what the dilutor put into this tray in this data folder (\"%1\").")
        .arg(ShownName(path));
}
} // namespace

void LoadOrWarn(TPotRecord& record, const char* who) {
    QString why;
    if (record.Load(&why))
        return;
    qWarning("%s: %s", who, qPrintable(why));
    Dialogs::current().messageDlg(why + QStringLiteral("\nWhat the dilutor put into the positions before is not known: "
                                                       "before it fills a position you have not said was emptied, you "
                                                       "are asked."),
                                  MsgType::Warning, {MsgResult::Ok});
}

QString PotRecordPath(int slot) { return AppPath(QStringLiteral("Dilutor%1.pos").arg(slot)); }

QString PotRecordPath(const QString& folder, int slot) {
    return JoinPath(folder, QStringLiteral("Dilutor%1.pos").arg(slot));
}

TPotRecord::TPotRecord(QString path) : path_(std::move(path)) {}

TPotRecord::Read TPotRecord::parse(QMap<int, Entry>& into, bool& vouched, QSet<int>& known, QString& unknownWhy,
                                   QString& why) {
    OwnFile f(path_);
    try {
        if (!f.open(QIODevice::ReadOnly)) {
            if (f.openErrno() == ENOENT)
                return Read::Missing;
            why = QStringLiteral("it cannot be read: %1").arg(f.errorString());
            return Read::Unreadable;
        }
    } catch (const ForeignLinkError& e) {
        why = e.text();
        return Read::Unreadable;
    }
    struct stat st{};
    if (::fstat(f.handle(), &st) == 0) {
        fileSeen_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
    const QByteArray bytes = f.read(kMaxRecordBytes + 1);
    if (bytes.size() > kMaxRecordBytes) {
        why = QStringLiteral("it is larger than a record can be");
        return Read::Unreadable;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    const QJsonObject top = doc.object();
    const QJsonValue positions = top.value(QStringLiteral("positions"));
    if (err.error != QJsonParseError::NoError || !doc.isObject() ||
        top.value(QStringLiteral("kind")).toString() != kKind || !positions.isArray()) {
        why = bytes.isEmpty() ? QStringLiteral("it is empty") : QStringLiteral("it is not a whole record of the positions");
        return Read::Unreadable;
    }
    // An entry that cannot be read makes the record unreadable: skipping it would
    // take a pot that holds something for an empty one.
    QMap<int, Entry> read;
    for (const QJsonValue& v : positions.toArray()) {
        Entry e;
        if (!ReadEntry(v, e)) {
            why = QStringLiteral("it is not a whole record of the positions");
            return Read::Unreadable;
        }
        read[e.step.target] = e;
    }
    const QJsonValue vouch = top.value(QStringLiteral("vouched"));
    const QJsonValue knownList = top.value(QStringLiteral("known"));
    QSet<int> answered;
    if (knownList.isArray())
        for (const QJsonValue& v : knownList.toArray()) {
            int pos = 0;
            if (!WholePosition(v, pos)) {
                why = QStringLiteral("it is not a whole record of the positions");
                return Read::Unreadable;
            }
            answered.insert(pos);
        }
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        into[it.key()] = it.value();
    const bool ours = top.value(QStringLiteral("folder")).toString() == FolderIdentity(path_) &&
                      !FolderIdentity(path_).isEmpty() &&
                      top.value(QStringLiteral("file")).toString() == QFileInfo(path_).fileName() && vouch.isBool();
    if (!ours)
        return Read::Foreign;
    vouched = vouch.toBool();
    if (!vouched) {
        known = answered;
        unknownWhy = top.value(QStringLiteral("why")).toString();
        if (unknownWhy.isEmpty())
            unknownWhy = NoRecordWhy(path_);
    }
    return Read::Ours;
}

void TPotRecord::keepAside(const QString& why) {
    QString kept, moveWhy;
    if (MoveAsideKept(path_, &kept, &moveWhy)) {
        keptAs_ = kept;
        fileSeen_ = false;
        setUnvouched(QStringLiteral("the record of what the dilutor put into this tray could not be read (%1); it is "
                                    "kept as \"%2\".")
                         .arg(why, ShownName(kept)));
    } else {
        // Never written over: the next write fails and says so.
        keepOff_ = true;
        setUnvouched(QStringLiteral("the record of what the dilutor put into this tray (\"%1\") could not be read (%2).")
                         .arg(ShownName(path_), why));
    }
}

bool TPotRecord::Load(QString* why) {
    if (path_.isEmpty())
        return true;
    QString w, unknownWhy;
    bool vouched = false;
    QSet<int> known;
    switch (parse(pots_, vouched, known, unknownWhy, w)) {
    case Read::Missing:
        setUnvouched(NoRecordWhy(path_));
        return true;
    case Read::Unreadable:
        keepAside(w);
        if (why)
            *why = QStringLiteral("The record of the dilutor's positions \"%1\" cannot be read (%2).%3")
                       .arg(ShownName(path_), w,
                            keptAs_.isEmpty() ? QString()
                                              : QStringLiteral(" It is kept as \"%1\".").arg(ShownName(keptAs_)));
        return false;
    case Read::Foreign:
        setUnvouched(QStringLiteral("the record \"%1\" was not written for this tray in this data folder.")
                         .arg(ShownName(path_)));
        return true;
    case Read::Ours:
        vouched_ = vouched;
        known_ = known;
        unknownWhy_ = unknownWhy;
        return true;
    }
    return true;
}

void TPotRecord::Refresh() {
    if (path_.isEmpty())
        return;
    struct stat st{};
    if (::lstat(QFile::encodeName(path_).constData(), &st) != 0) {
        // Removed while the program runs: what is known goes back at once. A
        // record never there stays as it was (it vouches for nothing).
        if (errno == ENOENT && fileSeen_)
            save(nullptr);
        return;
    }
    if (fileSeen_ && st.st_dev == dev_ && st.st_ino == ino_)
        return;
    // Another file at the name: what it says is added to what is known, and
    // nothing else is vouched for until the chemist answers.
    QString w, unknownWhy;
    bool vouched = false;
    QSet<int> known;
    const Read r = parse(pots_, vouched, known, unknownWhy, w);
    if (r == Read::Missing)
        return;
    if (r == Read::Unreadable) {
        keepAside(w);
        return;
    }
    known_.clear();
    setUnvouched(QStringLiteral("the record \"%1\" was replaced while the program ran.").arg(ShownName(path_)));
}

void TPotRecord::noteFile() {
    struct stat st{};
    fileSeen_ = ::lstat(QFile::encodeName(path_).constData(), &st) == 0;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
}

bool TPotRecord::save(QString* why) {
    if (path_.isEmpty())
        return true;
    if (keepOff_) {
        if (why)
            *why = QStringLiteral("\"%1\" cannot be read and could not be moved aside; it is not written over.")
                       .arg(ShownName(path_));
        return false;
    }
    // Never more than the load takes: long names are cut in the file (the pot
    // stays known; a row named otherwise is then the user's own).
    QByteArray bytes;
    for (int cut : {-1, 256, 64, 16, 0}) {
        QJsonArray list;
        for (const Entry& e : pots_) {
            QJsonObject o;
            o[QStringLiteral("pos")] = e.step.target;
            o[QStringLiteral("source")] = e.step.source;
            o[QStringLiteral("taken")] = double(e.step.aspirate);
            o[QStringLiteral("total")] = e.step.diluted;
            QStringList cells = e.step.cells;
            if (cut >= 0)
                for (QString& c : cells)
                    c.truncate(cut);
            o[QStringLiteral("row")] = QJsonArray::fromStringList(cells);
            o[QStringLiteral("whole")] = e.whole;
            list << o;
        }
        QJsonObject top;
        top[QStringLiteral("kind")] = kKind;
        top[QStringLiteral("folder")] = FolderIdentity(path_);
        top[QStringLiteral("file")] = QFileInfo(path_).fileName();
        top[QStringLiteral("vouched")] = vouched_;
        if (!vouched_) {
            QJsonArray known;
            for (int p : std::as_const(known_))
                known << p;
            top[QStringLiteral("known")] = known;
            top[QStringLiteral("why")] = unknownWhy_.left(4096);
        }
        top[QStringLiteral("positions")] = list;
        bytes = QJsonDocument(top).toJson(cut < 0 ? QJsonDocument::Indented : QJsonDocument::Compact);
        if (bytes.size() <= kMaxRecordBytes)
            break;
    }
    // A fresh file renamed over the old one: a crash leaves one or the other whole.
    OwnSaveFile f(path_);
    try {
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) {
            noteFile();
            return true;
        }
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
    const bool knownBefore = vouched_ || known_.contains(pot);
    if (pots_.remove(pot) == 0 && knownBefore)
        return true;
    if (!vouched_)
        known_.insert(pot);
    return save(why);
}

bool TPotRecord::AllEmptied(QString* why) {
    pots_.clear();
    known_.clear();
    vouched_ = true;
    unknownWhy_.clear();
    return save(why);
}

QString TPotRecord::Describe(int pot) const {
    const auto it = pots_.constFind(pot);
    if (it == pots_.cend())
        return {};
    const QStringList& c = it->step.cells;
    const bool standard = c.value(2).trimmed() == QLatin1String("Cal");
    const QString what = standard ? QStringLiteral("the standard \"%1\"").arg(ShownName(c.value(3).trimmed()))
                                  : QStringLiteral("the sample \"%1\"").arg(ShownName(c.value(4).trimmed().isEmpty()
                                                                                          ? c.value(3).trimmed()
                                                                                          : c.value(4).trimmed()));
    return it->whole ? what : QStringLiteral("part of ") + what;
}

QString TPotRecord::UnknownQuestion(const QList<int>& pots, const QString& action) const {
    QStringList names;
    for (int p : pots)
        names << QString::number(p);
    return QStringLiteral("%1 %2 may hold liquid: %3\n%4")
        .arg(pots.size() == 1 ? QStringLiteral("Position") : QStringLiteral("Positions"), names.join(QStringLiteral(", ")),
             unknownWhy_, action);
}

} // namespace tav
