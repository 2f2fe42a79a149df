// Generated sessions of every operation a chemist has at the preparation
// dialogs of two slots, judged after each by what the pots hold (the ledger of
// the dilutor's commands), the answers given and the sequence rows.
#include "PrepLab.h"

#include "common/BoundedCheck.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sstream>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tav::test {
namespace {

using R = MsgResult;

// Two slots, each its own tray, dialogs and sequence; the method's standards.
struct Bench {
    ChemistDialogs dialogs;
    PrepLab labs[2]{PrepLab(&dialogs), PrepLab(&dialogs)};
    QStringList method;
    std::ostringstream log;
    QList<QByteArray> copies[2]; // each slot's record as it stood at earlier steps (a chemist's copies)

    Bench() {
        for (int slot = 0; slot < 2; ++slot) {
            QFile f(labs[slot].record->Path());
            if (f.open(QIODevice::ReadOnly))
                copies[slot] << f.readAll();
        }
    }
};

struct Plan {};
using Op = rc::state::Command<Plan, Bench>;

void Expect(Bench& b, int slot) {
    PrepLab& lab = b.labs[slot];
    const QString why = lab.Check();
    if (!why.isEmpty())
        RC_FAIL(why.toStdString() + "\nafter:" + b.log.str() + "\nslot " + std::to_string(slot + 1) + ", executed " +
                std::to_string(lab.executed) + ", sequence:\n  " + lab.shortRows().join("\n  ").toStdString() +
                "\nquestions:\n  " + lab.asked.join("\n  ").toStdString());
}

PrepLab& Use(Bench& b, int slot) { return b.labs[slot]; }

int Slot() { return *rc::gen::weightedElement<int>({{4, 0}, {1, 1}}); }
// A whole number in [lo, hi) drawn alike at every size (RapidCheck's inRange
// reaches only the low part of its range at the sizes these sessions run at).
rc::Gen<int> Any(int lo, int hi) {
    std::vector<int> v;
    for (int i = lo; i < hi; ++i)
        v.push_back(i);
    return rc::gen::elementOf(v);
}
QList<R> Answers() {
    const auto v = *rc::gen::container<std::vector<int>>(5, rc::gen::weightedElement<int>({{9, 0}, {9, 1}, {2, 2}}));
    QList<R> out;
    for (int a : v)
        out << (a == 0 ? R::Yes : a == 1 ? R::No : R::Cancel);
    return out;
}
PrepLab::Stop AStop() {
    PrepLab::Stop s;
    s.at = *rc::gen::weightedOneOf<int>({{4, rc::gen::just(-1)}, {1, rc::gen::inRange(0, 5)}});
    s.cancel = *rc::gen::arbitrary<bool>();
    s.inPot = *rc::gen::arbitrary<bool>();
    s.kill = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}}) == 1;
    return s;
}

// A kill ends the program: the other slot starts again with it.
void AfterKill(Bench& b, int slot) {
    if (b.labs[slot].killed) {
        b.labs[1 - slot].Restart();
        b.log << " killed, started again";
    }
}
const std::vector<int> kPots{2, 3, 4, 5, 6, 7, 8, 21, 22};
const std::vector<QString> kConcs{"25", "40", "10", "5", "50", "2", "15", "30", "0"};
// A concentration as a chemist may write it: "5", "5.0", "5.00".
QString Written(const QString& conc, int form) {
    return form == 0 || conc.contains(u'.') ? conc : conc + (form == 1 ? QStringLiteral(".0") : QStringLiteral(".00"));
}
// Two texts of one concentration, compared as a chemist reads them.
bool SameNumber(const QString& a, const QString& b) {
    bool okA = false, okB = false;
    const double x = a.trimmed().toDouble(&okA), y = b.trimmed().toDouble(&okB);
    return okA && okB ? x == y : a.trimmed() == b.trimmed();
}

QString AnswersText(const QList<R>& a) {
    QStringList s;
    for (R r : a)
        s << (r == R::Yes ? "Y" : r == R::No ? "N" : "C");
    return s.join("");
}
std::string StopText(const PrepLab::Stop& s) {
    return s.at < 0 ? ""
                    : " stop" + std::to_string(s.at) + (s.kill ? "kill" : s.cancel ? "cancel" : "fail") +
                          (s.inPot ? "In" : "Before");
}

struct PrepareStandards : Op {
    int slot = Slot();
    std::vector<int> picks = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(1, 9), rc::gen::inRange(0, 9));
    std::vector<int> pots = *rc::gen::container<std::vector<int>>(9, rc::gen::elementOf(kPots));
    int changed = *rc::gen::weightedOneOf<int>({{3, rc::gen::just(-1)}, {1, rc::gen::inRange(0, 8)}});
    QString changedTo = *rc::gen::elementOf(kConcs);
    PrepLab::Stock stock{*rc::gen::weightedElement<int>({{4, 1}, {1, 9}}),
                         double(*rc::gen::weightedElement<int>({{4, 500}, {1, 1000}})),
                         *rc::gen::weightedElement<int>({{4, 20}, {1, 25}, {1, 30}}),
                         *rc::gen::weightedElement<int>({{4, 50}, {1, 40}, {1, 30}})};
    QList<R> answers = Answers();
    PrepLab::Stop stop = AStop();
    std::vector<int> forms = *rc::gen::container<std::vector<int>>(9, rc::gen::weightedElement<int>({{6, 0}, {1, 1}, {1, 2}}));
    bool twice = *rc::gen::weightedElement<int>({{12, 0}, {1, 1}}) == 1; // one concentration in two rows

    void run(const Plan&, Bench& b) const override {
        PrepLab& lab = Use(b, slot);
        lab.methodStandards = int(b.method.size());
        // Any of the method's standards (or others) in any order, each into a pot of its own,
        // the concentrations written in any form.
        QList<StandardRow> rows;
        QSet<int> usedPots;
        QStringList usedConcs;
        bool doubled = false;
        for (size_t i = 0; i < picks.size(); ++i) {
            QString conc = picks[i] < b.method.size() ? b.method[picks[i]] : kConcs[size_t(picks[i]) % kConcs.size()];
            if (int(i) == changed)
                conc = changedTo;
            conc = Written(conc, forms[i % forms.size()]);
            const int pot = pots[i % pots.size()];
            bool seen = false;
            for (const QString& c : usedConcs)
                seen = seen || SameNumber(c, conc);
            if (usedPots.contains(pot) || (seen && (!twice || doubled)) || pot == stock.pos)
                continue;
            doubled = doubled || seen;
            usedPots.insert(pot);
            usedConcs << conc;
            rows << StandardRow{QString::number(pot), conc, {}, {}};
        }
        b.log << "\n slot" << slot + 1 << " standards";
        for (const StandardRow& r : rows)
            b.log << ' ' << r.position.toStdString() << ':' << r.conc.toStdString();
        b.log << " stock" << stock.pos << '/' << stock.conc << '/' << stock.minVol << '-' << stock.maxVol << ' '
              << AnswersText(answers).toStdString() << StopText(stop);
        const int fills = lab.ledger.FillCount();
        const QList<QStringList> before = lab.rows();
        lab.Standards(rows, answers, stop, stock);
        b.log << " asked" << lab.asked.size();
        AfterKill(b, slot);
        // Two standards of one concentration: refused before anything moves.
        if (doubled)
            RC_ASSERT(lab.ledger.FillCount() == fills && lab.rows() == before);
        Expect(b, slot);
    }
    void show(std::ostream& os) const override { os << "PrepareStandards"; }
};

struct PrepareSamples : Op {
    int slot = Slot();
    std::vector<int> tubes = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(1, 4), rc::gen::elementOf(kPots));
    int first = *rc::gen::inRange(1, 8);
    QList<R> answers = Answers();
    PrepLab::Stop stop = AStop();

    void run(const Plan&, Bench& b) const override {
        PrepLab& lab = Use(b, slot);
        QList<std::pair<int, int>> list;
        QSet<int> used;
        int k = first;
        for (int t : tubes)
            if (!used.contains(t)) {
                used.insert(t);
                list << std::pair{k++, t};
            }
        b.log << "\n slot" << slot + 1 << " samples";
        for (const auto& [s, t] : list)
            b.log << " S" << s << ':' << t;
        b.log << ' ' << AnswersText(answers).toStdString() << StopText(stop);
        lab.Samples(list, answers, stop);
        b.log << " asked" << lab.asked.size();
        AfterKill(b, slot);
        Expect(b, slot);
    }
    void show(std::ostream& os) const override { os << "PrepareSamples"; }
};

// A run's autodilution on the slot's tray: successive copies of a sample into
// the tube range, the dilutor failing or the program killed at any one.
struct RunDilutes : Op {
    int slot = Slot();
    int sample = *rc::gen::inRange(1, 21);
    int copies = *rc::gen::inRange(1, 4);
    QList<R> answers = Answers();
    PrepLab::Stop stop = AStop();

