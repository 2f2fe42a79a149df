// One record of the positions that two programs (Tavorine and QmkServ) and the
// chemist share: every question and every write reads the file first, what the
// other program wrote after it stands as theirs, and a file put in its place any
// other way is merged with what is known and vouches for nothing more.
#include "engine/prep/PotRecord.h"
#include "engine/prep/RunPots.h"
#include "platform/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace tav::test {
namespace {

PrepStep standardAt(int pot, const QString& conc) {
    return PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = pot, .cells = {QString::number(pot), "1", "Cal", conc}};
}

PrepStep byHandAt(int pot) {
    return PrepStep{.source = 2, .aspirate = 1, .diluted = 10, .target = pot,
                    .cells = {QString::number(pot), "1", "Sample", "position 2, diluted by hand"}};
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<int> PotsIn(const QString& path) {
    TPotRecord r(path);
    r.Load();
    return r.Pots().keys();
}

} // namespace

// Tavorine holds standards in 2-5; QmkServ, on the same folder, dilutes by hand
// into 6. Tavorine's answers on 2-5 (Yes: emptied) keep QmkServ's pot, and its
// next question names 6 as holding the hand dilution; the record still vouches
// (another program's write is not a replaced record) and QmkServ learns the
// emptied pots.
TEST(PotRecordShared, WhatTheOtherProgramWroteIsKeptAndAskedAbout) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    TPotRecord tavorine(path);
    tavorine.AllEmptied();
    for (int pot = 2; pot <= 5; ++pot)
        ASSERT_TRUE(tavorine.Filled(standardAt(pot, QString::number(pot * 10))));
    TPotRecord qmkserv(path);
    ASSERT_TRUE(qmkserv.Load());
    ASSERT_TRUE(qmkserv.MayFill(6));
    ASSERT_TRUE(qmkserv.Began(byHandAt(6)));
    ASSERT_TRUE(qmkserv.Filled(byHandAt(6)));

    // The question on 2-6 is asked with the file read first.
    const TPotRecord::ToAsk ask = tavorine.PotsToAsk({2, 3, 4, 5, 6, 7});
    EXPECT_EQ(ask.held, (QList<int>{2, 3, 4, 5, 6}));
    EXPECT_TRUE(ask.unknown.isEmpty());
    EXPECT_EQ(tavorine.Describe(6), "the sample \"position 2, diluted by hand\"");
    for (int pot = 2; pot <= 5; ++pot)
        ASSERT_TRUE(tavorine.Emptied(pot));
    EXPECT_EQ(PotsIn(path), QList<int>{6});
    EXPECT_TRUE(tavorine.Vouches());
    EXPECT_FALSE(tavorine.MayFill(6));
    EXPECT_TRUE(tavorine.MayFill(7));
    // The other way round: QmkServ takes Tavorine's answers as they stand.
    EXPECT_TRUE(qmkserv.MayFill(3));
    EXPECT_TRUE(qmkserv.Vouches());
    EXPECT_FALSE(qmkserv.MayFill(6));
}

// Between a question and its Yes (or between two steps), another program fills
// a pot: the Yes for one pot writes no less than the file holds, and a dispense
// into the pot the other one filled is refused before anything goes in.
TEST(PotRecordShared, AWriteNeverPutsOldContentsBackNorFillsTheOthersPot) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    TPotRecord tavorine(path);
    tavorine.AllEmptied();
    ASSERT_TRUE(tavorine.Filled(standardAt(2, "10")));
    ASSERT_TRUE(tavorine.MayFill(8)); // asked: empty; then the other program fills it
    TPotRecord qmkserv(path);
    qmkserv.Load();
    ASSERT_TRUE(qmkserv.Began(byHandAt(8)));
    ASSERT_TRUE(tavorine.Emptied(2));
    EXPECT_EQ(PotsIn(path), QList<int>{8});
    QString why;
    EXPECT_FALSE(tavorine.Began(standardAt(8, "20"), &why));
    EXPECT_TRUE(why.contains("position 8 holds part of the sample")) << why.toStdString();
    EXPECT_EQ(PotsIn(path), QList<int>{8});
    EXPECT_FALSE(tavorine.Pots().value(8).whole);
}

