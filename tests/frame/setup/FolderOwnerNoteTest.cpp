// A start in a data folder that other accounts can write and that one of its users
// owns says what that means, once per start, until the user dismisses it for good.
#include "frame/setup/FolderOwnerNote.h"

#include "common/TwoAccounts.h"
#include "common/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcNoteTest, "tav.test.note", QtInfoMsg)

using namespace tav;

namespace {

// The warnings of the test's category while one lives.
class LogCatch {
public:
    LogCatch() {
        lines() = {};
        old_ = qInstallMessageHandler(&LogCatch::handle);
    }
    ~LogCatch() { qInstallMessageHandler(old_); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (type == QtWarningMsg && ctx.category && QLatin1String(ctx.category) == QLatin1String("tav.test.note"))
            lines() << msg;
    }
    QtMessageHandler old_ = nullptr;
};

// Shows recorded; ticks "do not show again" when asked to.
struct Shows {
    QStringList texts;
    bool tick = false;
    Shows() {
        SetFolderOwnerShow([this](const QString& text, const std::function<void()>& forGood) {
            texts << text;
            if (tick)
                forGood();
        });
    }
    ~Shows() { SetFolderOwnerShow(nullptr); }
};

struct OwnerCase {
    const char* what;
    int owner;  // 0: root, 1: A (the user), 2: B (another member)
    mode_t mode;
    bool noted;
};

const OwnerCase kOwnerCases[] = {
    {.what = "another member's group folder", .owner = 2, .mode = 02775, .noted = true},
    {.what = "another member's folder anyone may write", .owner = 2, .mode = 0777, .noted = true},
    {.what = "another member's folder closed to others", .owner = 2, .mode = 0755, .noted = false},
    {.what = "root's group folder", .owner = 0, .mode = 02775, .noted = false},
    {.what = "the user's own group folder", .owner = 1, .mode = 02775, .noted = false},
};

class FolderOwnerNote : public ::testing::TestWithParam<OwnerCase> {};

// As A, three starts: the first shows the note and A leaves it; the second shows it
// again and A dismisses it for good; the third shows nothing. Every start logs it.
// Then B's folder is given to another member: a new owner, a new note.
TEST_P(FolderOwnerNote, ShownAtEachStartUntilDismissedForGoodAndLoggedEachTime) {
    const OwnerCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const uid_t owners[] = {0, acc.a(), acc.b()};
    const QString data = acc.dataFile(QStringLiteral("lab"));
    acc.makeFolder(QStringLiteral("lab"), owners[c.owner]);
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), c.mode), 0);
    const QString notes = acc.privateFile(QStringLiteral("config/notices.ini"));

    const QString got = acc.runAs(acc.a(), [&] {
        Shows shows;
        QStringList out;
        for (const bool tick : {false, true, false}) {
            LogCatch log;
            shows.tick = tick;
            const int before = int(shows.texts.size());
            const bool shown = NoteFolderOwner(data, lcNoteTest(), notes);
            out << QStringLiteral("shown %1 (%2), logged %3")
                       .arg(int(shown))
                       .arg(shows.texts.size() - before)
                       .arg(log.lines().size());
        }
        if (!shows.texts.isEmpty()) {
            const QString& text = shows.texts.first();
            // What it means and what to do, naming the folder and its owner.
            if (!text.contains(QStringLiteral("\"%1\"").arg(data)) ||
                !text.contains(QStringLiteral("\"%1\"").arg(acc.nameB())) ||
                !text.contains(QStringLiteral("chown root:lab")))
                out << QStringLiteral("text: ") + text;
            struct stat st {};
            if (::stat(QFile::encodeName(notes).constData(), &st) != 0 || (st.st_mode & 0777) != 0600 ||
                st.st_uid != acc.a())
                out << QStringLiteral("notes file not A's own 0600");
        }
        return out.join(QLatin1String("; "));
    });
    const QString expected = c.noted ? QStringLiteral("shown 1 (1), logged 1; shown 1 (1), logged 1; shown 0 (0), logged 1")
                                     : QStringLiteral("shown 0 (0), logged 0; shown 0 (0), logged 0; shown 0 (0), logged 0");
    EXPECT_EQ(got, expected);
    if (!c.noted || c.owner != 2)
        return;
    // The folder changes hands: the dismissal was for B.
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), 65533, acc.group()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), c.mode), 0);
    EXPECT_EQ(acc.runAs(acc.a(), [&] {
        Shows shows;
        const bool shown = NoteFolderOwner(data, lcNoteTest(), notes);
        return QStringLiteral("%1 %2").arg(int(shown)).arg(shows.texts.size());
    }),
              QStringLiteral("1 1"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderOwnerNote, ::testing::ValuesIn(kOwnerCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// The program's own box: shown without holding the start, with a "do not show
// again" box that, ticked and confirmed, keeps the note away at the next start.
TEST(FolderOwnerNoteBox, TheTickedBoxDismissesTheNoteForGood) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString data = acc.dataFile(QStringLiteral("lab"));
    acc.makeFolder(QStringLiteral("lab"), acc.b());
    TempDir home;
    const QString notes = home.file(QStringLiteral(".config/tavorine/notices.ini"));
    ASSERT_TRUE(NoteFolderOwner(data, lcNoteTest(), notes));
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->text().contains(acc.nameB()));
    ASSERT_NE(box->checkBox(), nullptr);
    if (const QByteArray shot = qgetenv("TAV_NOTE_PNG"); !shot.isEmpty())
        box->grab().save(QString::fromLocal8Bit(shot));
    box->checkBox()->setChecked(true);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QFileInfo::exists(notes));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(notes).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(NoteFolderOwner(data, lcNoteTest(), notes));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());
}

} // namespace