    void run(const Plan&, Bench& b) const override {
        PrepLab& lab = Use(b, slot);
        b.log << "\n slot" << slot + 1 << " run dilutes S" << sample << " x" << copies << " from pot " << lab.nextPot
              << ' ' << AnswersText(answers).toStdString() << StopText(stop);
        const int made = lab.RunDilutions(sample, copies, answers, stop);
        b.log << " made" << made << " asked" << lab.asked.size();
        AfterKill(b, slot);
        Expect(b, slot);
    }
    void show(std::ostream& os) const override { os << "RunDilutes"; }
};

// The record changed between two starts of the program (or removed while it
// runs): removed, cut, emptied, replaced by another folder's or the other
// slot's, or the program started on another data folder (then loaded, maybe New).
struct RecordChanged : Op {
    int slot = Slot();
    int how = *rc::gen::inRange(0, 7);
    bool fresh = *rc::gen::arbitrary<bool>();
    int pot = *rc::gen::elementOf(kPots);

    void run(const Plan&, Bench& b) const override {
        static const char* const kHow[] = {"removed", "cut", "emptied", "replaced by another folder's",
                                           "replaced by the other slot's", "another data folder",
                                           "removed while the program runs"};
        b.log << "\n slot" << slot + 1 << " record " << kHow[how];
        PrepLab& lab = Use(b, slot);
        // Between two starts: the programs closed first (removed while one runs: it runs on).
        if (how != 6)
            for (PrepLab& l : b.labs)
                l.Closing();
        const QString path = lab.record->Path();
        switch (how) {
        case 0:
        case 6: QFile::remove(path); break;
        case 1: QFile::resize(path, QFileInfo(path).size() / 2); break;
        case 2: QFile::resize(path, 0); break;
        case 3:
        case 4: {
            // A whole record of its own, naming a pot of this tray as it never held it.
            lab.otherFolders.push_back(std::make_unique<QTemporaryDir>());
            const QString other = how == 3 ? lab.otherFolders.back()->filePath("Dilutor1.pos")
                                           : QFileInfo(path).absolutePath() + "/Dilutor2.pos";
            TPotRecord r(other);
            r.AllEmptied();
            if (!fresh)
                r.Filled(PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = pot,
                                  .cells = {QString::number(pot), "1", "Cal", "99", ""}});
            QFile::remove(path);
            QFile::copy(other, path);
            break;
        }
        default:
            for (PrepLab& l : b.labs) {
                l.otherFolders.push_back(std::make_unique<QTemporaryDir>());
                l.StartIn(l.otherFolders.back()->path());
                l.RecordCannotVouch();
            }
            break;
        }
        if (how == 6) {
            Expect(b, slot);
            return;
        }
        if (how < 5)
            lab.RecordCannotVouch();
        for (PrepLab& l : b.labs) {
            l.afterPrep = false;
            l.Restart();
            if (how == 5 && fresh)
                l.NewSequence();
        }
        Expect(b, 0);
        Expect(b, 1);
    }
    void show(std::ostream& os) const override { os << "RecordChanged"; }
};

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The service program's Dilute into pot, on the same data folder (its record
// read at its Dilute): a pot it would have to ask about, or one a row names, its
// user leaves alone. What went in goes into the ledger.
void ServiceDilute(PrepLab& lab, int pot, int sample, std::ostringstream& log) {
    TPotRecord other(lab.record->Path());
    other.Load();
    bool named = false;
    for (int r = lab.executed + 1; r <= lab.lastRow(); ++r)
        named = named || lab.seq.Cells(1, r).trimmed().toInt() == pot;
    if (named || !other.MayFill(pot) || lab.ledger.Holds(pot)) {
        log << " (left alone)";
        return;
    }
    THandPots hand(other);
    RC_ASSERT(hand.MayFill(pot));
    RC_ASSERT(hand.Began(30 + sample, pot, 1, 10));
    lab.ledger.MoveOver(30 + sample);
    lab.ledger.Take(1);
    lab.ledger.FillPot(pot, 10, true);
    hand.Ended(pot, true, true);
}

// The same where the service program's user empties the pot first and answers
// Yes at its question (the pot the chemist's open question names).
void ServiceDiluteAfterYes(PrepLab& lab, int pot, int sample, std::ostringstream& log) {
    bool named = false;
    for (int r = lab.executed + 1; r <= lab.lastRow(); ++r)
        named = named || lab.seq.Cells(1, r).trimmed().toInt() == pot;
    if (named) {
        log << " (left alone)";
        return;
    }
    TPotRecord other(lab.record->Path());
    other.Load();
    lab.ledger.Empty(pot);
    lab.dialogs.otherProgram = true;
    THandPots hand(other);
    const bool may = hand.MayFill(pot) && hand.Began(30 + sample, pot, 1, 10);
    lab.dialogs.otherProgram = false;
    if (!may) {
        log << " (emptied, refused)";
        return;
    }
    log << " (emptied, diluted)";
    lab.ledger.MoveOver(30 + sample);
    lab.ledger.Take(1);
    lab.ledger.FillPot(pot, 10, true);
    lab.dialogs.otherProgram = true;
    hand.Ended(pot, true, true);
    lab.dialogs.otherProgram = false;
}

// A second writer of the record while the program runs, between any two steps:
// the service program's Dilute into a pot (now, or while the program's next
// question is open), or an earlier copy of the record written over it in place
// (as cp writes), removed and written again, or renamed over it.
struct OtherWriter : Op {
    int slot = Slot();
    int how = *rc::gen::weightedElement<int>({{2, 0}, {2, 4}, {3, 5}, {2, 6}, {1, 1}, {1, 2}, {1, 3}});
    int pot = *rc::gen::elementOf(kPots);
    int pick = *Any(0, 8);
    int sample = *Any(1, 21);