// The record changed behind both programs' backs while Tavorine runs: an older
// copy written over it in place (as cp writes), removed and written again, or
// renamed over it; the old copy names pot 9, which Tavorine never knew. Pot 9 is
// asked about at once, nothing is vouched for any more, and Tavorine's next
// write (a held pot's Yes) keeps both what it knew (5) and what the file said (9).
TEST(PotRecordShared, ARecordChangedBehindTheProgramIsReadBeforeTheNextQuestionOrWrite) {
    const struct Case {
        const char* what;
        std::function<void(const QString& path, const QByteArray& old)> put;
    } cases[] = {
        {"written over in place",
         [](const QString& p, const QByteArray& old) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(old);
         }},
        {"removed and written again",
         [](const QString& p, const QByteArray& old) {
             ASSERT_TRUE(QFile::remove(p));
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(old);
         }},
        {"renamed over",
         [](const QString& p, const QByteArray& old) {
             const QString other = p + ".new";
             QFile f(other);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(old);
             f.close();
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("Dilutor1.pos");
        QByteArray old;
        {
            // An earlier state of the folder's record: pot 9 held.
            TPotRecord earlier(path);
            earlier.AllEmptied();
            earlier.Filled(standardAt(9, "90"));
            old = ReadAll(path);
            QFile::remove(path);
        }
        TPotRecord tavorine(path);
        tavorine.AllEmptied();
        ASSERT_TRUE(tavorine.Filled(standardAt(5, "50")));
        ASSERT_TRUE(tavorine.Filled(standardAt(7, "70")));
        c.put(path, old);
        const TPotRecord::ToAsk ask = tavorine.PotsToAsk({5, 9, 11});
        EXPECT_EQ(ask.held, (QList<int>{5, 9}));
        EXPECT_EQ(ask.unknown, QList<int>{11});
        EXPECT_TRUE(tavorine.UnknownWhy().contains("was replaced while the program ran")) << tavorine.UnknownWhy().toStdString();
        ASSERT_TRUE(tavorine.Emptied(7));
        EXPECT_EQ(PotsIn(path), (QList<int>{5, 9}));
        // Once more, this time with the Yes as the first thing after the change.
        c.put(path, old);
        ASSERT_TRUE(tavorine.Emptied(5));
        EXPECT_EQ(PotsIn(path), QList<int>{9});
        EXPECT_FALSE(tavorine.MayFill(9));
        EXPECT_FALSE(tavorine.MayFill(12));
    }
}

// A record begun where there was none holds only what went in since: the question
// says the record does not cover the other positions, not that there is none.
TEST(PotRecordShared, ARecordBegunWhereThereWasNoneSaysItDoesNotCoverTheRest) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    TPotRecord first(path);
    first.Load();
    EXPECT_TRUE(first.UnknownWhy().startsWith("there is no record of what the dilutor put")) << first.UnknownWhy().toStdString();
    ASSERT_TRUE(first.Emptied(3));
    ASSERT_TRUE(first.Filled(byHandAt(3)));
    TPotRecord next(path);
    next.Load();
    for (TPotRecord* r : {&first, &next}) {
        EXPECT_EQ(r->UnknownWhy(),
                  QStringLiteral("the record of what the dilutor put into this tray in this data folder (\"%1\") does "
                                 "not cover these positions: it was begun when there was none, and says nothing of what "
                                 "the tray held before.")
                      .arg(path));
        EXPECT_TRUE(r->MayHold(4));
        EXPECT_TRUE(r->FillQuestion(4, "Yes?").startsWith("Position 4 may hold liquid: the record of what the dilutor "
                                                            "put into this tray in this data folder"));
    }
}

