#include "engine/prep/PotRecord.h"

#include "engine/prep/DilutorPrep.h"

#include "platform/Dialogs.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <algorithm>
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
    const QJsonValue made = o.value(QStringLiteral("made"));
    if (!made.isUndefined() && !made.isString())
        return false;
    e.made = made.toString();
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

namespace {
constexpr int kLockWaitMs = 10000; // another program holds it for one read and write
constexpr int kWritesKept = 64;    // writes a file names as its descent

// A write's own name, for the programs that read the file after it.
QString NewWriteId() {
    return QStringLiteral("%1-%2")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(QDateTime::currentMSecsSinceEpoch());
}
} // namespace

TPotRecord::Read TPotRecord::read(QByteArray& bytes, QString& why) {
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
    bytes = f.read(kMaxRecordBytes + 1);
    if (bytes.size() > kMaxRecordBytes) {
        why = QStringLiteral("it is larger than a record can be");
        return Read::Unreadable;
    }
    return Read::Ours;
}

TPotRecord::Read TPotRecord::parse(const QByteArray& bytes, Parsed& into, QString& why) const {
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
    for (const QJsonValue& v : positions.toArray()) {
        Entry e;
        if (!ReadEntry(v, e)) {
            why = QStringLiteral("it is not a whole record of the positions");
            return Read::Unreadable;
        }
        into.pots[e.step.target] = e;
    }
    const QJsonValue vouch = top.value(QStringLiteral("vouched"));
    const QJsonValue knownList = top.value(QStringLiteral("known"));
    if (knownList.isArray())
        for (const QJsonValue& v : knownList.toArray()) {
            int pos = 0;
            if (!WholePosition(v, pos)) {
                why = QStringLiteral("it is not a whole record of the positions");
                return Read::Unreadable;
            }
            into.known.insert(pos);
        }
    // A file of an earlier version names no writes: its bytes stand for its one.
    for (const QJsonValue& v : top.value(QStringLiteral("writes")).toArray())
        if (v.isString() && !v.toString().isEmpty())
            into.writes << v.toString();
    if (into.writes.isEmpty())
        into.writes << QStringLiteral("h:") +
                           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    const bool ours = top.value(QStringLiteral("folder")).toString() == FolderIdentity(path_) &&
                      !FolderIdentity(path_).isEmpty() &&
                      top.value(QStringLiteral("file")).toString() == QFileInfo(path_).fileName() && vouch.isBool();
    if (!ours)
        return Read::Foreign;
    into.vouched = vouch.toBool();
    if (!into.vouched) {
        into.unknownWhy = top.value(QStringLiteral("why")).toString();
        if (into.unknownWhy.isEmpty())
            into.unknownWhy = NoRecordWhy(path_);
    } else {
        into.known.clear();
    }
    return Read::Ours;
}

void TPotRecord::seen(const QByteArray& bytes, const Parsed& p) {
    fileSeen_ = true;
    seenBytes_ = bytes;
    writes_ = p.writes;
    if (!p.writes.isEmpty())
        pastWrites_.insert(p.writes.last());
}

