// Generated sessions on one result file, Q.rsf of 7 saved rows (two blocks) or 4 (one):
// every way in that may put something in place of the saved file or its backup
// (both programs' open with its question answered Yes, No, Cancel or by Enter, a
// new row, a refit, a backup, Save, Save As, a close, a killed program and the
// next start) mixed with another hand on the work copy (cut to its header, one
// row shorter, longer, another file's copy renamed over it or copied into it in
// place, a row cut short at its end, a folder at its name, removed) and on the
// saved file (a few bytes of its first block damaged), from an outset that may hold a
// backup a killed run left a row ahead of the saved file. Judged only by what a user
// reads: the rows (by name) of every result file and backup (`bzip2 -dc`, or of a
// damaged one what `bzip2recover` gets back) and of every work copy and file kept
// beside. As many rows as a result file ever held are always in one of them
// (counted: another hand may change a copy's rows), no row of another file is ever
// in a result file or backup, they hold whole rows only, and Enter never opens
// fewer rows than the saved file holds.
#include "ResultFixture.h"
#include "analysis/results/LeftoverFiles.h"
#include "platform/OwnFiles.h"

#include "common/BoundedCheck.h"
#include "common/WorkCopyBytes.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <rapidcheck.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;
// Two blocks of a saved file: a damaged first one leaves rows to read after it.
constexpr int kSavedRows = 7;
// One block: damaged, nothing of it reads.
constexpr int kOneBlockRows = 4;

enum class Way { OpenEditor, OpenAcquisition, Row, Refit, Save, SaveAs, Close, Kill, Start, Backup };
enum class Hand { Cut, Shorter, Longer, Another, Folder, Missing, AnotherInPlace, Torn, Damaged };
const char* const kWayNames[] = {"open (editor)", "open (acquisition)", "row", "refit", "save",
                                 "save as",     "close",              "kill", "start", "backup"};
const char* const kHandNames[] = {"cut to its header", "one row shorter", "a row longer",
                                  "another file's copy", "a folder", "removed",
                                  "another file's copy written in place", "a row cut short at its end",
                                  "the saved file's first block damaged"};
enum class Answer { Enter, Yes, No, Cancel };
const char* const kAnswerNames[] = {"Enter", "Yes", "No", "Cancel"};

struct Step {
    bool hand = false;
    Way way = Way::Row;
    Answer answer = Answer::Enter;
    Hand what = Hand::Cut;
};

// The work copy found beside Q.rsf before the first step: none, Q's own as saved,
// or Q's own with another hand's work on it; listed for the next start or not.
struct Outset {
    bool copy = false;
    bool touched = false;
    Hand hand = Hand::Cut;
    bool listed = false;
    int savedRows = kSavedRows;
    // The backup a run left a row ahead of the saved file (killed before its save).
    bool backupAhead = false;
};

std::string describe(const Outset& at) {
    std::ostringstream o;
    if (at.savedRows != kSavedRows)
        o << "{" << at.savedRows << " rows saved, one block} ";
    if (at.backupAhead)
        o << "{backup a row ahead} ";
    if (!at.copy)
        o << "{no work copy} ";
    else
        o << "{work copy" << (at.touched ? std::string(", ") + kHandNames[int(at.hand)] : std::string())
          << (at.listed ? ", listed" : "") << "} ";
    return o.str();
}

std::string describe(const std::vector<Step>& steps) {
    std::ostringstream o;
    for (const Step& s : steps) {
        if (s.hand)
            o << "[hand: " << kHandNames[int(s.what)] << "] ";
        else if (s.way == Way::OpenEditor || s.way == Way::OpenAcquisition)
            o << "[" << kWayNames[int(s.way)] << ", " << kAnswerNames[int(s.answer)] << "] ";
        else
            o << "[" << kWayNames[int(s.way)] << "] ";
    }
    return o.str();
}

// A row as another program stores it: name and measurement time.
QByteArray rowBytes(const QString& name, double measured) {
    auto rec = std::make_unique<TResPointRec>();
    rec->rName = name;
    rec->rDate = measured;
    QByteArray b(R, '\0');
    rec->write(b.data());
    return b;
}