// The run's one question never names the pot its copy is drawn from: a sample at
// 16, in the tube range and held in the record, is diluted into 15, and 16 is
// neither emptied at the question's Yes nor filled by a later copy.
TEST(PotRecordShared, TheRunNeverAsksToEmptyThePotItDrawsFrom) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    TPotRecord record(path);
    record.AllEmptied();
    ASSERT_TRUE(record.Filled(PrepStep{.source = 40, .aspirate = 1, .diluted = 10, .target = 16,
                                       .cells = {"16", "1", "Sample", "Hot", "ID1"}}));
    ASSERT_TRUE(record.Began(PrepStep{.source = 4, .aspirate = 1, .diluted = 10, .target = 15,
                                      .cells = {"15", "1", "Sample", "Cold", "AD ID2"}}));
    ScriptedDialogs dialogs;
    dialogs.answers.enqueue(MsgResult::Yes);
    TRunPots pots;
    pots.SetRecord(&record);
    pots.RunStarted();
    QString why;
    const int first = pots.Choose(15, 20, 16, {}, &why);
    ASSERT_EQ(dialogs.shown.size(), 1);
    const QString q = dialogs.shown[0].text;
    EXPECT_TRUE(q.startsWith("The dilutor's tube range: position 15 may hold liquid.")) << q.toStdString();
    EXPECT_FALSE(q.contains("16")) << q.toStdString();
    EXPECT_EQ(first, 15);
    EXPECT_TRUE(record.Holds(16));
    // The next copy, drawn from 15, passes 16.
    EXPECT_EQ(pots.Choose(16, 20, 15, {}, &why), 17);
}

// The run writes its copy of a standard as a sample row named by the standard's
// concentration ("AD " alone, or before "New Cal", as its ID): the questions name
// it by what the record knows it was drawn from, through earlier copies.
TEST(PotRecordShared, ACopyIsNamedByTheStandardOrSampleItWasDrawnFrom) {
    auto copy = [](int pot, int from, const QString& name, const QString& id, bool whole = true) {
        return std::pair{PrepStep{.source = from, .aspirate = 1, .diluted = 10, .target = pot,
                                  .cells = {QString::number(pot), "1", "Sample", name, id}},
                         whole};
    };
    TPotRecord record;
    record.AllEmptied();
    record.Filled(PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = 2, .cells = {"2", "1", "Cal", "40", ""}});
    record.Filled(PrepStep{.source = 1, .aspirate = 2, .diluted = 50, .target = 3,
                           .cells = {"3", "1", "Cal", "10", "New Cal"}});
    record.Filled(PrepStep{.source = 0, .aspirate = 1, .diluted = 10, .target = 4, .cells = {"4", "1", "Sample", "40", ""}});
    const struct {
        std::pair<PrepStep, bool> put;
        const char* named;
    } cases[] = {
        {copy(15, 2, "40", "AD "), "a copy of the standard \"40\""},
        {copy(16, 15, "40", "AD AD "), "a copy of the standard \"40\""},
        {copy(17, 16, "40", "AD AD AD ", false), "part of a copy of the standard \"40\""},
        {copy(18, 3, "10", "AD New Cal"), "a copy of the standard \"10\""},
        // Drawn from a pot that now holds another standard, a sample of that name, or nothing known.
        {copy(19, 3, "40", "AD "), "a copy of the sample \"40\""},
        {copy(20, 4, "40", "AD "), "a copy of the sample \"40\""},
        {copy(21, 9, "S10", "AD ID10"), "a copy of the sample \"S10\""},
        {copy(22, 9, "B", "AD "), "a copy of the sample \"B\""},
        // Copies drawn from each other do not go round for ever.
        {copy(23, 24, "40", "AD "), "a copy of the sample \"40\""},
        {copy(24, 23, "40", "AD AD "), "a copy of the sample \"40\""},
    };
    for (const auto& c : cases)
        c.put.second ? record.Filled(c.put.first) : record.Began(c.put.first);
    for (const auto& c : cases)
        EXPECT_EQ(record.Describe(c.put.first.target).toStdString(), c.named) << "position " << c.put.first.target;
    // The run's question on its tube range takes the same words.
    ScriptedDialogs dialogs;
    dialogs.answers.enqueue(MsgResult::No);
    TRunPots pots;
    pots.SetRecord(&record);
    QString why;
    pots.Choose(15, 25, 2, {}, &why);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("Position 16 holds a copy of the standard \"40\".")) << dialogs.shown[0].text.toStdString();
}

} // namespace tav::test