    void run(const Plan&, Bench& b) const override {
        static const char* const kHow[] = {"the service program's Dilute into", "an earlier copy written in place",
                                           "an earlier copy removed and written again", "an earlier copy renamed over",
                                           "at the next question, the service program's Dilute into",
                                           "at the next question, the service program's user empties and dilutes into "
                                           "a pot it names",
                                           "the service program's Dilute, made the same again while the next question "
                                           "names its pot, into"};
        b.log << "\n slot" << slot + 1 << " record: " << kHow[how];
        PrepLab& lab = Use(b, slot);
        lab.afterPrep = false; // not this program's preparation: the rules right after one do not apply
        QList<QByteArray>& copies = b.copies[slot];
        const QString path = lab.record->Path();
        const QByteArray now = FileBytes(path);
        if (how == 5) {
            // The chemist has emptied the pots a Yes names and not yet clicked it.
            const int k = sample, n = pick;
            std::ostringstream* log = &b.log;
            PrepLab* l = &lab;
            b.dialogs.atQuestion = [l, k, n, log] {
                const QList<int> named = ChemistDialogs::Named(l->dialogs.open);
                if (named.isEmpty())
                    return;
                const int p = named[n % named.size()];
                *log << " [at the question: " << p;
                ServiceDiluteAfterYes(*l, p, k, *log);
                *log << "]";
            };
            return;
        }
        if (how == 6) {
            // What the question shows reads the same as what is in the pot when it is answered.
            b.log << " " << pot;
            copies << now;
            ServiceDilute(lab, pot, sample, b.log);
            Expect(b, slot);
            const int p = pot, k = sample;
            std::ostringstream* log = &b.log;
            PrepLab* l = &lab;
            b.dialogs.atQuestion = [l, p, k, log] {
                if (!ChemistDialogs::Named(l->dialogs.open).contains(p))
                    return;
                *log << " [at the question: " << p << " again";
                ServiceDiluteAfterYes(*l, p, k, *log);
                *log << "]";
            };
            return;
        }
        if (how == 0 || how == 4) {
            b.log << " " << pot;
            copies << now;
            if (how == 4) {
                const int p = pot, k = sample;
                std::ostringstream* log = &b.log;
                PrepLab* l = &lab;
                b.dialogs.atQuestion = [l, p, k, log] { ServiceDilute(*l, p, k, *log); };
                return;
            }
            ServiceDilute(lab, pot, sample, b.log);
            Expect(b, slot);
            return;
        }
        if (copies.isEmpty() || lab.record->Path().isEmpty()) {
            copies << now;
            return;
        }
        // The program's window has read the file since the other program wrote
        // (it does at each question and repaint): what the copy undoes was known.
        lab.record->Refresh();
        const QByteArray old = copies[pick % copies.size()];
        const QByteArray current = FileBytes(path);
        copies << current;
        if (old == current || old.isEmpty())
            return;
        switch (how) {
        case 1: {
            QFile f(path);
            RC_ASSERT(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
            break;
        }
        case 2: {
            QFile::remove(path);
            QFile f(path);
            RC_ASSERT(f.open(QIODevice::WriteOnly));
            f.write(old);
            break;
        }
        default: {
            const QString aside = path + ".copy";
            QFile f(aside);
            RC_ASSERT(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
            f.close();
            RC_ASSERT(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0);
            break;
        }
        }
        lab.RecordCannotVouch();
        lab.copyUnseen = true;
        Expect(b, slot);
    }
    void show(std::ostream& os) const override { os << "OtherWriter"; }
};

// Another program holds the record's lock for a while (an open file with its
// flock), or something else stands at the lock's name (a link, one that leads
// nowhere, a pipe, a folder), during one preparation or a run's dilutions; held
// throughout, or let go while the first question is open. Held throughout:
// nothing is dispensed and the record keeps its bytes.
struct LockHeld : Op {
    int slot = Slot();
    int how = *rc::gen::weightedElement<int>({{4, 0}, {3, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}});
    int what = *Any(0, 3); // standards, samples, run dilutes
    std::vector<int> pots = *rc::gen::container<std::vector<int>>(3, rc::gen::elementOf(kPots));
    std::vector<int> picks = *rc::gen::container<std::vector<int>>(3, Any(0, 9));
    int sample = *Any(1, 21);
    QList<R> answers = Answers();
    // Meanwhile an earlier copy of the record written in place, and the service
    // program's Dilute into a pot once the lock is let go.
    bool copy = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}}) == 1;
    int pick = *Any(0, 8);
    int into = *rc::gen::elementOf(kPots);

    void run(const Plan&, Bench& b) const override {
        static const char* const kHow[] = {"held throughout", "let go at the first question", "a link",
                                           "a link that leads nowhere", "a fifo", "a folder"};
        PrepLab& lab = Use(b, slot);
        const QString path = lab.record->Path();
        const QString lock = path + ".lock";
        b.log << "\n slot" << slot + 1 << " the record's lock: " << kHow[how];
        b.dialogs.atQuestion = nullptr; // no other writer meanwhile: it could not write either
        QFile::remove(lock);
        int fd = -1;
        const QByteArray name = QFile::encodeName(lock);
        switch (how) {
        case 0:
        case 1:
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            RC_ASSERT(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
            break;
        case 2: {
            QFile f(path + ".elsewhere");
            RC_ASSERT(f.open(QIODevice::WriteOnly));
            RC_ASSERT(::symlink(QFile::encodeName(path + ".elsewhere").constData(), name.constData()) == 0);
            break;
        }
        case 3: RC_ASSERT(::symlink(QFile::encodeName(path + ".gone").constData(), name.constData()) == 0); break;
        case 4: RC_ASSERT(::mkfifo(name.constData(), 0666) == 0); break;
        default: RC_ASSERT(QDir().mkdir(lock)); break;
        }
        const auto held = std::make_shared<int>(fd); // one holder, let go once
        const auto letGo = [held, lock, path] {
            if (*held >= 0)
                ::close(*held);
            *held = -1;
            if (QFileInfo(lock).isDir() && !QFileInfo(lock).isSymLink())
                QDir().rmdir(lock);
            else
                QFile::remove(lock);
            QFile::remove(path + ".elsewhere");
        };
        if (how == 1)
            b.dialogs.atQuestion = letGo;
        bool copied = false;
        if (copy) {
            QList<QByteArray>& copies = b.copies[slot];
            lab.record->Refresh(); // read (not written: the lock is not had)
            const QByteArray current = FileBytes(path);
            const QByteArray old = copies.isEmpty() ? QByteArray() : copies[pick % copies.size()];
            copies << current;
            if (!old.isEmpty() && old != current) {
                QFile f(path);
                RC_ASSERT(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(old);
                f.close();
                b.log << ", an earlier copy written in place";
                lab.RecordCannotVouch();
                lab.copyUnseen = true;
                lab.afterPrep = false;
                copied = true;
            }
        }
        const QByteArray before = FileBytes(path);
        const int fills = lab.ledger.FillCount();
        if (what == 0) {
            QList<StandardRow> rows;
            QSet<int> used;
            QStringList concs;
            for (size_t i = 0; i < pots.size(); ++i) {
                const QString c = picks[i] < b.method.size() ? b.method[picks[i]] : kConcs[size_t(picks[i]) % kConcs.size()];
                if (used.contains(pots[i]) || concs.contains(c) || pots[i] == 1)
                    continue;
                used.insert(pots[i]);
                concs << c;
                rows << StandardRow{QString::number(pots[i]), c, {}, {}};
            }
            lab.methodStandards = int(b.method.size());
            b.log << " standards";
            for (const StandardRow& r : rows)
                b.log << ' ' << r.position.toStdString() << ':' << r.conc.toStdString();
            b.log << ' ' << AnswersText(answers).toStdString();
            lab.Standards(rows, answers);
        } else if (what == 1) {
            QList<std::pair<int, int>> list;
            QSet<int> used;
            int k = sample;
            for (int t : pots)
                if (!used.contains(t)) {
                    used.insert(t);
                    list << std::pair{1 + (k++ % 20), t};
                }
            b.log << " samples";
            for (const auto& [k2, t] : list)
                b.log << " S" << k2 << ':' << t;
            b.log << ' ' << AnswersText(answers).toStdString();
            lab.Samples(list, answers);
        } else {
            b.log << " run dilutes S" << sample << " from pot " << lab.nextPot << ' ' << AnswersText(answers).toStdString();
            lab.RunDilutions(sample, 2, answers, {});
        }
        b.log << " asked" << lab.asked.size();
        const bool throughout = how != 1 || b.dialogs.atQuestion;
        b.dialogs.atQuestion = nullptr;
        letGo();
        if (throughout) {
            if (FileBytes(path) != before)
                RC_FAIL("the record was written without its lock\nafter:" + b.log.str());
            if (lab.ledger.FillCount() != fills)
                RC_FAIL("the dilutor dispensed while the record could not be locked\nafter:" + b.log.str());
        }
        Expect(b, slot);
        if (copied) {
            b.log << ", let go, the service program's Dilute into " << into;
            ServiceDilute(lab, into, sample, b.log);
            Expect(b, slot);
        }
    }
    void show(std::ostream& os) const override { os << "LockHeld"; }
};

// A row after the rows run, by a drawn number; 0 none.
int Editable(const PrepLab& lab, int n) {
    const int free = lab.lastRow() - lab.executed;
    return free > 0 ? lab.executed + 1 + n % free : 0;
}

struct EditSequence : Op {
    int slot = Slot();
    // cut, rename conc, rename position, rename type, insert sample, insert cal, move, any other cell
    // positions edited weighted up: a row then names a pot that holds what another row measures
    int kind = *rc::gen::weightedElement<int>({{1, 0}, {1, 1}, {3, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}});
    int n = *rc::gen::inRange(0, 30), m = *rc::gen::inRange(0, 30);
    int pot = *rc::gen::elementOf(kPots);
    QString conc = Written(*rc::gen::elementOf(kConcs), *rc::gen::inRange(0, 3));
    int col = *rc::gen::elementOf(std::vector<int>{1, 3, 4, 5});
    QString text = *rc::gen::elementOf(std::vector<QString>{"Soil B", "S2b", "QC", "Blank", "Sample", "Cal", "7", ""});
    // A position edited to the pot of another row (one that holds something) as often as to any pot.
    bool toOther = *rc::gen::arbitrary<bool>();
    int other = *rc::gen::inRange(0, 30);

    // The position a row is given: the pot drawn, or another row's.
    int position(const PrepLab& lab, int row) const {
        const int last = lab.lastRow();
        if (!toOther || last < 2)
            return pot;
        const int r = 1 + other % last;
        const int p = lab.seq.Cells(1, r == row ? 1 + (r % last) : r).trimmed().toInt();
        return p > 0 ? p : pot;
    }

    void run(const Plan&, Bench& b) const override {
        PrepLab& lab = Use(b, slot);
        lab.afterPrep = false;
        const int row = Editable(lab, n);
        b.log << "\n slot" << slot + 1 << ' ';
        switch (kind) {
        case 0:
            if (!row)
                return;
            b.log << "cut" << row;
            lab.Cut(row);
            break;
        case 1:
            if (!row)
                return;
            b.log << "rename" << row << "conc" << conc.toStdString();
            lab.SetCell(row, 4, conc);
            break;
        case 2:
            if (!row)
                return;
            b.log << "rename" << row << "pos" << position(lab, row);
            lab.SetCell(row, 1, QString::number(position(lab, row)));
            break;
        case 3:
            if (!row)
                return;
            b.log << "rename" << row << "type";
            lab.SetCell(row, 3, lab.seq.Cells(3, row) == "Cal" ? "Sample" : "Cal");
            break;
        case 4:
        case 5: {
            const int at = lab.executed + 1 + n % (lab.lastRow() - lab.executed + 1);
            b.log << "insert" << at << (kind == 4 ? " Sample " : " Cal ") << pot;
            lab.Insert(at, kind == 4 ? QStringList{QString::number(pot), "1", "Sample", "Own", "U"}
                                     : QStringList{QString::number(pot), "1", "Cal", conc, ""});
            break;
        }
        case 7:
        case 8: {
            // Any cell of any row still to run: name, ID, type, position.
            if (!row)
                return;
            const QString value = col == 1 && text.toInt() == 0 ? QString::number(position(lab, row)) : text;
            b.log << "cell" << row << ',' << col << '=' << value.toStdString();
            lab.SetCell(row, col, value);
            break;
        }
        default: {
            const int to = Editable(lab, m);
            if (!row || !to || row == to)
                return;
            b.log << "move" << row << "to" << to;
            lab.Move(row, to);
            break;
        }
        }
        Expect(b, slot);
    }
    void show(std::ostream& os) const override { os << "EditSequence"; }
};

struct RunRows : Op {
    int slot = Slot();
    int from = *rc::gen::weightedOneOf<int>({{3, rc::gen::just(-1)}, {1, rc::gen::just(1)}, {1, rc::gen::inRange(1, 12)}});
    int rows = *rc::gen::inRange(1, 5);

    void run(const Plan&, Bench& b) const override {
        PrepLab& lab = Use(b, slot);
        lab.afterPrep = false;
        // Started again from a row (the rows before it kept from editing), or carried on.
        const int start = from < 0 ? lab.executed : std::min(from - 1, lab.lastRow());
        const int to = std::min(start + rows, lab.lastRow());
        b.log << "\n slot" << slot + 1 << " run" << (from < 0 ? "" : " from " + std::to_string(start + 1)) << " to "
              << to;
        if (from >= 0)
            lab.RunTo(start);
        lab.RunTo(to);
        Expect(b, slot);
    }
    void show(std::ostream& os) const override { os << "RunRows"; }
};

struct Restart : Op {
    // New sequence; restart and load; restart, no load; restart and load, then New; the same loaded twice.
    int how = *rc::gen::weightedElement<int>({{2, 0}, {4, 1}, {2, 2}, {2, 3}, {1, 4}});
    void run(const Plan&, Bench& b) const override {
        for (int slot = 0; slot < 2; ++slot) {
            PrepLab& lab = b.labs[slot];
            lab.afterPrep = false;
            if (how != 0)
                lab.Restart();
            if (how == 4)
                lab.pots->Loaded(lab.seq, 0, lab.record.get());
            if (how == 0 || how == 2 || how == 3)
                lab.NewSequence();
        }
        static const char* const kHow[] = {"\n new sequences", "\n saved, program started again, loaded",
                                           "\n program started again, nothing loaded",
                                           "\n saved, program started again, loaded, new sequences",
                                           "\n saved, program started again, loaded twice"};
        b.log << kHow[how];
        Expect(b, 0);
        Expect(b, 1);
    }
    void show(std::ostream& os) const override { os << "Restart"; }
};

// Built on purpose around a load: standards (or a sample) made into pots, a row given
// the pot of another row, the sequence saved, the program started again and the
// sequence loaded (once or twice), then a preparation at those pots or of those
// standards; the details drawn.
struct LoadedPots : Op {
    int slot = Slot();
    bool sampleFirst = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}}) == 1;
    std::vector<int> pots = *rc::gen::container<std::vector<int>>(4, rc::gen::elementOf(kPots));
    std::vector<int> picks = *rc::gen::container<std::vector<int>>(4, rc::gen::inRange(0, 9));
    int split = *rc::gen::inRange(1, 4); // the first dialog's standards, the rest in a second
    QList<R> first = Answers(), second = Answers(), last = Answers();
    int from = *rc::gen::inRange(0, 30), to = *rc::gen::inRange(0, 30);
    bool twice = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}}) == 1;
    // Last: a standard of those rows made again in another pot; standards into their pots; a sample into one.
    int how = *rc::gen::weightedElement<int>({{2, 0}, {2, 1}, {1, 2}});
    int pick = *rc::gen::inRange(0, 30), newPot = *rc::gen::elementOf(kPots);
    QString conc = *rc::gen::elementOf(kConcs);
    int form = *rc::gen::weightedElement<int>({{4, 0}, {1, 1}, {1, 2}});
    bool withOther = *rc::gen::arbitrary<bool>();

    void run(const Plan&, Bench& b) const override {
        PrepLab& lab = Use(b, slot);
        lab.methodStandards = int(b.method.size());
        lab.afterPrep = false;
        b.log << "\n slot" << slot + 1 << " around a load:";
        // The made pots: one or two dialogs of standards, or a sample and a dialog.
        QList<StandardRow> dialogs[2];
        QSet<int> used;
        QStringList concs;
        for (size_t i = sampleFirst ? 1 : 0; i < pots.size(); ++i) {
            const QString c = picks[i] < b.method.size() ? b.method[picks[i]] : kConcs[size_t(picks[i]) % kConcs.size()];
            if (used.contains(pots[i]) || concs.contains(c))
                continue;
            used.insert(pots[i]);
            concs << c;
            dialogs[int(i) < split ? 0 : 1] << StandardRow{QString::number(pots[i]), c, {}, {}};
        }
        if (sampleFirst && !used.contains(pots[0])) {
            b.log << " samples S1:" << pots[0];
            lab.Samples({{1, pots[0]}}, first);
            Expect(b, slot);
        }
        for (int d = 0; d < 2; ++d) {
            if (dialogs[d].isEmpty())
                continue;
            b.log << " standards";
            for (const StandardRow& r : dialogs[d])
                b.log << ' ' << r.position.toStdString() << ':' << r.conc.toStdString();
            lab.Standards(dialogs[d], d == 0 && !sampleFirst ? first : second);
            Expect(b, slot);
        }
        // A row still to run given the pot of another.
        QList<int> rows;
        for (int r = lab.executed + 1; r <= lab.lastRow(); ++r) {
            const QString type = lab.seq.Cells(3, r).trimmed();
            if ((type == "Cal" || type == "Sample") && lab.seq.Cells(1, r).trimmed().toInt() > 0)
                rows << r;
        }
        QList<int> involved;
        if (rows.size() >= 2) {
            const int a = rows[from % rows.size()];
            int c = rows[to % rows.size()];
            if (c == a)
                c = rows[(to + 1) % rows.size()];
            const QString pot = lab.seq.Cells(1, c).trimmed();
            involved << lab.seq.Cells(1, a).trimmed().toInt() << pot.toInt();
            if (lab.seq.Cells(3, a).trimmed() == "Cal")
                concs.prepend(lab.seq.Cells(4, a).trimmed());
            b.log << " rename" << a << "pos" << pot.toStdString();
            lab.afterPrep = false; // an edit: the rules after a preparation no longer apply
            lab.SetCell(a, 1, pot);
            Expect(b, slot);
        }
        // Saved, the program started again, the sequence loaded (twice).
        lab.afterPrep = false;
        lab.Restart();
        if (twice)
            lab.pots->Loaded(lab.seq, 0, lab.record.get());
        b.log << " saved, started again, loaded" << (twice ? " twice" : "");
        Expect(b, slot);
        if (involved.isEmpty())
            involved = QList<int>(used.begin(), used.end());
        if (involved.isEmpty())
            return;
        const int at = involved[pick % involved.size()];
        if (how == 2) {
            b.log << " samples S1:" << at;
            lab.Samples({{1, at}}, last);
        } else {
            QList<StandardRow> list;
            const QString again = concs.isEmpty() ? conc : concs[pick % concs.size()];
            if (how == 0)
                list << StandardRow{QString::number(newPot), Written(again, form), {}, {}};
            else
                list << StandardRow{QString::number(at), Written(conc, form), {}, {}};
            const int other = involved[(pick + 1) % involved.size()];
            if (withOther && other != list[0].position.toInt() && !SameNumber(conc, again))
                list << StandardRow{QString::number(other), how == 0 ? conc : again, {}, {}};
            b.log << " standards";
            for (const StandardRow& r : list)
                b.log << ' ' << r.position.toStdString() << ':' << r.conc.toStdString();
            lab.Standards(list, last);
        }
        b.log << " asked" << lab.asked.size();
        Expect(b, slot);
    }
    void show(std::ostream& os) const override { os << "LoadedPots"; }
};