QByteArray readAllOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What `bzip2recover` gets back of a damaged file: the blocks that expand from the
// first on, and those from the last back (they end where the stream ends, on a
// row's end); the whole rows of each (names), and whether any part was cut.
struct Recovered {
    QStringList names;
    bool whole = true; // only whole rows in what was read
};
Recovered recovered(const QString& path) {
    Recovered out;
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("d.bz2"));
    QFile::copy(path, copy);
    QProcess p;
    p.start(QStringLiteral("bzip2recover"), {copy});
    p.waitForFinished(120000);
    QStringList parts = QDir(dir.path()).entryList({QStringLiteral("rec*d.bz2")}, QDir::Files, QDir::Name);
    QList<QByteArray> plain;
    QList<bool> ok;
    for (const QString& part : parts) {
        const QByteArray b = ExpandedByBzip2(dir.filePath(part));
        plain << b;
        ok << !b.isEmpty();
    }
    qsizetype head = 0;
    QByteArray front;
    while (head < plain.size() && ok[head])
        front += plain[head++];
    out.names = RecordNames(front);
    if (head == plain.size())
        return out;
    QByteArray back;
    for (qsizetype k = plain.size() - 1; k > head && ok[k]; --k)
        back.prepend(plain[k]);
    auto rec = std::make_unique<TResPointRec>();
    for (qsizetype at = back.size() % R; at + R <= back.size(); at += R) {
        rec->read(back.constData() + at);
        out.names << rec->rName.str();
    }
    return out;
}

class Session : public ResultTest {
public:
    void TestBody() override {}
    using ResultTest::SetUp;
    using ResultTest::TearDown;

    // Runs the steps; empty when every judgement held, else what broke.
    std::string run(const std::vector<Step>& steps, const Outset& at = {}) {
        const QString q = res("Q.rsf");
        {
            ResultFiles rf(1, host, registryFile());
            for (int k = 1; k <= at.savedRows; ++k)
                write(rf, q, timed(QStringLiteral("S%1").arg(k), k), 0, k);
            ResultFiles::CompressFile(q);
            ResultFiles::LetGoBeforeRemoval(WorkCopyName(q));
            RemoveOwnFile(WorkCopyName(q));
        }
        nextRow_ = at.savedRows + 1;
        if (at.backupAhead) {
            QTemporaryDir scratch;
            const QString plain = scratch.filePath(QStringLiteral("plain"));
            QFile f(plain);
            if (f.open(QIODevice::WriteOnly))
                f.write(ExpandedByBzip2(q) + rowBytes(QStringLiteral("S%1").arg(nextRow_), 45000.5 + nextRow_ / 1024.0));
            f.close();
            ++nextRow_;
            QProcess bz;
            bz.setStandardOutputFile(BackupName(q));
            bz.start(QStringLiteral("bzip2"), {QStringLiteral("-c"), plain});
            bz.waitForFinished(120000);
        }
        if (at.copy) {
            QFile f(WorkCopyName(q));
            if (f.open(QIODevice::WriteOnly))
                f.write(ExpandedByBzip2(q));
            f.close();
            if (at.touched)
                hand(at.hand);
            if (at.listed)
                OpenFileRegistry(registryFile()).Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", q); });
        }
        if (std::string why = judge(); !why.empty())
            return "at the outset: " + why;
        int n = 0;
        for (const Step& s : steps) {
            ++n;
            dialogs.answers.clear();
            s.hand ? hand(s.what) : way(s);
            QCoreApplication::processEvents();
            if (std::string why = judge(); !why.empty())
                return "after step " + std::to_string(n) + ": " + why;
        }
        // The program's close, then the next start: the end of every life.
        way({false, Way::Close});
        way({false, Way::Start});
        if (std::string why = judge(); !why.empty())
            return "after the last close and start: " + why;
        return {};
    }

private:
    // Every row measured at a time of its own, as a run measures them.
    static TTreeItem timed(const QString& name, int k) {
        TTreeItem it = row(name, k, 1);
        it.Attribute21 = 45000.5 + k / 1024.0;
        return it;
    }