namespace tav::test {

// Found by the generated sessions: the program started where the record had been
// removed (it vouches for nothing); an older copy, in which pot 5 had been
// answered emptied before the service program diluted into it, was then renamed
// over the record. The copy's answer must not let pot 5 be filled unasked.
TEST(PotRecordShared, AnOlderCopyWhereThereWasNoneGivesNoAnswers) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    QByteArray older;
    {
        TPotRecord before(path);
        ASSERT_TRUE(before.Load());
        ASSERT_FALSE(before.MayFill(5));
        ASSERT_TRUE(before.Emptied(5)); // the chemist's Yes
        ASSERT_TRUE(before.MayFill(5));
        older = ReadAll(path);
        TPotRecord qmkserv(path);
        ASSERT_TRUE(qmkserv.Load());
        ASSERT_TRUE(qmkserv.Began(byHandAt(5)));
        ASSERT_TRUE(qmkserv.Filled(byHandAt(5)));
    }
    ASSERT_TRUE(QFile::remove(path));
    TPotRecord started(path);
    ASSERT_TRUE(started.Load());
    {
        const QString aside = path + ".copy";
        QFile f(aside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(older);
        f.close();
        ASSERT_EQ(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
    }
    started.Refresh();
    EXPECT_FALSE(started.MayFill(5));
    EXPECT_EQ(started.PotsToAsk({5}).unknown, QList<int>{5});
}

} // namespace tav::test

namespace tav::test {
namespace {

// Another holder of the record's lock: an open file of its own with an flock,
// as another program's write holds it.
struct LockHolder {
    int fd = -1;
    explicit LockHolder(const QString& lockPath) {
        fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0666);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~LockHolder() { Release(); }
    void Release() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct ShortLockWait {
    int was;
    explicit ShortLockWait(int ms) : was(TPotRecord::LockWaitMs()) { TPotRecord::LockWaitMs() = ms; }
    ~ShortLockWait() { TPotRecord::LockWaitMs() = was; }
};

// Dialogs that let another program act once while the next question is open.
class DialogsWithOther : public ScriptedDialogs {
public:
    std::function<void()> atQuestion;
    MsgResult questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                          MsgResult defaultButton) override {
        if (atQuestion)
            std::exchange(atQuestion, nullptr)();
        return ScriptedDialogs::questionDlg(text, type, buttons, defaultButton);
    }
};

} // namespace

// Another program holds the lock for the whole of one action (a preparation's
// OK: its Yes, the dispense and the end of it). The action waits once, then
// every write is refused at once with the holder's name; the file keeps its
// bytes, the pot nothing went into is never named, and what the chemist and
// the dilutor did is kept in memory for the next write under the lock, which
// carries it over what the other program wrote meanwhile.
TEST(PotRecordShared, WithoutTheLockNothingIsWrittenAndTheActionWaitsOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    TPotRecord tavorine(path);
    tavorine.AllEmptied();
    ASSERT_TRUE(tavorine.Filled(standardAt(2, "10")));
    ASSERT_TRUE(tavorine.Began(standardAt(4, "40"))); // a dispense on its way when the lock goes
    const QByteArray before = ReadAll(path);
    const int waitMs = 1500;
    ShortLockWait wait(waitMs);
    LockHolder holder(path + ".lock");

    TPotRecord::Turn turn;
    {
        TPotRecord::Scope action(tavorine, turn);
        QElapsedTimer t;
        t.start();
        QString why;
        EXPECT_FALSE(tavorine.Emptied(2, &why));
        EXPECT_GE(t.elapsed(), waitMs - 50);
        EXPECT_TRUE(why.startsWith("The record of the dilutor's positions cannot be locked: ")) << why.toStdString();
        EXPECT_TRUE(why.contains("is locked by ") && why.contains(QStringLiteral("(process %1)").arg(::getpid())))
            << why.toStdString();
        EXPECT_EQ(tavorine.Refused(), why);
        t.restart();
        QString again;
        EXPECT_FALSE(tavorine.Began(standardAt(3, "30"), &again));
        EXPECT_EQ(again, why);
        EXPECT_FALSE(tavorine.Filled(standardAt(4, "40"), &again));
        EXPECT_FALSE(tavorine.Untouched(5, &again));
        tavorine.Refresh();
        (void)tavorine.PotsToAsk({2, 3, 4, 5});
        EXPECT_LT(t.elapsed(), waitMs) << "waited again in one action";
    }
    EXPECT_EQ(ReadAll(path), before) << "written without the lock";
    EXPECT_FALSE(tavorine.Holds(2)) << "the chemist emptied it: known in memory";
    EXPECT_FALSE(tavorine.Holds(3)) << "a pot nothing went into";
    EXPECT_TRUE(tavorine.Pots().value(4).whole) << "what the dilutor did is known";

    // The other program writes once the lock is free; this one's next write
    // carries its own change over it, and never names pot 3.
    holder.Release();
    TPotRecord qmkserv(path);
    qmkserv.Load();
    ASSERT_TRUE(qmkserv.Began(byHandAt(6)));
    ASSERT_TRUE(qmkserv.Filled(byHandAt(6)));
    ASSERT_TRUE(tavorine.Untouched(9));
    TPotRecord after(path);
    after.Load();
    EXPECT_EQ(after.Pots().keys(), (QList<int>{4, 6}));
    EXPECT_TRUE(after.Pots().value(4).whole);
    EXPECT_TRUE(after.Pots().value(6).whole);
}

// An earlier copy written over the record while another program held the lock:
// read, it cannot be written over with what is known. The service program, started
// on that copy (which vouches for the tray), dilutes into 6 once the lock is free.
// Its write descends from the copy, not from this program's last write: its pots
// are taken, its vouching is not, and this program's pots stay known.
TEST(PotRecordShared, AWriteOverACopyNotYetMergedDoesNotVouch) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    TPotRecord tavorine(path);
    tavorine.AllEmptied();
    const QByteArray early = ReadAll(path);
    ASSERT_TRUE(tavorine.Filled(standardAt(5, "50")));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(early);
    }
    ShortLockWait wait(30);
    LockHolder holder(path + ".lock");
    const TPotRecord::ToAsk copy = tavorine.PotsToAsk({5, 8});
    EXPECT_EQ(copy.held, QList<int>{5});
    EXPECT_EQ(copy.unknown, QList<int>{8});
    EXPECT_EQ(ReadAll(path), early) << "written without the lock";
    holder.Release();