void TPotRecord::keepAside(const QString& why) {
    QString kept, moveWhy;
    if (MoveAsideKept(path_, &kept, &moveWhy)) {
        keptAs_ = kept;
        fileSeen_ = false;
        seenBytes_.clear();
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
    QString w;
    QByteArray bytes;
    Parsed p;
    Read r = read(bytes, w);
    if (r == Read::Ours)
        r = parse(bytes, p, w);
    for (auto it = p.pots.cbegin(); it != p.pots.cend(); ++it)
        pots_[it.key()] = it.value();
    switch (r) {
    case Read::Missing:
        setUnvouched(NoRecordWhy(path_));
        noFile_ = true;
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
        seen(bytes, p);
        setUnvouched(QStringLiteral("the record \"%1\" was not written for this tray in this data folder.")
                         .arg(ShownName(path_)));
        return true;
    case Read::Ours:
        seen(bytes, p);
        vouched_ = p.vouched;
        known_ = p.known;
        unknownWhy_ = p.unknownWhy;
        noFile_ = !p.vouched && p.unknownWhy == NoRecordWhy(path_);
        return true;
    }
    return true;
}

void TPotRecord::sync() {
    QString w;
    QByteArray bytes;
    Parsed p;
    Read r = read(bytes, w);
    if (r == Read::Missing) {
        // Removed while the program runs: what is known goes back at once. A
        // record never there stays as it was (it vouches for nothing).
        if (fileSeen_ || unsaved_)
            save(nullptr);
        return;
    }
    if (r == Read::Ours && fileSeen_ && bytes == seenBytes_) {
        if (unsaved_)
            save(nullptr);
        return;
    }
    if (r == Read::Ours)
        r = parse(bytes, p, w);
    if (r == Read::Unreadable) {
        // Moved aside under the lock only; until then it vouches for nothing.
        if (holding_)
            keepAside(w);
        else
            setUnvouched(QStringLiteral("the record of what the dilutor put into this tray (\"%1\") could not be read (%2).")
                             .arg(ShownName(path_), w));
        return;
    }
    // A file whose own write this program saw before is an older file put back.
    if (r == Read::Ours && fileSeen_ && !writes_.isEmpty() && p.writes.contains(writes_.last()) &&
        !pastWrites_.contains(p.writes.last())) {
        // Written by a program that read what this one last saw: it stands as it
        // is, with what this one could not write since.
        noteRewritten(p.pots);
        const QMap<int, Entry> mine = pots_;
        pots_ = p.pots;
        if (unsaved_)
            for (auto it = mine.cbegin(); it != mine.cend(); ++it)
                if (!pots_.contains(it.key()))
                    pots_[it.key()] = it.value();
        // Where it read a file put there otherwise, before this one could write
        // what it knows over it, its pots stand but not that file's answers.
        if (!mergeUnwritten_) {
            vouched_ = p.vouched;
            known_ = p.known;
            unknownWhy_ = p.unknownWhy;
            noFile_ = !p.vouched && p.unknownWhy == NoRecordWhy(path_);
        }
        seen(bytes, p);
        applyPending();
        if (unsaved_)
            save(nullptr);
        return;
    }
    // Another file at the name: what it says is added to what is known, and
    // nothing else is vouched for until the chemist answers. Where this program
    // knew of no file (it vouched for nothing), the answers it was given stand,
    // but not the file's: an older copy put there carries answers from before
    // its pots were filled again.
    const bool hadNone = !fileSeen_ && !vouched_;
    for (auto it = p.pots.cbegin(); it != p.pots.cend(); ++it)
        pots_[it.key()] = it.value();
    seen(bytes, p);
    const bool answersHold = hadNone && r == Read::Ours;
    if (!answersHold) {
        known_.clear();
        setUnvouched(QStringLiteral("the record \"%1\" was replaced while the program ran.").arg(ShownName(path_)));
    }
    applyPending(answersHold);
    // What is known now goes into the file at once, as a write of this one's: an
    // older copy put there later never passes for one written after it. Until it
    // is written (no lock), a write made over that file is no write after this one's.
    mergeUnwritten_ = true;
    save(nullptr);
}

int& TPotRecord::LockWaitMs() {
    static int ms = kLockWaitMs;
    return ms;
}

bool TPotRecord::Same(const Shown& a, const Shown& b) {
    if (!a || !b)
        return !a && !b;
    const PrepStep &x = a->step, &y = b->step;
    // A program of an earlier version writes no names: its entries are compared by what they hold.
    const bool sameMade = a->made.isEmpty() || b->made.isEmpty() || a->made == b->made;
    return a->whole == b->whole && sameMade && x.source == y.source && x.aspirate == y.aspirate &&
           x.diluted == y.diluted && x.target == y.target && x.cells == y.cells;
}

bool TPotRecord::lockFor(OwnFileLock& lock, bool wait, QString* why) {
    // An action refused once is refused at once: it waits one time only.
    if (turn_ && !turn_->refused.isEmpty()) {
        if (why)
            *why = turn_->refused;
        return false;
    }
    QString lockWhy;
    // Only a plain file (or none) at the lock's name is the programs' lock: a
    // link, a pipe or a folder there is no lock both programs take.
    struct stat st{};
    const QByteArray name = QFile::encodeName(lockPath());
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const QString kind = S_ISLNK(st.st_mode)  ? QStringLiteral("a link")
                             : S_ISDIR(st.st_mode) ? QStringLiteral("a folder")
                             : S_ISFIFO(st.st_mode) ? QStringLiteral("a pipe (fifo)")
                                                    : QStringLiteral("not a plain file");
        lockWhy = QStringLiteral("\"%1\" is %2 of the account \"%3\", not the programs' lock file; remove it.")
                      .arg(ShownName(lockPath()), kind, ShownName(AccountName(st.st_uid)));
    } else {
        bool locked = false;
        try {
            locked = lock.lock(lockPath(), wait ? LockWaitMs() : 0, &lockWhy);
        } catch (const ForeignLinkError& e) {
            lockWhy = e.text();
        }
        if (locked)
            return true;
    }
    const QString text = QStringLiteral("The record of the dilutor's positions cannot be locked: %1").arg(lockWhy);
    if (wait && turn_)
        turn_->refused = text;
    if (why)
        *why = text;
    return false;
}