    QString current() const { return prog_ && !prog_->CurrentResFile.isEmpty() ? prog_->CurrentResFile : res("Q.rsf"); }

    void way(const Step& s) {
        try {
            switch (s.way) {
            case Way::OpenEditor:
            case Way::OpenAcquisition: {
                if (prog_)
                    closeProgram();
                const bool editor = s.way == Way::OpenEditor;
                prog_ = std::make_unique<ResultFiles>(1, host, registryFile(),
                                                      editor ? RegistryRole::Editor() : RegistryRole::Tavorine(1));
                editor_ = editor;
                if (s.answer == Answer::Yes)
                    dialogs.answers.enqueue(MsgResult::Yes);
                else if (s.answer == Answer::No)
                    dialogs.answers.enqueue(MsgResult::No);
                else if (s.answer == Answer::Cancel)
                    dialogs.answers.enqueue(MsgResult::Cancel);
                bool kept = false;
                const QString q = res("Q.rsf");
                // Enter never takes the side with fewer rows: what is opened holds at
                // least what a user reads in the saved file.
                const qsizetype saved = visible()[QStringLiteral("Q.rsf")].rows.size();
                if (prog_->AskAboutLeftWorkCopy(q, QString(), editor, &kept)) {
                    dialogs.answers.clear();
                    if (prog_->LoadResultFile(q) && kept)
                        prog_->ResModified = true;
                    if (s.answer == Answer::Enter && !prog_->CurrentResFile.isEmpty() &&
                        prog_->StoredRows(q) < saved)
                        fault_ = "Enter opened " + std::to_string(prog_->StoredRows(q)) + " rows, the saved file holds " +
                                 std::to_string(saved);
                }
                break;
            }
            case Way::Row:
                if (prog_ && !prog_->CurrentResFile.isEmpty()) {
                    const QString f = prog_->CurrentResFile;
                    const int stored = prog_->StoredRows(f);
                    if (stored >= 0)
                        write(*prog_, f, timed(QStringLiteral("S%1").arg(nextRow_), nextRow_), 0, stored + 1);
                        ++nextRow_;
                    // A run backs its rows up as it stores them.
                    if (!editor_ && stored >= 0) {
                        prog_->BackupResultFile(f);
                        prog_->WaitForBackup();
                    }
                }
                break;
            case Way::Refit:
                if (prog_ && !prog_->CurrentResFile.isEmpty()) {
                    const QString f = prog_->CurrentResFile;
                    if (prog_->StoredRows(f) >= 1)
                        prog_->PatchResultRecord(f, 1, [](char* b) { rec::putF32(b, ResLayout<9>::rConc, 7.5f); });
                }
                break;
            case Way::Save:
                if (prog_ && !prog_->CurrentResFile.isEmpty()) {
                    prog_->SaveResultFile(prog_->CurrentResFile);
                    prog_->WaitForBackup();
                }
                break;
            case Way::Backup:
                if (prog_ && !prog_->CurrentResFile.isEmpty()) {
                    prog_->BackupResultFile(prog_->CurrentResFile);
                    prog_->WaitForBackup();
                }
                break;
            case Way::SaveAs:
                if (prog_ && !prog_->CurrentResFile.isEmpty()) {
                    // A fresh name each time: over an existing file, Save As is the user's own choice.
                    prog_->SaveResultFile(res(QStringLiteral("R%1.rsf").arg(++saveAs_)));
                    prog_->WaitForBackup();
                }
                break;
            case Way::Close:
                if (prog_)
                    closeProgram();
                break;
            case Way::Kill:
                // Killed: nothing closed, the holds go with the process.
                if (prog_) {
                    ResultFiles::LetGoBeforeRemoval(WorkCopyName(current()));
                    prog_.reset();
                }
                break;
            case Way::Start:
                if (!prog_) {
                    ShutDownTavorineResults(OpenFileRegistry(registryFile()));
                    ShutDownResultFiles(OpenFileRegistry(registryFile()), RegistryRole::Editor().listSection, {},
                                        {RegistryRole::Editor().ownKey});
                }
                break;
            }
        } catch (const std::exception&) {
            // Shown to the user as the programs show errors; judged by the files.
        }
    }