    TPotRecord qmkserv(path);
    qmkserv.Load();
    ASSERT_TRUE(qmkserv.Vouches()) << "the copy vouches: the service program cannot tell";
    ASSERT_TRUE(qmkserv.Began(byHandAt(6)));
    ASSERT_TRUE(qmkserv.Filled(byHandAt(6)));

    const TPotRecord::ToAsk ask = tavorine.PotsToAsk({5, 6, 8});
    EXPECT_EQ(ask.held, (QList<int>{5, 6}));
    EXPECT_EQ(ask.unknown, QList<int>{8});
    EXPECT_FALSE(tavorine.MayFill(8));
    // Written now under the lock: the file vouches for nothing either, and holds both.
    TPotRecord after(path);
    after.Load();
    EXPECT_FALSE(after.Vouches());
    EXPECT_EQ(after.Pots().keys(), (QList<int>{5, 6}));
    // The service program reads that write as one made after its own.
    EXPECT_FALSE(qmkserv.MayFill(8));
}

// What stands at the lock's name instead of a plain file (a link, one that
// leads nowhere, a pipe, a folder) is no lock: refused at once, said, nothing written.
TEST(PotRecordShared, AnythingButAPlainFileAtTheLocksNameIsRefused) {
    const struct Case {
        const char* what;
        const char* said;
        std::function<void(const QString& lock, const QString& dir)> put;
    } cases[] = {
        {"a link to a file", "is a link",
         [](const QString& lock, const QString& dir) {
             QFile f(dir + "/elsewhere");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_EQ(::symlink(QFile::encodeName(dir + "/elsewhere").constData(), QFile::encodeName(lock).constData()), 0);
         }},
        {"a link that leads nowhere", "is a link",
         [](const QString& lock, const QString& dir) {
             ASSERT_EQ(::symlink(QFile::encodeName(dir + "/gone").constData(), QFile::encodeName(lock).constData()), 0);
         }},
        {"a fifo", "is a pipe (fifo)",
         [](const QString& lock, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0666), 0); }},
        {"a folder", "is a folder", [](const QString& lock, const QString&) { ASSERT_TRUE(QDir().mkdir(lock)); }},
    };
    ShortLockWait wait(60000); // refused without waiting
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("Dilutor1.pos");
        TPotRecord tavorine(path);
        tavorine.AllEmptied();
        ASSERT_TRUE(tavorine.Filled(standardAt(2, "10")));
        const QByteArray before = ReadAll(path);
        QFile::remove(path + ".lock"); // the programs' lock file, made at the first write
        c.put(path + ".lock", dir.path());
        QElapsedTimer t;
        t.start();
        QString why;
        EXPECT_FALSE(tavorine.Emptied(2, &why));
        EXPECT_TRUE(why.contains(c.said) && why.contains("remove it")) << why.toStdString();
        EXPECT_FALSE(tavorine.Began(standardAt(3, "30"), &why));
        EXPECT_FALSE(tavorine.Holds(3));
        EXPECT_LT(t.elapsed(), 30000);
        EXPECT_EQ(ReadAll(path), before);
    }
}