// Built on purpose around a calibration the run has begun, in three shapes, the
// details drawn: (0) a second calibration repeating one of its concentrations,
// the second's first row cut by the user, the run on into the second, then maybe
// a standard it measured made again as in (1); (1) the
// run stopped inside it or after it, a standard it measured made again in
// another pot or in its own; (2) both of its standards measured, one pot
// emptied, maybe the run started again from the top, a standard of the other's
// concentration made on its own beside a second calibration still to run. Then
// maybe samples.
struct BegunCalibration : Op {
    int slot = Slot();
    int shape = *Any(0, 3);
    std::vector<int> pots = *rc::gen::container<std::vector<int>>(12, rc::gen::elementOf(kPots));
    std::vector<int> picks = *rc::gen::container<std::vector<int>>(12, Any(0, 9));
    int first = *Any(2, 5);  // standards of the calibration begun
    int second = *Any(2, 4); // standards of one after it
    int repeat = *Any(0, 30); // which of its concentrations the second repeats
    int shift = *rc::gen::weightedElement<int>({{4, 0}, {1, -1}, {1, 1}}); // the run a row shorter or longer
    int ranInside = *Any(1, 5);
    int pick = *Any(0, 30), other = *Any(0, 30);
    int newPot = *rc::gen::elementOf(kPots);
    bool ownPot = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}}) == 1;
    bool withOther = *rc::gen::arbitrary<bool>();
    bool sameConc = *rc::gen::weightedElement<int>({{1, 0}, {3, 1}}) == 1;
    QString conc = *rc::gen::elementOf(kConcs);
    int form = *rc::gen::weightedElement<int>({{4, 0}, {1, 1}, {1, 2}});
    QList<R> firstAnswers = Answers(), lastAnswers = Answers(), sampleAnswers = Answers();
    bool samplesAfter = *rc::gen::arbitrary<bool>();
    bool againAfterCut = *rc::gen::arbitrary<bool>(); // shape 0: a standard it measured made again
    int tube = *rc::gen::elementOf(kPots);
    bool fromTop = *rc::gen::arbitrary<bool>(); // shape 2: a run started again from the top after the emptying

    void run(const Plan&, Bench& b) const override {
        PrepLab& lab = Use(b, slot);
        lab.methodStandards = int(b.method.size());
        b.log << "\n slot" << slot + 1 << " around a begun calibration (" << shape << "):";
        const int nFirst = shape == 2 ? std::min(first, 3) : first, nSecond = shape == 0 ? 3 : shape == 1 && second == 3 ? 0 : second;
        QList<StandardRow> dialogs[2];
        QSet<int> used;
        for (size_t i = 0; i < pots.size() && int(dialogs[0].size() + dialogs[1].size()) < nFirst + nSecond; ++i) {
            const int d = int(dialogs[0].size()) < nFirst ? 0 : 1;
            QString c = picks[i] < b.method.size() ? b.method[picks[i]] : kConcs[size_t(picks[i]) % kConcs.size()];
            // The second's last standard: one of the first's concentrations.
            if (shape == 0 && d == 1 && int(dialogs[1].size()) == nSecond - 1)
                c = dialogs[0][repeat % dialogs[0].size()].conc;
            bool seen = false;
            for (const StandardRow& r : dialogs[d])
                seen = seen || r.conc == c;
            // Into pots that hold nothing: the shape, not the questions, is what this step is for.
            if (used.contains(pots[i]) || seen || lab.ledger.Holds(pots[i]))
                continue;
            used.insert(pots[i]);
            dialogs[d] << StandardRow{QString::number(pots[i]), c, {}, {}};
        }
        if (dialogs[0].size() < 2)
            return;
        for (int d = 0; d < 2; ++d) {
            if (dialogs[d].isEmpty())
                continue;
            b.log << " standards";
            for (const StandardRow& r : dialogs[d])
                b.log << ' ' << r.position.toStdString() << ':' << r.conc.toStdString();
            lab.Standards(dialogs[d], firstAnswers);
            b.log << " asked" << lab.asked.size();
            Expect(b, slot);
        }
        auto rowOf = [&lab](const StandardRow& s) {
            for (int r = lab.executed + 1; r <= lab.lastRow(); ++r)
                if (lab.seq.Cells(1, r).trimmed() == s.position && lab.seq.Cells(3, r).trimmed() == "Cal" &&
                    SameNumber(lab.seq.Cells(4, r), s.conc))
                    return r;
            return 0;
        };
        lab.afterPrep = false;
        if (shape == 0 && !dialogs[1].isEmpty())
            if (const int r = rowOf(dialogs[1][0])) {
                b.log << " cut" << r;
                lab.Cut(r);
                Expect(b, slot);
            }
        const int start = rowOf(dialogs[0][0]);
        if (start == 0)
            return;
        const int ran = shape == 0 ? nFirst + 1 : shape == 2 ? 2 : std::min(ranInside, nFirst);
        const int to = std::clamp(start - 1 + ran + shift, lab.executed, lab.lastRow());
        const int was = lab.executed;
        b.log << " run to " << to;
        lab.RunTo(to);
        Expect(b, slot);
        // The standards the run measured here, as their rows name them.
        QList<StandardRow> measured;
        for (int r = was + 1; r <= lab.executed; ++r)
            if (lab.seq.Cells(3, r).trimmed() == "Cal" && lab.seq.Cells(1, r).trimmed().toInt() > 0)
                measured << StandardRow{lab.seq.Cells(1, r).trimmed(), lab.seq.Cells(4, r).trimmed(), {}, {}};
        QList<StandardRow> list;
        if ((shape == 1 || (shape == 0 && againAfterCut)) && !measured.isEmpty()) {
            const StandardRow m = measured[pick % measured.size()];
            if (ownPot || used.contains(newPot)) {
                list << StandardRow{m.position, Written(m.conc, form), {}, {}};
            } else {
                list << StandardRow{QString::number(newPot), Written(m.conc, form), {}, {}};
                const StandardRow o = dialogs[0][other % dialogs[0].size()];
                if (withOther && !SameNumber(o.conc, m.conc))
                    list << o;
            }
        } else if (shape == 2 && !measured.isEmpty()) {
            // Yes to emptying a measured pot, the dilutor stopped before anything went in.
            const StandardRow m = measured[pick % measured.size()];
            b.log << " standards " << m.position.toStdString() << ':' << m.conc.toStdString() << " emptied, stopped";
            lab.Standards({StandardRow{m.position, m.conc, {}, {}}}, {R::Yes, R::Yes, R::Yes}, {0, true, false});
            b.log << " asked" << lab.asked.size();
            Expect(b, slot);
            if (fromTop) {
                // Its rows, the emptied pot's too, stand to run again.
                b.log << " run again from the top";
                lab.RunTo(0);
                Expect(b, slot);
            }
            // Into the other measured pot, or the pot of a standard still to run; of the
            // other measured standard's concentration, or another.
            QString c = conc, pot;
            for (int k = 0; k < 2 && k < measured.size(); ++k)
                if (measured[k].position != m.position) {
                    pot = measured[k].position;
                    c = sameConc ? measured[k].conc : conc;
                }
            if (ownPot && dialogs[0].size() > 2 && rowOf(dialogs[0][2]))
                pot = dialogs[0][2].position;
            if (!pot.isEmpty())
                list << StandardRow{pot, Written(c, form), {}, {}};
        }
        if (!list.isEmpty()) {
            b.log << " standards";
            for (const StandardRow& r : list)
                b.log << ' ' << r.position.toStdString() << ':' << r.conc.toStdString();
            b.log << ' ' << AnswersText(lastAnswers).toStdString();
            lab.Standards(list, lastAnswers);
            b.log << " asked" << lab.asked.size();
            Expect(b, slot);
        }
        if ((samplesAfter || list.isEmpty()) && !used.contains(tube)) {
            b.log << " samples S1:" << tube << ' ' << AnswersText(sampleAnswers).toStdString();
            lab.Samples({{1, tube}}, sampleAnswers);
            b.log << " asked" << lab.asked.size();
            Expect(b, slot);
        }
    }
    void show(std::ostream& os) const override { os << "BegunCalibration"; }
};