    void closeProgram() {
        try {
            prog_->CloseResultFile(false);
            prog_->KeepRowsAtClose();
        } catch (const std::exception&) {
        }
        OpenFileRegistry reg(registryFile());
        if (editor_)
            ShutDownResultFiles(reg, RegistryRole::Editor().listSection, {}, {RegistryRole::Editor().ownKey});
        else
            ShutDownTavorineResults(reg);
        prog_.reset();
    }

    void hand(Hand what) {
        const QString work = WorkCopyName(current());
        const QByteArray name = QFile::encodeName(work);
        struct stat st {};
        const bool isFile = ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
        switch (what) {
        case Hand::Cut:
            if (isFile)
                (void)::truncate(name.constData(), ResultHeaderSize);
            break;
        case Hand::Shorter:
            if (isFile && st.st_size >= ResultHeaderSize + R)
                (void)::truncate(name.constData(), ResultHeaderSize + ((st.st_size - ResultHeaderSize) / R - 1) * R);
            break;
        case Hand::Longer:
            if (isFile) {
                QFile f(work);
                if (f.open(QIODevice::ReadWrite)) {
                    f.resize(ResultHeaderSize + (f.size() - ResultHeaderSize) / R * R);
                    f.seek(f.size());
                    f.write(rowBytes(QStringLiteral("X%1").arg(nextRow_), 45000.5 + nextRow_ / 1024.0));
                    ++nextRow_;
                }
            }
            break;
        case Hand::Another: {
            QByteArray b = CurrentVersionMarker(ctResult) + QByteArray(CreatorBlockSize, '\0');
            for (int k = 1; k <= 5; ++k)
                b += rowBytes(QStringLiteral("B%1").arg(k), 46000.25);
            const QString his = res("b.~rsf");
            QFile f(his);
            if (f.open(QIODevice::WriteOnly))
                f.write(b);
            f.close();
            if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                QDir(work).removeRecursively();
            (void)::rename(QFile::encodeName(his).constData(), name.constData());
            break;
        }
        case Hand::AnotherInPlace:
            // As cp writes: the same file, another file's bytes.
            if (isFile) {
                QByteArray b = CurrentVersionMarker(ctResult) + QByteArray(CreatorBlockSize, 'b');
                for (int k = 1; k <= 14; ++k)
                    b += rowBytes(QStringLiteral("B%1").arg(k), 47000.5 + k);
                QFile f(work);
                if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    f.write(b);
            }
            break;
        case Hand::Torn:
            if (isFile) {
                QFile f(work);
                if (f.open(QIODevice::ReadWrite)) {
                    f.resize(ResultHeaderSize + (f.size() - ResultHeaderSize) / R * R);
                    f.seek(f.size());
                    f.write(rowBytes(QStringLiteral("T%1").arg(nextRow_), 45000.5 + nextRow_ / 1024.0).left(R / 2));
                    ++nextRow_;
                }
            }
            break;
        case Hand::Damaged: {
            // A disk fault: what could be read before is all there is from now on.
            QFile f(current());
            // Just after the first block's marker and CRC.
            if (f.open(QIODevice::ReadWrite) && f.size() > 100) {
                f.seek(14);
                QByteArray b = f.read(6);
                for (char& c : b)
                    c = char(c ^ 0x5A);
                f.seek(14);
                f.write(b);
                f.close();
                damaged_ = true;
            }
            break;
        }
        case Hand::Folder:
            if (isFile)
                (void)::unlink(name.constData());
            QDir().mkpath(work);
            break;
        case Hand::Missing:
            if (isFile)
                (void)::unlink(name.constData());
            break;
        }
    }