// A Yes is for the pot as its question showed it. While the question is open
// the other program writes the pot (fills a pot shown holding a standard, or
// one shown empty or unknown): the Yes does not take it for emptied, and says
// so; a pot the other program only emptied meanwhile is emptied.
TEST(PotRecordShared, AYesAppliesOnlyToThePotAsTheQuestionShowedIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    TPotRecord tavorine(path);
    tavorine.AllEmptied();
    ASSERT_TRUE(tavorine.Filled(standardAt(6, "60")));
    ASSERT_TRUE(tavorine.Filled(standardAt(7, "70")));
    const TPotRecord::ToAsk ask = tavorine.PotsToAsk({6, 7, 8});
    ASSERT_EQ(ask.held, (QList<int>{6, 7}));
    // Meanwhile: the service program's user empties 6 and dilutes into it, and empties 7.
    TPotRecord qmkserv(path);
    qmkserv.Load();
    ASSERT_TRUE(qmkserv.Emptied(6));
    ASSERT_TRUE(qmkserv.Began(byHandAt(6)));
    ASSERT_TRUE(qmkserv.Filled(byHandAt(6)));
    ASSERT_TRUE(qmkserv.Emptied(7));
    QString why;
    bool changed = false;
    EXPECT_FALSE(tavorine.EmptiedAsShown(6, TPotRecord::Shown{ask.shown.value(6)}, &why, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(why, "Position 6 now holds the sample \"position 2, diluted by hand\": it was written into the record "
                   "while the question was open, so it was not taken as emptied.");
    EXPECT_TRUE(tavorine.EmptiedAsShown(7, TPotRecord::Shown{ask.shown.value(7)}, &why, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(PotsIn(path), QList<int>{6});
    EXPECT_FALSE(tavorine.Began(standardAt(6, "60")));
    // A pot the question showed with nothing in it.
    ASSERT_TRUE(qmkserv.Began(byHandAt(8)));
    EXPECT_FALSE(tavorine.EmptiedAsShown(8, TPotRecord::Shown{}, &why, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(PotsIn(path), (QList<int>{6, 8}));
    // The same dilution made again into a pot while the question shows it: another entry.
    ASSERT_TRUE(qmkserv.Filled(byHandAt(8)));
    const TPotRecord::ToAsk again = tavorine.PotsToAsk({8});
    ASSERT_EQ(again.held, QList<int>{8});
    ASSERT_TRUE(qmkserv.Emptied(8));
    ASSERT_TRUE(qmkserv.Began(byHandAt(8)));
    ASSERT_TRUE(qmkserv.Filled(byHandAt(8)));
    EXPECT_FALSE(tavorine.EmptiedAsShown(8, TPotRecord::Shown{again.shown.value(8)}, &why, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(PotsIn(path), (QList<int>{6, 8}));
}

// The same at the questions of both programs: the run's question on its tube
// range (Tavorine) and the hand's Dilute (the sampler form's and QmkServ's),
// each while the other program fills a pot the question names. The run passes
// the pot and says so; the hand asks again, naming what the pot holds now.
TEST(PotRecordShared, TheRunsAndTheHandsQuestionsApplyToThePotsAsShown) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    DialogsWithOther dialogs;
    {
        TPotRecord tavorine(path);
        tavorine.AllEmptied();
        ASSERT_TRUE(tavorine.Filled(standardAt(6, "60")));
        TRunPots run;
        run.SetRecord(&tavorine);
        run.RunStarted();
        dialogs.atQuestion = [&] {
            TPotRecord qmkserv(path);
            qmkserv.Load();
            qmkserv.Emptied(6);
            qmkserv.Began(byHandAt(6));
            qmkserv.Filled(byHandAt(6));
        };
        dialogs.answers.enqueue(MsgResult::Yes);
        QString why;
        EXPECT_EQ(run.Choose(6, 7, 1, {}, &why), 7);
        ASSERT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("Position 6 holds the standard \"60\"."));
        EXPECT_EQ(dialogs.shown[1].text, "Position 6 now holds the sample \"position 2, diluted by hand\": it was "
                                         "written into the record while the question was open, so it was not taken "
                                         "as emptied.\nThe run's dilutions pass it.");
        EXPECT_EQ(PotsIn(path), QList<int>{6});
    }
    dialogs.shown.clear();
    {
        QFile::remove(path);
        TPotRecord qmkserv(path);
        qmkserv.AllEmptied();
        ASSERT_TRUE(qmkserv.Filled(standardAt(6, "60")));
        THandPots hand(qmkserv);
        dialogs.atQuestion = [&] {
            TPotRecord tavorine(path);
            tavorine.Load();
            tavorine.Emptied(6);
            tavorine.Began(byHandAt(6));
        };
        dialogs.answers.clear();
        dialogs.answers << MsgResult::Yes << MsgResult::No;
        EXPECT_FALSE(hand.MayFill(6));
        ASSERT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.startsWith("Position 6 holds the standard \"60\"."));
        EXPECT_TRUE(dialogs.shown[1].text.startsWith("Position 6 holds part of the sample \"position 2, diluted by hand\"."))
            << dialogs.shown[1].text.toStdString();
        EXPECT_EQ(PotsIn(path), QList<int>{6});
        EXPECT_FALSE(qmkserv.Pots().value(6).whole);
    }
}

} // namespace tav::test