void TPotRecord::Refresh() {
    if (path_.isEmpty())
        return;
    // A read waits for no one: the programs write by rename, so what is read is
    // one whole file. Without the lock nothing is written back.
    OwnFileLock lock;
    holding_ = lockFor(lock, false, nullptr);
    sync();
    holding_ = false;
}

void TPotRecord::noteRewritten(const QMap<int, Entry>& into) {
    for (auto it = into.cbegin(); it != into.cend(); ++it)
        if (!pending_.contains(it.key()) && !Same(ShownAt(it.key()), Shown{*it}))
            rewritten_.insert(it.key());
}

void TPotRecord::keepPending(int pot, const Shown& before) {
    auto it = pending_.find(pot);
    if (it == pending_.end())
        it = pending_.insert(pot, Pending{before, {}});
    it->after = ShownAt(pot);
}

void TPotRecord::applyPending(bool answersHold) {
    // What the dilutor did while the file could not be written, over what the
    // file says now: a pot filled stays filled; a pot found untouched is taken out
    // only where the file still says what this program wrote into it. Over a file
    // put there otherwise, a pot emptied before it came is no longer known empty
    // (what went in since may be lost with the writes it replaced).
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->after) {
            pots_[it.key()] = *it->after;
        } else {
            if (Same(ShownAt(it.key()), it->before)) {
                pots_.remove(it.key());
                if (!vouched_ && answersHold)
                    known_.insert(it.key());
            }
            if (!answersHold) {
                it = pending_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

bool TPotRecord::write(const std::function<bool(QString*)>& change, QString* why, bool keep) {
    if (path_.isEmpty())
        return change(why);
    OwnFileLock lock;
    QString lockWhy;
    if (!lockFor(lock, true, &lockWhy)) {
        // Never written without it: another program may be writing. What the
        // dilutor did is kept in memory for the next write under the lock.
        QString changeWhy; // a change refused on its own account says why; a save without the lock says nothing
        if (keep) {
            sync(); // read only
            change(&changeWhy);
        }
        if (why)
            *why = changeWhy.isEmpty() ? lockWhy : changeWhy;
        return false;
    }
    holding_ = true;
    sync();
    const bool ok = change(why);
    holding_ = false;
    return ok;
}

QString TPotRecord::UnknownWhy() const {
    // A record begun where there was none holds what went in since, not the rest.
    if (noFile_ && (fileSeen_ || !pots_.isEmpty() || !known_.isEmpty()))
        return QStringLiteral("the record of what the dilutor put into this tray in this data folder (\"%1\") does not "
                              "cover these positions: it was begun when there was none, and says nothing of what the "
                              "tray held before.")
            .arg(ShownName(path_));
    return unknownWhy_;
}

bool TPotRecord::save(QString* why) {
    if (path_.isEmpty())
        return true;
    unsaved_ = true;
    if (!holding_)
        return false; // never written without the lock
    if (keepOff_) {
        if (why)
            *why = QStringLiteral("\"%1\" cannot be read and could not be moved aside; it is not written over.")
                       .arg(ShownName(path_));
        return false;
    }
    QStringList writes = writes_.mid(std::max<qsizetype>(0, writes_.size() - (kWritesKept - 1)));
    writes << NewWriteId();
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
            if (!e.made.isEmpty())
                o[QStringLiteral("made")] = e.made;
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
        top[QStringLiteral("writes")] = QJsonArray::fromStringList(writes);
        bytes = QJsonDocument(top).toJson(cut < 0 ? QJsonDocument::Indented : QJsonDocument::Compact);
        if (bytes.size() <= kMaxRecordBytes)
            break;
    }
    // A fresh file renamed over the old one: a crash leaves one or the other whole.
    OwnSaveFile f(path_);
    try {
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) {
            fileSeen_ = true;
            seenBytes_ = bytes;
            writes_ = writes;
            pastWrites_.insert(writes.last());
            unsaved_ = false;
            mergeUnwritten_ = false;
            pending_.clear();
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
    return write(
        [&](QString* w) {
            // Another program's pot since the question: nothing goes in.
            if (!path_.isEmpty() && MayHold(step.target)) {
                if (w)
                    *w = Holds(step.target)
                             ? QStringLiteral("position %1 holds %2 (written into the record since it was asked "
                                              "about)")
                                   .arg(step.target)
                                   .arg(Describe(step.target))
                             : QStringLiteral("position %1 may hold liquid: %2").arg(step.target).arg(UnknownWhy());
                return false;
            }
            pots_[step.target] = Entry{step, false, NewWriteId()};
            return save(w);
        },
        why);
}

bool TPotRecord::Filled(const PrepStep& step, QString* why) {
    return write(
        [&](QString* w) {
            const Shown before = ShownAt(step.target);
            pots_[step.target] = Entry{step, true, NewWriteId()};
            keepPending(step.target, before);
            return save(w);
        },
        why, true);
}

bool TPotRecord::Untouched(int pot, QString* why) {
    return write([&](QString* w) { return takeOut(pot, w); }, why, true);
}

bool TPotRecord::takeOut(int pot, QString* why) {
    const Shown before = ShownAt(pot);
    if (pots_.remove(pot) == 0 && (vouched_ || known_.contains(pot)))
        return !unsaved_ || save(why);
    if (!vouched_)
        known_.insert(pot);
    keepPending(pot, before);
    return save(why);
}

bool TPotRecord::Emptied(int pot, QString* why) { return emptied(pot, nullptr, why, nullptr); }

bool TPotRecord::EmptiedAsShown(int pot, const Shown& shown, QString* why, bool* changed) {
    return emptied(pot, &shown, why, changed);
}

bool TPotRecord::emptied(int pot, const Shown* shown, QString* why, bool* changed) {
    if (changed)
        *changed = false;
    // Without the lock the answer holds in memory (the pot was emptied), for the
    // next write under the lock to carry where the file still says what it did.
    return write(
        [&](QString* w) {
            // Read again first: the answer was for what the question showed.
            if (shown && Holds(pot) && !Same(ShownAt(pot), *shown)) {
                if (changed)
                    *changed = true;
                if (w)
                    *w = QStringLiteral("Position %1 now holds %2: it was written into the record while the question "
                                        "was open, so it was not taken as emptied.")
                             .arg(pot)
                             .arg(Describe(pot));
                return false;
            }
            return takeOut(pot, w);
        },
        why, true);
}

bool TPotRecord::AllEmptied(QString* why) {
    return write(
        [&](QString* w) {
            pots_.clear();
            known_.clear();
            vouched_ = true;
            noFile_ = false;
            unknownWhy_.clear();
            return save(w);
        },
        why);
}

namespace {
// A run's copy carries its sample's ID with "AD " before it, once per dilution
// (a sample or standard without an ID leaves "AD " alone).
bool CopyId(QString id) {
    if (id.trimmed() == QLatin1String("AD"))
        return true;
    return id.startsWith(QLatin1String("AD "));
}
} // namespace

QString TPotRecord::Describe(int pot) const {
    const auto it = pots_.constFind(pot);
    if (it == pots_.cend())
        return {};
    const QStringList& c = it->step.cells;
    const bool standard = c.value(2).trimmed() == QLatin1String("Cal");
    const QString name = c.value(3).trimmed(), id = c.value(4).trimmed();
    // The chemist knows a copy by its sample's name.
    const bool copy = !standard && CopyId(c.value(4)) && !name.isEmpty();
    // The run writes its copy of a standard as a sample row: what it was drawn
    // from, as the record knows it (through earlier copies), says it was a standard.
    bool ofStandard = false;
    if (copy) {
        QSet<int> seen{pot};
        for (int from = it->step.source; from > 0 && !seen.contains(from); from = pots_.value(from).step.source) {
            seen.insert(from);
            const auto src = pots_.constFind(from);
            if (src == pots_.cend() || src->step.cells.value(3).trimmed() != name)
                break;
            if (src->step.cells.value(2).trimmed() == QLatin1String("Cal")) {
                ofStandard = true;
                break;
            }
            if (!CopyId(src->step.cells.value(4)))
                break;
        }
    }
    const QString what = standard     ? QStringLiteral("the standard \"%1\"").arg(ShownName(name))
                         : ofStandard ? QStringLiteral("a copy of the standard \"%1\"").arg(ShownName(name))
                         : copy       ? QStringLiteral("a copy of the sample \"%1\"").arg(ShownName(name))
                                      : QStringLiteral("the sample \"%1\"").arg(ShownName(id.isEmpty() ? name : id));
    return it->whole ? what : QStringLiteral("part of ") + what;
}

QList<int> TPotRecord::ToAsk::All() const {
    QList<int> all = held + unknown;
    std::sort(all.begin(), all.end());
    return all;
}

TPotRecord::ToAsk TPotRecord::PotsToAsk(const QList<int>& pots) {
    Refresh();
    ToAsk out;
    for (int pot : pots) {
        if (out.held.contains(pot) || out.unknown.contains(pot))
            continue;
        if (Holds(pot)) {
            out.held << pot;
            out.shown[pot] = pots_.value(pot);
        }
        else if (Unknown(pot))
            out.unknown << pot;
    }
    return out;
}

QString TPotRecord::FillQuestion(int pot, const QString& action) {
    const ToAsk ask = PotsToAsk({pot});
    if (ask.Empty())
        return {};
    return ask.held.isEmpty() ? UnknownQuestion({pot}, action)
                              : QStringLiteral("Position %1 holds %2.\n%3").arg(pot).arg(Describe(pot), action);
}

QString TPotRecord::UnknownQuestion(const QList<int>& pots, const QString& action) const {
    QStringList names;
    for (int p : pots)
        names << QString::number(p);
    return QStringLiteral("%1 %2 may hold liquid: %3\n%4")
        .arg(pots.size() == 1 ? QStringLiteral("Position") : QStringLiteral("Positions"), names.join(QStringLiteral(", ")),
             UnknownWhy(), action);
}

} // namespace tav