    // The rows a user reads in each file of the results folder and of the backups.
    struct Seen {
        QStringList rows;
        bool saved = false;  // a result file or backup
        bool whole = true;   // whole rows only
    };
    std::map<QString, Seen> visible() const {
        std::map<QString, Seen> out;
        const auto look = [&](const QString& path, const QString& shown, bool backup) {
            const QByteArray raw = readAllOf(path);
            const bool compressed = raw.startsWith("BZh");
            Seen seen;
            seen.saved = (backup || shown.endsWith(QLatin1String(".rsf"))) && !shown.contains(QLatin1String(".kept"));
            if (!compressed) {
                seen.rows = RecordNames(raw);
            } else if (const QByteArray plain = ExpandedByBzip2(path); !plain.isEmpty() || raw.size() < 60) {
                seen.rows = RecordNames(plain);
                seen.whole = plain.size() < ResultHeaderSize || (plain.size() - ResultHeaderSize) % R == 0;
            } else {
                seen.rows = recovered(path).names;
            }
            out[shown] = seen;
        };
        for (const QString& n : QDir(res("")).entryList(QDir::Files | QDir::Hidden))
            look(res(n), n, false);
        const QString backups = tmp.file(QStringLiteral("Backup"));
        for (const QString& n : QDir(backups).entryList({QStringLiteral("*.bak")}, QDir::Files))
            look(backups + QLatin1Char('/') + n, QStringLiteral("Backup/") + n, true);
        return out;
    }

    // The rule is about rows, not their contents (another hand may cut a copy and
    // add rows of its own): the most rows a result file or backup ever held are
    // always held by some file a user can open, no row of another file is ever in
    // one, and they hold whole rows only.
    std::string judge() {
        if (!fault_.empty())
            return std::exchange(fault_, std::string());
        const std::map<QString, Seen> files = visible();
        if (damaged_) {
            // The hand's own loss: from here on, what a result file or backup holds
            // that can be read.
            damaged_ = false;
            savedMost_ = 0;
        }
        qsizetype most = 0;
        for (const auto& [name, seen] : files) {
            for (const QString& r : seen.rows)
                if (seen.saved && r.startsWith(QLatin1Char('B')))
                    return "another file's row " + r.toStdString() + " is in " + name.toStdString();
            if (seen.saved && !seen.whole)
                return name.toStdString() + " ends in part of a row";
            if (seen.saved)
                savedMost_ = std::max(savedMost_, seen.rows.size());
            if (seen.rows.isEmpty() || !seen.rows[0].startsWith(QLatin1Char('B')))
                most = std::max(most, seen.rows.size());
        }
        if (most < savedMost_) {
            std::ostringstream o;
            o << "a result file or backup held " << savedMost_ << " rows, now no file holds as many:";
            for (const auto& [name, seen] : files)
                o << " " << name.toStdString() << "=[" << seen.rows.join(QLatin1Char(',')).toStdString() << "]";
            return o.str();
        }
        return {};
    }

    std::unique_ptr<ResultFiles> prog_;
    bool editor_ = false;
    int nextRow_ = kSavedRows + 1;
    qsizetype savedMost_ = 0;
    int saveAs_ = 0;
    bool damaged_ = false;
    std::string fault_;
};

// Weighted toward what leads to a backup holding rows no result file holds (the
// acquisition's rows backed up as they come, then a copy cut or replaced and No)
// and to a damaged saved file.
rc::Gen<Step> genStep() {
    return rc::gen::oneOf(
        rc::gen::map(rc::gen::tuple(rc::gen::element(Way::OpenEditor, Way::OpenAcquisition, Way::OpenAcquisition),
                                    rc::gen::element(Answer::Enter, Answer::Enter, Answer::Yes, Answer::No, Answer::No,
                                                     Answer::Cancel)),
                     [](const std::tuple<Way, Answer>& t) { return Step{false, std::get<0>(t), std::get<1>(t)}; }),
        rc::gen::map(rc::gen::element(Way::Row, Way::Row, Way::Row, Way::Refit, Way::Save, Way::Save, Way::SaveAs,
                                      Way::Close, Way::Kill, Way::Start, Way::Backup, Way::Backup),
                     [](Way w) { return Step{false, w}; }),
        rc::gen::map(rc::gen::element(Hand::Cut, Hand::Cut, Hand::Shorter, Hand::Shorter, Hand::Longer, Hand::Another,
                                      Hand::Folder, Hand::Missing, Hand::AnotherInPlace, Hand::AnotherInPlace,
                                      Hand::AnotherInPlace, Hand::Torn, Hand::Damaged, Hand::Damaged),
                     [](Hand h) { return Step{true, Way::Row, Answer::Enter, h}; }));
}