namespace {

// A folder's path of any letters is dismissed for good with one line: "=", brackets,
// ";", "%", line breaks and blanks at its end read back as written. A dismissal the
// earlier version wrote (the path itself as the key) still counts.
TEST(FolderOwnerNoteKeys, AnyFoldersNoteIsDismissedForGoodWithOneLine) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folders to another account";
    const char* const names[] = {"a=b", "[lab]", "lab]x", "x[y", ";lab", "x\ny", "x\r\ny", "100%", "100%3D", "end ",
                                 "tab\tx", "plain"};
    TempDir home;
    const QString notes = home.file(QStringLiteral(".config/tavorine/notices.ini"));
    TempDir root;
    QStringList folders;
    for (const char* name : names) {
        const QString folder = root.file(QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(folder)) << name;
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65533, 65533), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
        folders << folder;
    }
    Shows shows;
    shows.tick = true;
    for (const QString& folder : folders)
        EXPECT_TRUE(NoteFolderOwner(folder, lcNoteTest(), notes)) << folder.toStdString();
    // Each one dismissed by its own line; none shown again, and nothing more written.
    const auto bytes = [&] {
        QFile f(notes);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto lines = [&] { return bytes().count('\n'); };
    const qsizetype written = lines();
    EXPECT_EQ(written, qsizetype(folders.size()) + 1) << bytes().toStdString();
    for (int round = 0; round < 2; ++round)
        for (const QString& folder : folders)
            EXPECT_FALSE(NoteFolderOwner(folder, lcNoteTest(), notes)) << folder.toStdString();
    EXPECT_EQ(lines(), written);
    // A folder not dismissed is still noted: no key stands for another's.
    const QString other = root.file(QStringLiteral("a"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65533, 65533), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 02775), 0);
    shows.tick = false;
    EXPECT_TRUE(NoteFolderOwner(other, lcNoteTest(), notes));

    // The earlier version's line for a plain path.
    TempDir oldHome;
    const QString oldNotes = oldHome.file(QStringLiteral("notices.ini"));
    oldHome.write(QStringLiteral("notices.ini"), QByteArray("[Data folders owned by another account]\r\n") +
                                                     QFile::encodeName(folders.last()) + "=65533\r\n");
    EXPECT_FALSE(NoteFolderOwner(folders.last(), lcNoteTest(), oldNotes));
}

} // namespace