// The shortest sessions generation found failing, kept as they were found.
TEST(PrepLabSessions, ShortestFailuresFound) {
    using S = StandardRow;
    struct Case {
        const char* what;
        std::function<void(PrepLab&)> steps;
    };
    const Case cases[] = {
        // The service program diluted into 7 while the program ran: its standard went on top, unasked.
        {"the service program's Dilute into 7, then a standard into 7",
         [](PrepLab& l) {
             std::ostringstream log;
             ServiceDilute(l, 7, 18, log);
             l.Standards({S{"7", "25", {}, {}}}, {});
         }},
        // The service program diluted into 6 while the run asked about 7: the Yes wrote 6 out
        // of the record and the run's copy went on top of it.
        {"the service program's Dilute into 6 while the run asks about 7",
         [](PrepLab& l) {
             std::ostringstream log;
             ServiceDilute(l, 7, 2, log);
             l.dialogs.atQuestion = [&l] {
                 std::ostringstream at;
                 ServiceDilute(l, 6, 3, at);
             };
             l.RunDilutions(1, 1, {R::Yes}, {});
         }},
        // Yes emptied pot 7, the dilutor failed before it: the standard's row measured an empty pot.
        {"pot emptied at Yes, not filled again",
         [](PrepLab& l) {
             l.Standards({S{"7", "25", {}, {}}}, {});
             l.Samples({{1, 7}}, {R::Yes}, {0, false, false});
         }},
        // Emptied at Yes and cut short with another standard: the old row stayed.
        {"pot emptied at Yes, then cut short",
         [](PrepLab& l) {
             l.Standards({S{"3", "25", {}, {}}, S{"22", "40", {}, {}}}, {}, {}, {9, 500, 25, 50});
             l.Standards({S{"22", "25", {}, {}}}, {R::Yes}, {0, false, true}, {9, 500, 25, 40});
         }},
        // One standard into a pot whose calibration held nothing else: a calibration of one.
        {"one standard into the pot of a calibration of one",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"4", "40", {}, {}}}, {}, {}, {1, 1000, 20, 50});
             l.Standards({S{"3", "30", {}, {}}, S{"8", "25", {}, {}}}, {});
             l.Standards({S{"4", "25", {}, {}}}, {R::Yes});
         }},
        // A calibration of one left by the first dialog, beside one the last one-standard dialog
        // joined: the last dialog did not make it (a long run once judged it so).
        {"a standard made again with a new one",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"22", "25", {}, {}}}, {});
             l.Standards({S{"5", "40", {}, {}}, S{"3", "25", {}, {}}}, {}, {}, {1, 1000, 30, 40});
             l.Standards({S{"4", "5", {}, {}}}, {}, {}, {9, 1000, 30, 30});
         }},
        // One standard into a pot of a calibration whose other standard it replaces: a calibration of one.
        {"one standard replacing the other of its calibration",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"7", "10", {}, {}}}, {}, {}, {9, 1000, 20, 50});
             l.Standards({S{"4", "25", {}, {}}}, {}, {}, {1, 500, 20, 40});
             l.Standards({S{"22", "5", {}, {}}, S{"3", "25", {}, {}}}, {}, {}, {1, 1000, 30, 50});
             l.Standards({S{"4", "10", {}, {}}}, {R::Yes}, {}, {1, 1000, 30, 50});
         }},
        // One standard on its own after a dialog that failed after its first standard: it
        // replaced that one alone and was a calibration of one.
        {"one standard after a dialog that failed",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"8", "25", {}, {}}}, {});
             l.Standards({S{"4", "10", {}, {}}, S{"5", "25", {}, {}}}, {R::Yes, R::Yes, R::Cancel}, {1, false, false},
                         {1, 1000, 30, 50});
             l.Standards({S{"7", "10", {}, {}}}, {R::Yes, R::No});
         }},
        // One standard on its own into a calibration whose other standard's row the user cut.
        {"one standard beside a standard whose row was cut",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"2", "40", {}, {}}}, {}, {}, {9, 500, 20, 40});
             l.Standards({S{"3", "40", {}, {}}, S{"5", "25", {}, {}}}, {R::No, R::No}, {}, {1, 1000, 30, 30});
             l.Cut(2);
             l.Standards({S{"4", "25", {}, {}}}, {R::Yes, R::No});
         }},
        // One standard on its own into the pot of a calibration whose other pot was cut short:
        // the part-filled pot counted as a standard beside it.
        {"one standard beside a pot cut short",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"21", "25", {}, {}}, S{"7", "40", {}, {}}}, {R::Yes, R::No}, {}, {9, 500, 25, 50});
             l.Standards({S{"7", "25", {}, {}}}, {R::Yes, R::Cancel, R::Yes}, {0, false, true});
             l.Standards({S{"5", "25", {}, {}}, S{"22", "40", {}, {}}}, {R::Yes, R::Cancel});
             l.Standards({S{"21", "0", {}, {}}}, {R::Yes, R::No}, {}, {1, 500, 30, 50});
         }},
        // Loaded after a restart, then a new sequence: the pots the loaded rows named were forgotten.
        {"loaded, then a new sequence",
         [](PrepLab& l) {
             l.Samples({{1, 7}}, {});
             l.Restart();
             l.NewSequence();
             l.Standards({S{"7", "25", {}, {}}}, {R::No});
         }},
        // Rows cut by hand left one standard twice under one "New Cal"; loaded after a
        // restart, both were taken into one calibration.
        {"a standard twice in a loaded calibration",
         [](PrepLab& l) {
             l.Standards({S{"2", "10", {}, {}}}, {});
             l.Standards({S{"3", "25", {}, {}}, S{"5", "10", {}, {}}}, {});
             l.Cut(2);
             l.Restart();
             l.Samples({{1, 7}}, {});
         }},
        // The run started again from row 1: its old row at pot 4 came back as pot 4's beside the
        // pot's new row, and the standard made again in pot 21 took the old one out, not the new.
        {"a run started again, then a standard made again in another pot",
         [](PrepLab& l) {
             l.Standards({S{"3", "40", {}, {}}, S{"4", "10", {}, {}}}, {});
             l.RunTo(2);
             l.Standards({S{"4", "25", {}, {}}}, {R::Yes, R::Yes});
             l.RunTo(0);
             l.RunTo(1);
             l.Standards({S{"21", "25", {}, {}}}, {});
         }},
        // The sample's calibration cut, the one the run began carried on by one standard: the
        // sample went before it, inside that calibration ahead of its new standard.
        {"a sample of a calibration cut, the begun one carried on",
         [](PrepLab& l) {
             l.Standards({S{"22", "5", {}, {}}, S{"2", "40", {}, {}}}, {});
             l.Standards({S{"3", "10", {}, {}}, S{"6", "2", {}, {}}}, {});
             l.Samples({{1, 7}}, {});
             l.RunTo(2);
             l.Cut(3);
             l.Cut(3);
             l.Standards({S{"4", "25", {}, {}}}, {});
         }},
        // The user moved a standard's row to an empty pot by its position, and a standard of
        // its own went into that pot: the user's row is no calibration the dialog made.
        {"one standard into the pot a user's row was moved to",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"4", "40", {}, {}}}, {});
             l.SetCell(1, 1, "2");
             l.Standards({S{"2", "25", {}, {}}}, {});
         }},
        // Pot 3's row run before stood ahead of the pot's new row and was laid after it; the
        // next restart took it for what pot 3 held, and 40 was made again beside pot 3's 40.
        {"a row run before laid after its pot's new row, loaded again",
         [](PrepLab& l) {
             l.Standards({S{"3", "25", {}, {}}}, {});
             l.RunTo(1);
             l.Standards({S{"8", "25", {}, {}}, S{"3", "40", {}, {}}}, {});
             l.Restart();
             l.Samples({{1, 4}}, {});
             l.Restart();
             l.Standards({S{"8", "5", {}, {}}, S{"6", "40", {}, {}}}, {});
         }},
        // Put back, these faults failed the generated sessions; kept as found.
        // A concentration compared as text: "25.0" was taken for another standard than "25".
        {"one standard written two ways",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"7", "25", {}, {}}}, {R::Yes, R::Yes}, {}, {9, 500, 20, 50});
             l.Standards({S{"2", "25.0", {}, {}}}, {R::No, R::Yes}, {}, {9, 500, 25, 30});
         }},
        // A standard measured known by its pot only: the 10 made again in pot 22 after pot 3's 10 was run.
        {"a standard measured, made again in another pot",
         [](PrepLab& l) {
             l.methodStandards = 1;
             l.Standards({S{"4", "25", {}, {}}, S{"3", "10", {}, {}}}, {}, {}, {1, 500, 20, 50});
             l.RunTo(1);
             l.RunTo(2);
             l.Samples({{1, 3}}, {R::Yes, R::Yes, R::No, R::Cancel});
             l.Standards({S{"22", "10.0", {}, {}}}, {R::No, R::No, R::No, R::Yes}, {}, {1, 500, 20, 40});
         }},
        // The record of the positions not read after a restart: pot 3 filled on top.
        {"a pot made before two restarts and new sequences",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"3", "25.00", {}, {}}}, {R::No}, {}, {1, 500, 20, 30});
             for (int i = 0; i < 2; ++i) {
                 l.Restart();
                 l.NewSequence();
             }
             l.Standards({S{"3", "10.0", {}, {}}}, {R::Yes, R::Yes}, {}, {1, 500, 30, 50});
         }},
        // "New Cal" kept on a standard moved in the layout: one dialog's standards in two calibrations.
        {"a dialog's standards after a restart without a load, one pot left out",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"5", "25", {}, {}}, S{"3", "10", {}, {}}}, {}, {}, {1, 500, 20, 50});
             l.Restart();
             l.NewSequence();
             l.Standards({S{"21", "10", {}, {}}, S{"2", "25", {}, {}}, S{"3", "40", {}, {}}}, {R::No, R::Yes},
                         {}, {1, 500, 20, 30});
         }},
        // The method-of-one rule dropped: a standard made on its own joined the last calibration.
        {"a method of one, a second standard on its own",
         [](PrepLab& l) {
             l.methodStandards = 1;
             l.Standards({S{"3", "25", {}, {}}}, {}, {}, {1, 500, 30, 50});
             l.Standards({S{"2", "40", {}, {}}}, {}, {}, {1, 1000, 25, 50});
         }},
        // A run started again from the top set the rows of a measured calibration to run
        // again, one pot emptied since: a standard made on its own into the other pot joined
        // that calibration for the emptied pot's row, which the preparation then dropped,
        // and stood alone beside a calibration still to run.
        {"one standard beside a row to run again whose pot was emptied",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"3", "10", {}, {}}, S{"2", "5", {}, {}}}, {});
             l.Standards({S{"22", "40", {}, {}}, S{"7", "50", {}, {}}}, {});
             l.RunTo(2);
             l.Standards({S{"2", "25", {}, {}}}, {R::Yes}, {0, false, false});
             l.RunTo(0);
             l.Standards({S{"3", "25", {}, {}}}, {R::Yes});
         }},
        // A method of one: a calibration of two standards the run began, one made again in its pot.
        {"a method of one, a begun calibration of two made again",
         [](PrepLab& l) {
             l.methodStandards = 1;
             l.Standards({S{"8", "40", {}, {}}, S{"4", "25", {}, {}}}, {}, {}, {1, 500, 30, 30});
             l.Standards({S{"22", "40", {}, {}}, S{"8", "25", {}, {}}}, {}, {}, {1, 500, 25, 30});
             l.RunTo(2);
             l.Standards({S{"22", "40", {}, {}}}, {R::Yes, R::No}, {}, {1, 500, 25, 50});
         }},
        // A standard's row given another standard's pot by hand; loaded after a restart, that
        // row was taken for what the pot held, and the 40 made again was a calibration of one.
        {"a standard's row moved to another standard's pot, loaded",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"22", "5", {}, {}}}, {}, {}, {9, 500, 20, 50});
             l.Standards({S{"21", "40", {}, {}}}, {});
             l.SetCell(2, 1, "22");
             l.Restart();
             l.Standards({S{"6", "40.00", {}, {}}}, {R::Yes, R::No, R::No, R::No, R::Yes});
         }},
        // A sample made before any standard, moved by the user between the rows of a calibration
        // the run then began: a standard of that calibration made again stood after the sample.
        {"a sample moved inside a begun calibration, a standard of it made again",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Samples({{1, 21}, {2, 2}}, {});
             l.Standards({S{"6", "10", {}, {}}, S{"22", "40.00", {}, {}}}, {}, {}, {1, 500, 20, 50});
             l.Move(3, 1);
             l.RunTo(1);
             l.Standards({S{"7", "40", {}, {}}}, {}, {}, {1, 500, 20, 50});
         }},
        {"a sample moved inside a begun calibration, a new one made after it",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Samples({{1, 3}}, {});
             l.Standards({S{"21", "50", {}, {}}, S{"6", "25", {}, {}}}, {}, {}, {1, 500, 20, 50});
             l.Move(2, 1);
             l.RunTo(1);
             l.Standards({S{"22", "15.0", {}, {}}, S{"8", "25", {}, {}}}, {}, {}, {1, 500, 20, 40});
         }},
        // A standard's row given the pot of the same standard made again: after a load the
        // renamed row was taken for the pot's, and the standard made once more in another pot
        // joined the calibration that still measured the pot's own row.
        {"a standard's row moved onto its own standard made again, loaded, made once more",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"2", "40", {}, {}}}, {});
             l.Standards({S{"22", "25.00", {}, {}}, S{"7", "15", {}, {}}}, {}, {}, {1, 1000, 20, 50});
             l.Samples({{1, 7}}, {R::Yes});
             l.Standards({S{"8", "25", {}, {}}}, {R::Yes});
             l.SetCell(3, 1, "8");
             l.Restart();
             l.Standards({S{"3", "25.00", {}, {}}}, {});
         }},
        // A standard's row given a position the dilutor never filled, its name edited by hand:
        // loaded after a restart it was taken for a made pot, and a standard made on its own
        // joined that row's "calibration" instead of the one whose standard stays in its pot.
        {"a row at a position never filled, loaded, a standard made on its own",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"2", "40", {}, {}}}, {});
             l.Standards({S{"21", "25", {}, {}}}, {});
             l.SetCell(1, 1, "21");
             l.Restart();
             l.pots->Observe(l.seq, 0);
             l.Standards({S{"2", "0", {}, {}}}, {R::Yes});
             l.SetCell(1, 4, "Soil B");
             l.SetCell(1, 1, "22");
             l.Standards({S{"7", "25", {}, {}}}, {});
             l.SetCell(1, 1, "2");
             l.Restart();
             l.Standards({S{"7", "25.0", {}, {}}}, {R::No});
             l.Standards({S{"6", "25", {}, {}}}, {});
         }},
        // A standard of the calibration the run began, measured and its pot emptied since:
        // it counted as staying, so a standard made on its own joined that calibration,
        // which started again with it alone.
        {"a standard on its own beside a measured standard whose pot was emptied",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"21", "40", {}, {}}, S{"8", "25", {}, {}}}, {});
             l.RunTo(2);
             l.Standards({S{"7", "50", {}, {}}}, {});
             l.Standards({S{"22", "40", {}, {}}, S{"2", "25", {}, {}}}, {});
             l.Standards({S{"21", "40", {}, {}}}, {R::Yes, R::No});
             l.Standards({S{"7", "25", {}, {}}}, {R::Yes});
         }},
        // A standard the run measured made again in its own pot: the calibration starts
        // again with the others entered again, asked first (Cancel there: nothing made).
        {"a measured standard made again in its own pot, the others entered again",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"5", "10", {}, {}}, S{"3", "5", {}, {}}, S{"2", "50", {}, {}}}, {});
             l.RunTo(3);
             l.Standards({S{"3", "5", {}, {}}}, {R::Yes, R::Cancel, R::Yes, R::Yes, R::Yes});
         }},
        // The next calibration's first row cut, the run on into it: its rest repeats a
        // concentration the run measured since the last "New Cal", in another pot.
        {"a calibration run on into the next, whose rest repeats a measured concentration",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"7", "25", {}, {}}, S{"4", "30", {}, {}}, S{"8", "10", {}, {}}}, {});
             l.Standards({S{"5", "5", {}, {}}, S{"6", "2", {}, {}}, S{"21", "30", {}, {}}}, {});
             l.Cut(4);
             l.RunTo(4);
             l.Standards({S{"3", "10", {}, {}}, S{"22", "25", {}, {}}}, {});
         }},
        // Both standards measured, one pot emptied since: the other made again in its own
        // pot is no calibration of one beside the next calibration's standards.
        {"a measured standard's pot emptied, the other made again in its own pot",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"4", "10", {}, {}}, S{"7", "25", {}, {}}}, {});
             l.Standards({S{"6", "2", {}, {}}, S{"5", "0", {}, {}}, S{"2", "30", {}, {}}}, {});
             l.RunTo(2);
             l.Standards({S{"7", "25", {}, {}}}, {R::Yes, R::Yes, R::Yes}, {0, true, false});
             l.Standards({S{"4", "10", {}, {}}}, {R::Yes, R::No, R::No, R::No, R::Cancel});
         }},
        // The run on into the next calibration (its first row cut), a standard it measured made
        // again in a pot emptied at a question: the calibration started again with "7 Cal 15"
        // entered again, which no message named.
        {"a measured standard made again in a pot emptied at a question",
         [](PrepLab& l) {
             l.methodStandards = 1;
             l.Standards({S{"3", "50", {}, {}}, S{"6", "30", {}, {}}, S{"2", "10", {}, {}}}, {});
             l.Standards({S{"8", "10", {}, {}}, S{"7", "15", {}, {}}, S{"21", "30", {}, {}}}, {});
             l.Cut(4);
             l.RunTo(4);
             l.Standards({S{"4", "25", {}, {}}, S{"21", "10.00", {}, {}}}, {R::Yes, R::No, R::Yes, R::Cancel, R::No},
                         {}, {1, 500, 20, 40});
         }},
        // A measured standard made again, the other left out at the question on a position the
        // record cannot vouch for, asked after the message on the rows entered again: that
        // message named "5 Cal 25", "8 Cal 30", and "6 Cal 2" was entered again as well.
        {"a standard left out at a later question, the rows entered again not named",
         [](PrepLab& l) {
             l.methodStandards = 2;
             QFile::remove(l.record->Path());
             l.RecordCannotVouch();
             l.Restart();
             l.Standards({S{"5", "25", {}, {}}, S{"22", "10", {}, {}}, S{"8", "30", {}, {}}}, {R::Yes});
             l.Standards({S{"6", "2", {}, {}}}, {R::Yes});
             l.RunTo(4);
             l.Standards({S{"21", "2.00", {}, {}}, S{"22", "10", {}, {}}}, {R::Yes, R::Yes, R::No, R::Cancel, R::No});
         }},
        // While the question on 6 was open the service program's user emptied 6 and diluted
        // into it; the Yes then took 6 for emptied and the standard went on top.
        {"a Yes after the service program diluted into the pot the question names",
         [](PrepLab& l) {
             l.Standards({S{"2", "10", {}, {}}, S{"6", "25", {}, {}}}, {});
             l.RunTo(2); // no row still to run names 6: its user may fill it
             l.dialogs.atQuestion = [&l] {
                 std::ostringstream at;
                 ServiceDiluteAfterYes(l, 6, 4, at);
                 ASSERT_EQ(at.str(), " (emptied, diluted)");
             };
             l.Standards({S{"6", "40", {}, {}}}, {R::Yes});
         }},
        // The same with a measured standard: its pot was left out, but the program still took
        // it for its own standard and entered "8 Cal 15" again as its pot stood.
        {"a measured standard's pot filled by the service program at the question",
         [](PrepLab& l) {
             l.methodStandards = 2;
             l.Standards({S{"4", "30", {}, {}}, S{"8", "15", {}, {}}, S{"7", "25", {}, {}}}, {});
             l.Standards({S{"3", "5", {}, {}}}, {});
             l.RunTo(2);
             l.dialogs.atQuestion = [&l] {
                 std::ostringstream at;
                 ServiceDiluteAfterYes(l, 8, 14, at);
             };
             l.Standards({S{"8", "15", {}, {}}}, {R::Yes, R::Yes, R::Yes}, {0, true, false});
             l.Standards({S{"4", "25.0", {}, {}}}, {R::Yes, R::Yes, R::No, R::Cancel, R::No});
         }},
        // The run's question named 7 and 8 while a link that leads nowhere stood at the lock's
        // name: the chemist emptied both at the Yes, but only 7 was known emptied (the refusal
        // stopped at the first pot), and "8 Cal 5" was entered again as its empty pot stood.
        {"a run's Yes for two pots while the lock cannot be had",
         [](PrepLab& l) {
             l.methodStandards = 3;
             l.Standards({S{"7", "15", {}, {}}, S{"8", "5", {}, {}}, S{"2", "2", {}, {}}}, {});
             l.RunTo(3);
             const QString lock = l.record->Path() + ".lock";
             QFile::remove(lock);
             ASSERT_EQ(::symlink(QFile::encodeName(l.record->Path() + ".gone").constData(),
                                 QFile::encodeName(lock).constData()),
                       0);
             l.RunDilutions(5, 1, {R::Yes}, {});
             QFile::remove(lock);
             l.Standards({S{"5", "2", {}, {}}}, {R::Yes, R::Yes, R::Yes});
         }},
        // An earlier copy written in place, read while the lock was held (what was known could
        // not go into the file); the service program then diluted into 5 over that copy, which
        // vouched for the tray: the program took its write as one made after its own and
        // vouched again, so 8 was filled unasked.
        {"an earlier copy read under a held lock, the service program's write over it",
         [](PrepLab& l) {
             const int was = std::exchange(TPotRecord::LockWaitMs(), 30);
             const QString path = l.record->Path();
             const QByteArray early = FileBytes(path);
             l.RunDilutions(1, 1, {}, {});
             l.record->Refresh();
             {
                 QFile f(path);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                 f.write(early);
             }
             l.RecordCannotVouch();
             l.copyUnseen = true;
             const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             l.Standards({S{"2", "30", {}, {}}, S{"5", "15", {}, {}}, S{"22", "10", {}, {}}}, {R::Yes});
             ::close(fd);
             TPotRecord::LockWaitMs() = was;
             std::ostringstream log;
             ServiceDilute(l, 5, 1, log);
             ASSERT_EQ(log.str(), "");
             l.Standards({S{"6", "25", {}, {}}}, {R::Yes});
             l.Standards({S{"8", "40", {}, {}}}, {});
         }},
        // The service program diluted S17 into 8; while the question on 8 was open its user
        // emptied 8 and diluted S17 into it again. The entry read as the question showed it, so
        // the Yes took 8 for emptied and the standard went on top of the new dilution.
        {"the same hand dilution made again into the pot the question names",
         [](PrepLab& l) {
             l.methodStandards = 2;
             std::ostringstream log;
             ServiceDilute(l, 8, 17, log);
             ASSERT_EQ(log.str(), "");
             l.dialogs.atQuestion = [&l] {
                 std::ostringstream at;
                 ServiceDiluteAfterYes(l, 8, 17, at);
                 ASSERT_EQ(at.str(), " (emptied, diluted)");
             };
             l.Standards({S{"8", "25", {}, {}}}, {R::Yes});
         }},
        // While the lock was held the chemist emptied 5 at a Yes (known in memory only); then
        // the program's own earlier record, naming 5, was written in place: the answer was
        // taken over that copy and 5 was filled unasked, though what went in after the Yes may
        // be lost with the writes the copy replaced.
        {"a Yes kept in memory under a held lock, the program's own older record put back",
         [](PrepLab& l) {
             const int was = std::exchange(TPotRecord::LockWaitMs(), 30);
             const QString path = l.record->Path();
             const QByteArray early = FileBytes(path);
             l.Standards({S{"5", "5", {}, {}}}, {});
             const QByteArray withFive = FileBytes(path);
             const auto putBack = [&l, &path](const QByteArray& bytes) {
                 l.record->Refresh();
                 QFile f(path);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                 f.write(bytes);
                 f.close();
                 l.RecordCannotVouch();
                 l.copyUnseen = true;
             };
             putBack(early);
             const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             l.Samples({{8, 22}, {9, 5}, {10, 8}}, {R::Yes});
             putBack(withFive);
             l.Standards({S{"6", "10", {}, {}}}, {R::Yes});
             ::close(fd);
             TPotRecord::LockWaitMs() = was;
             l.Standards({S{"5", "25", {}, {}}}, {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepLab lab;
        c.steps(lab);
        EXPECT_EQ(lab.Check().toStdString(), "") << lab.shortRows().join(", ").toStdString();
    }
}

// Another program holds the record's lock during a preparation's OK (its Yes,
// its dispenses): the OK waits once, then says it was refused and by whom;
// nothing is dispensed and the record keeps its bytes. Let go, the next OK
// makes the standard.
TEST(PrepLabSessions, ALockHeldDuringAnOkWritesNothingAndSaysWho) {
    using S = StandardRow;
    const int waitMs = 1000;
    const int was = std::exchange(TPotRecord::LockWaitMs(), waitMs);
    PrepLab l;
    l.Standards({S{"2", "10", {}, {}}, S{"6", "25", {}, {}}}, {});
    const QString path = l.record->Path();
    const QByteArray before = FileBytes(path);
    const int fills = l.ledger.FillCount();
    const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QElapsedTimer t;
    t.start();
    l.Standards({S{"6", "40", {}, {}}, S{"7", "5", {}, {}}}, {R::Yes});
    const qint64 took = t.elapsed();
    EXPECT_GE(took, waitMs - 50);
    EXPECT_LT(took, 2 * waitMs) << "waited more than once";
    EXPECT_EQ(FileBytes(path), before) << "written without the lock";
    EXPECT_EQ(l.ledger.FillCount(), fills);
    ASSERT_FALSE(l.asked.isEmpty());
    EXPECT_TRUE(l.asked.last().startsWith("The record of the dilutor's positions cannot be locked: \"" + path +
                                          ".lock\" is locked by "))
        << l.asked.join("|").toStdString();
    EXPECT_TRUE(l.asked.last().contains("which has not let it go within 1 second. ")) << l.asked.last().toStdString();
    EXPECT_TRUE(l.asked.last().contains(QStringLiteral("(process %1)").arg(::getpid())) &&
                l.asked.last().endsWith("\nNothing was prepared."))
        << l.asked.last().toStdString();
    EXPECT_EQ(l.Check().toStdString(), "");
    ::close(fd);
    l.Standards({S{"6", "40", {}, {}}, S{"7", "5", {}, {}}}, {R::Yes});
    EXPECT_EQ(l.ledger.FillCount(), fills + 2);
    EXPECT_EQ(l.Check().toStdString(), "");
    TPotRecord::LockWaitMs() = was;
}

TEST(PrepLabSessions, PotsHoldWhatTheRowsMeasure) {
    // Another program holding the record's lock is waited for a moment only.
    const int wait = std::exchange(TPotRecord::LockWaitMs(), 30);
    EXPECT_TRUE(TimedCheck(
        "preparation sessions judged by the pots", 2000, 60,
        [] {
            Bench b;
            const int n = *rc::gen::weightedOneOf<int>({{1, rc::gen::just(1)}, {2, rc::gen::inRange(2, 9)}});
            b.method = QStringList(kConcs.begin(), kConcs.begin() + n);
            b.log << "method " << b.method.join(",").toStdString();
            rc::state::check(Plan{}, b,
                             rc::state::gen::execOneOfWithArgs<PrepareStandards, PrepareStandards, PrepareSamples,
                                                               EditSequence, RunRows, Restart, Restart,
                                                               LoadedPots, LoadedPots, RunDilutes, RunDilutes,
                                                               RecordChanged, BegunCalibration, BegunCalibration,
                                                               BegunCalibration, BegunCalibration, OtherWriter,
                                                               OtherWriter, OtherWriter, LockHeld>());
        },
        25));
    TPotRecord::LockWaitMs() = wait;
}

} // namespace
} // namespace tav::test