rc::Gen<Outset> genOutset() {
    return rc::gen::build<Outset>(
        rc::gen::set(&Outset::copy, rc::gen::element(false, true, true, true)),
        rc::gen::set(&Outset::touched, rc::gen::element(false, true, true)),
        rc::gen::set(&Outset::hand, rc::gen::element(Hand::Cut, Hand::Shorter, Hand::Shorter, Hand::Longer,
                                                     Hand::Another, Hand::Folder, Hand::AnotherInPlace, Hand::Torn,
                                                     Hand::Damaged)),
        rc::gen::set(&Outset::listed, rc::gen::arbitrary<bool>()),
        rc::gen::set(&Outset::savedRows, rc::gen::element(kSavedRows, kSavedRows, kOneBlockRows)),
        rc::gen::set(&Outset::backupAhead, rc::gen::element(false, false, true)));
}

std::string runSession(const std::vector<Step>& steps, const Outset& at = {}) {
    Session s;
    s.SetUp();
    std::string why = s.run(steps, at);
    s.TearDown();
    return why;
}

} // namespace

namespace rc {
template <>
struct Arbitrary<Step> {
    static Gen<Step> arbitrary() { return genStep(); }
};
} // namespace rc

TEST(ReplacementGateSessions, NoSavedRowIsLostAndNoOtherFilesRowIsTaken) {
    const bool ok = TimedCheck("ReplacementGateSessions", 400, 60, [] {
        const Outset at = *genOutset();
        const auto steps = *rc::gen::resize(24, rc::gen::container<std::vector<Step>>(genStep()));
        const std::string why = runSession(steps, at);
        RC_LOG() << describe(at) << describe(steps) << std::endl << why << std::endl;
        RC_ASSERT(why.empty());
    });
    EXPECT_TRUE(ok);
}

// Shortest failures found while the rule was put back, kept as fixed cases.
TEST(ReplacementGateSessions, FoundCases) {
    const std::vector<std::vector<Step>> cases = {
        // The open's default over a shorter copy, then a save.
        {{true, Way::Row, Answer::Enter, Hand::Missing}, {false, Way::OpenEditor, Answer::Enter}, {false, Way::Kill},
         {true, Way::Row, Answer::Enter, Hand::Shorter}, {false, Way::OpenEditor, Answer::Enter}, {false, Way::Save}},
        // A save after another hand cut the copy held.
        {{false, Way::OpenAcquisition, Answer::Enter}, {true, Way::Row, Answer::Enter, Hand::Shorter},
         {false, Way::Save}},
        // What a save put in the file counts as stored: a later save over a cut copy.
        {{false, Way::OpenAcquisition, Answer::Yes}, {true, Way::Row, Answer::Enter, Hand::Longer}, {false, Way::Save},
         {true, Way::Row, Answer::Enter, Hand::Shorter}, {false, Way::Save}},
        // Another file's copy at the work copy's name, kept by Yes: never offered.
        {{true, Way::Row, Answer::Enter, Hand::Another}, {false, Way::OpenEditor, Answer::Yes}},
    };
    // A file of no rows told apart from another's copy by its header.
    Outset cut;
    cut.copy = cut.touched = true;
    cut.hand = Hand::Cut;
    EXPECT_EQ(runSession({{false, Way::OpenEditor, Answer::Yes},
                          {false, Way::SaveAs},
                          {true, Way::Row, Answer::Enter, Hand::Another},
                          {false, Way::Kill}},
                         cut),
              std::string());
    for (const auto& steps : cases)
        EXPECT_EQ(runSession(steps), std::string()) << describe(steps);
    // Beside a saved file damaged in its first block (no creator, no first rows to
    // compare), another file's copy written into the listed work copy in place.
    Outset damaged;
    damaged.copy = damaged.touched = damaged.listed = true;
    damaged.hand = Hand::Damaged;
    EXPECT_EQ(runSession({{true, Way::Row, Answer::Enter, Hand::AnotherInPlace}}, damaged), std::string());
    Outset own;
    own.copy = true;
    EXPECT_EQ(runSession({{true, Way::Row, Answer::Enter, Hand::Damaged},
                          {true, Way::Row, Answer::Enter, Hand::Another},
                          {false, Way::OpenEditor, Answer::Cancel},
                          {true, Way::Row, Answer::Enter, Hand::Another},
                          {false, Way::Backup}},
                         own),
              std::string());
    // A backup holding rows no result file holds (the hand cut the copy after it),
    // then fewer rows backed up: the backup is kept beside first.
    Outset plain;
    plain.copy = true;
    EXPECT_EQ(runSession({{false, Way::OpenAcquisition, Answer::Yes},
                          {false, Way::Row},
                          {false, Way::Backup},
                          {true, Way::Row, Answer::Enter, Hand::Cut},
                          {false, Way::OpenEditor, Answer::No},
                          {false, Way::Refit}},
                         plain),
              std::string());
    // The same where another file's copy was written into the work copy in place.
    EXPECT_EQ(runSession({{false, Way::OpenAcquisition, Answer::Yes},
                          {false, Way::Row},
                          {true, Way::Row, Answer::Enter, Hand::AnotherInPlace},
                          {false, Way::OpenAcquisition, Answer::Enter},
                          {false, Way::Save}},
                         plain),
              std::string());
    Outset longer;
    longer.copy = longer.touched = true;
    longer.hand = Hand::Longer;
    EXPECT_EQ(runSession({{false, Way::OpenAcquisition, Answer::Cancel},
                          {false, Way::Save},
                          {true, Way::Row, Answer::Enter, Hand::Shorter},
                          {true, Way::Row, Answer::Enter, Hand::Damaged},
                          {false, Way::OpenEditor, Answer::Yes},
                          {false, Way::SaveAs}},
                         longer),
              std::string());
    // Another file's copy beside a file whose head is damaged, kept by Yes.
    Outset his;
    his.copy = his.touched = true;
    his.hand = Hand::Another;
    EXPECT_EQ(runSession({{true, Way::Row, Answer::Enter, Hand::Damaged},
                          {true, Way::Row, Answer::Enter, Hand::Longer},
                          {false, Way::OpenEditor, Answer::Yes}},
                         his),
              std::string());
    // The open of a file that does not read leaves no file open to write rows into.
    EXPECT_EQ(runSession({{true, Way::Row, Answer::Enter, Hand::Damaged},
                          {false, Way::OpenEditor, Answer::No},
                          {true, Way::Row, Answer::Enter, Hand::Another},
                          {false, Way::Row}},
                         own),
              std::string());
    // Another file's copy written in place beside a saved file damaged in its head:
    // no row of the saved file read after the damage stands in the copy to show
    // it is this file's.
    Outset shorter;
    shorter.copy = shorter.touched = true;
    shorter.hand = Hand::Shorter;
    EXPECT_EQ(runSession({{true, Way::Row, Answer::Enter, Hand::Shorter},
                          {false, Way::OpenEditor, Answer::Yes},
                          {false, Way::OpenEditor, Answer::No},
                          {true, Way::Row, Answer::Enter, Hand::Damaged},
                          {true, Way::Row, Answer::Enter, Hand::AnotherInPlace}},
                         shorter),
              std::string());
}
