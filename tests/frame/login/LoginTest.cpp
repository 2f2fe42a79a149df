/*
 * Tests the login from the user files on disk to the name, rights and password the program then
 * runs with, and the storing of a changed password. The fixture writes a machine file into a
 * temporary folder; each run builds a new UserStore from it and the per-user file and passes
 * RunLogin a callback in place of the dialog. Outcomes are judged by the return value, the login
 * state, the boxes shown and the log. State, account and boxes last for a whole test, so loops
 * clear the boxes before each case. A password change needs a login first, then a loaded store,
 * then StoreNewPassword.
 */
#include "frame/PasswordDialog.h"
#include "frame/UserStore.h"

#include "common/TempDir.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sodium.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>

using namespace tav;

// GoogleTest finds PrintTo by the namespace of its argument, so it has to stand in the one QString
// belongs to, which the Qt macros open if Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Five characters more than the 20 that state.userName keeps, so tests with this name notice where
// the cut one is used for the whole.
const QString kLongName = QStringLiteral("AVeryLongUserNameOf25Chrs"); // 25 characters

// CPU time of the test's process: a hash costs it, a loaded machine's stalls do not.
qint64 cpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Whole milliseconds, rounded down: 1 s and 250000000 ns give 1250.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Collects what the program logs while alive.
class LogCapture {
public:
    // The handler is a plain function pointer and cannot capture this object, so the lines live in
    // a static list that each new capture empties. Two captures alive at once would therefore
    // share it. Messages are only collected, not passed on to the previous handler.
    LogCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines() << text;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    bool contains(const QString& part) const {
        for (const QString& l : lines())
            if (l.contains(part))
                return true;
        return false;
    }
    QString all() const { return lines().join('\n'); }

private:
    QtMessageHandler previous_;
};

// An Argon2id hash of password with the given cost (memory in KiB).
QString hashWithCost(const QString& password, quint64 ops, quint64 memKiB) {
    const QByteArray pw = password.toUtf8();
    // The constant includes the terminating zero, so out can be read as a C string. The library
    // takes memory in bytes: 65536 KiB become 67108864.
    char out[crypto_pwhash_argon2id_STRBYTES];
    EXPECT_EQ(crypto_pwhash_argon2id_str(out, pw.constData(), quint64(pw.size()), ops, memKiB * 1024), 0);
    return QString::fromLatin1(out);
}

// A hash of ours whose header is rewritten to ask for another cost: the library
// would spend that cost before finding the mismatch.
QString withHeader(const QString& hash, const QString& header) {
    // A hash reads $type$version$cost$salt$digest, and the text before the first $ is field 0, so
    // section 4 onwards is the salt and digest. The header has to bring its own closing $.
    return header + hash.section(QLatin1Char('$'), 4);
}

// A machine file of three users and an empty file of changes.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance();
        machine = tmp.file("machine/users.ini");
        changes = tmp.file("home/tavorine/users.ini");
        QDir().mkpath(tmp.file("machine"));
        // Alice, Bob and the long name cover two rights, none, and the two others. An empty value
        // grants a right as well as "1" does: what counts is that the title is there.
        IniFile ini(machine);
        ini.WriteString("Alice", "Password", ScramblePassword("Secret1"));
        ini.WriteString("Alice", "Edit Calibration", "");
        ini.WriteString("Alice", "set language", "1"); // a title in another case grants it
        ini.WriteString("Bob", "Password", ScramblePassword("pw"));
        ini.WriteString(kLongName, "Password", ScramblePassword("abc"));
        ini.WriteString(kLongName, "Edit Method", "");
        ini.WriteString(kLongName, "Set Working Directory", "");
        // run() reads the files through a store of its own, so the users have to be on disk before
        // a test starts.
        ASSERT_TRUE(ini.UpdateFile());
    }

    // The login steps with the dialog answered by user/password (cancel when asked).
    LoginOutcome run(const QString& user, const QString& password, bool cancel = false) {
        // A new store for each run, so a file changed between two runs is seen by the second. The
        // login state is the fixture's and still holds the previous run's result when RunLogin
        // gets it.
        UserStore store(machine, changes, account);
        return RunLogin(
            store,
            [&](QString& u, QString& p) {
                u = user;
                p = password;
                // The fields are filled in even on cancel, so a cancelled run with a right
                // password shows that the answer counts, not the text.
                return !cancel;
            },
            state);
    }

    TempDir tmp;
    // Only paths: SetUp creates the machine file, but nothing at changes. Tests that need a
    // per-user file write it themselves.
    QString machine, changes;
    QString account = QStringLiteral("Alice"); // whose per-user file "changes" is (spelled as the machine file does)
    LoginState state;
    ScriptedDialogs dialogs;
};

TEST_F(LoginTest, TableOfLogins) {
    struct Case {
        QString user, password;
        bool valid;
        QString userName;
        std::array<bool, 4> rights;
    };
    // Failing rows follow successful ones on the same state, so a loggedIn left over from Alice
    // would be noticed. The rights are in the order of kRightTitles.
    const std::vector<Case> cases{
        {"Alice", "Secret1", true, "Alice", {true, false, true, false}},
        {"aLiCe", "Secret1", true, "Alice", {true, false, true, false}}, // names without case; the store's spelling
        {"Alice", "secret1", false, "", {}},                             // passwords with case
        {"", "Secret1", false, "", {}},
        {"Alice", "", false, "", {}},
        {"Carol", "Secret1", false, "", {}}, // unknown user
        {"Bob", "wrong", false, "", {}},
        {"Bob", "pw", true, "Bob", {false, false, false, false}},
        {kLongName, "abc", true, kLongName.left(20), {false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.user + " / " + c.password).toStdString());
        dialogs.shown.clear();
        const LoginOutcome out = run(c.user, c.password);
        if (c.valid) {
            EXPECT_EQ(out, LoginOutcome::LoggedIn);
            EXPECT_TRUE(state.loggedIn);
            EXPECT_EQ(state.userName, c.userName);
            // Checks the cut by its number as well: 25 typed characters leave 20, while "Alice"
            // keeps its 5.
            EXPECT_EQ(state.userName.size(), std::min<qsizetype>(c.user.size(), 20));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(state.rights[i].ownRight, c.rights[i]) << kRightTitles[i].toStdString();
            EXPECT_TRUE(dialogs.shown.isEmpty());
        } else {
            // One box, then the program ends: no second attempt.
            EXPECT_EQ(out, LoginOutcome::Exit);
            EXPECT_FALSE(state.loggedIn);
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].text, "Invalid user name or password");
        }
    }
}

TEST_F(LoginTest, CancelEndsWithoutAMessage) {
    // The password is right, so only the cancel can be the cause of the Exit.
    EXPECT_EQ(run("Alice", "Secret1", true), LoginOutcome::Exit);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LoginTest, NoStoreMeansNoLoginAndAllRights) {
    UserStore store(tmp.file("missing.ini"), changes);
    // The callback records that it was called; without a machine file the user must not even be
    // asked.
    bool asked = false;
    const LoginOutcome out = RunLogin(
        store, [&](QString&, QString&) { return asked = true; }, state);
    EXPECT_EQ(out, LoginOutcome::NoLogin);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(state.userName.isEmpty());
    for (const auto& r : state.rights)
        EXPECT_TRUE(r.ownRight);
}

// A machine file that is there but damaged stops the start like an unreadable
// one: read as "no users" it would let everybody in with every right.
TEST_F(LoginTest, DamagedStoreRefusesToStart) {
    // UTF-16 in little-endian order: the mark FF FE, then each character's low byte followed by a
    // zero. Without the mark only those zero bytes give the encoding away, so that case expects
    // "not text".
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QStringLiteral("[Alice]\r\nPassword=1\r\n"))
        utf16 += char(c.unicode()), utf16 += '\0';
    QByteArray utf16NoMark = utf16.mid(2);
    struct Case {
        const char* name;
        QByteArray machineBytes, changesBytes;
        QString reason;
    };
    // Texts with zero bytes are given their length, 18 and 9, because a C string would end at the
    // first zero. The second and third cases are plain text cut short: they are refused for naming
    // no user, not for their bytes.
    const std::vector<Case> cases{
        {"binary bytes", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0[Alice]\n", 18), {}, "not text"},
        {"cut before the first section", "; users of the lab\r\nPassword=2183921", {}, "names no user"},
        {"cut inside the first section name", "[Ali", {}, "names no user"},
        {"empty file", "", {}, "names no user"},
        {"UTF-16 with byte-order mark", utf16, {}, "UTF-16"},
        {"UTF-16 without mark", utf16NoMark, {}, "not text"},
        {"changes file with binary bytes", "[Alice]\r\nPassword=1\r\n", QByteArray("[alice]\0\x01", 9), "not text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        tmp.write("damaged/machine.ini", c.machineBytes);
        // A null changesBytes means no per-user file, so the store gets a path that is never
        // created. An empty but non-null array would mean an empty file.
        const QString changesFile = c.changesBytes.isNull() ? tmp.file("damaged/none.ini") : tmp.file("damaged/changes.ini");
        if (!c.changesBytes.isNull())
            tmp.write("damaged/changes.ini", c.changesBytes);
        UserStore store(tmp.file("damaged/machine.ini"), changesFile, account);
        bool asked = false;
        EXPECT_EQ(RunLogin(store, [&](QString&, QString&) { return asked = true; }, state),
                  LoginOutcome::StoreUnreadable);
        // The refusal has to come before the login dialog, and the one box has to name the file
        // trouble and its reason.
        EXPECT_FALSE(asked);
        EXPECT_FALSE(state.loggedIn);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].text.contains("cannot be read")) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains(c.reason)) << dialogs.shown[0].text.toStdString();
        QFile::remove(tmp.file("damaged/changes.ini"));
    }
}

// The per-user file lives in the home folder of whoever runs the program: it may
// change that account's own password and nothing else.
TEST_F(LoginTest, PerUserFileChangesOnlyTheAccountsOwnPassword) {
    struct Login {
        QString user, password;
        bool valid;
    };
    struct Case {
        const char* name;
        QString account, changesText;
        std::vector<Login> logins;
        QString logged; // a line the administrator finds in the log
    };
    // Hashed once and used in several rows, since each hash costs real time and memory.
    const QString mine = HashPassword("mine"), evil = HashPassword("evil");
    // Each row tries the planted password and, where it must be ignored, also the machine file's,
    // which still has to work. In the first row the own entry is valid and replaces the machine's,
    // so "Secret1" no longer logs Alice in.
    const std::vector<Case> cases{
        {"own changed password", "Alice", "[Alice]\r\nPassword=" + mine,
         {{"alice", "mine", true}, {"Alice", "Secret1", false}}, {}},
        {"another user's entry", "Bob", "[Alice]\r\nPassword=" + evil + "\r\n[Bob]\r\nPassword=" + mine,
         {{"Alice", "evil", false}, {"Alice", "Secret1", true}, {"Bob", "mine", true}},
         "holds an entry for \"Alice\", but it belongs to the account \"Bob\""},
        {"another user's entry in other case", "bob", "[ALICE]\r\nPassword=" + evil,
         {{"alice", "evil", false}, {"alice", "Secret1", true}}, "ALICE"},
        {"scrambled form in the own entry", "Alice", "[Alice]\r\nPassword=" + ScramblePassword("old"),
         {{"Alice", "old", false}, {"Alice", "Secret1", true}}, "is not a hash"},
        {"no account name", "", "[Alice]\r\nPassword=" + evil, {{"Alice", "evil", false}, {"Alice", "Secret1", true}},
         "Ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.write("home/tavorine/users.ini", c.changesText.toLatin1());
        account = c.account;
        for (const Login& l : c.logins) {
            SCOPED_TRACE((l.user + " / " + l.password).toStdString());
            // A capture for each login: the line must appear in every one of them, whether the
            // login succeeds or not.
            LogCapture log;
            EXPECT_EQ(run(l.user, l.password), l.valid ? LoginOutcome::LoggedIn : LoginOutcome::Exit);
            if (!c.logged.isEmpty()) {
                EXPECT_TRUE(log.contains(c.logged)) << log.all().toStdString();
            }
        }
    }
}

// Old scrambled passwords still log in, but the start names each user whose
// password anyone who can read the file could turn back.
TEST_F(LoginTest, ScrambledPasswordsStillLogInWithAWarningPerUser) {
    // Bob gets a hash, so the file holds both forms and the warning must leave him out.
    IniFile ini(machine);
    ini.WriteString("Bob", "Password", HashPassword("pw"));
    ASSERT_TRUE(ini.UpdateFile());
    LogCapture log;
    EXPECT_EQ(run("Alice", "Secret1"), LoginOutcome::LoggedIn);
    // Starts with the quote that closes the user's name, so one text serves both users and a name
    // that is merely part of a longer one does not match.
    const QString form = "\" in \"" + QDir::toNativeSeparators(machine) + "\" is still in the old scrambled form";
    EXPECT_TRUE(log.contains("user \"Alice" + form)) << log.all().toStdString();
    EXPECT_TRUE(log.contains("user \"" + kLongName + form)) << log.all().toStdString();
    EXPECT_FALSE(log.contains("user \"Bob\" in")) << log.all().toStdString();
    EXPECT_TRUE(log.contains("--hash-password"));
    EXPECT_EQ(run("Bob", "pw"), LoginOutcome::LoggedIn);
}

TEST_F(LoginTest, RightsComeFromTheMachineFileAlone) {
    // Bob has no right in the machine file; his own file tries to give him all.
    account = "Bob";
    // The valid new password makes the login below prove that Bob's file was read; the rights in
    // it are then turned down, not simply unseen. They are tried both in his section and in one
    // named Rights.
    QString text = "[Bob]\r\nPassword=" + HashPassword("pw2") + "\r\n";
    for (const QString& t : kRightTitles)
        text += t + "=1\r\n";
    text += "[Rights]\r\nEdit Method=\r\n";
    tmp.write("home/tavorine/users.ini", text.toLatin1());
    LogCapture log;
    ASSERT_EQ(run("Bob", "pw2"), LoginOutcome::LoggedIn);
    for (const auto& r : state.rights)
        EXPECT_FALSE(r.ownRight) << r.rightTitle.toStdString();
    EXPECT_TRUE(log.contains("\"Edit Calibration\" in [Bob]")) << log.all().toStdString();
    EXPECT_TRUE(log.contains("rights come from the user file alone"));
}

// A stored hash names its own cost; one this program would not write is refused
// before the library spends that cost, and the administrator learns why.
TEST(PasswordHash, OnlyTheCostWeWriteIsVerified) {
    // One real hash supplies salt and digest for the altered rows. Its header is pinned first: 64
    // MiB, two passes, one lane.
    const QString ours = HashPassword("pw");
    EXPECT_TRUE(ours.startsWith("$argon2id$v=19$m=65536,t=2,p=1$")) << ours.toStdString();
    struct Case {
        const char* name;
        QString stored;
        PasswordCheck expected;
    };
    // Memory and passes count together. Four passes over 65536 KiB, 262144 in all, are still
    // verified, but four over 131072 KiB, 524288 in all, are refused. The long number does not fit
    // in 32 bits, so it must not wrap round to a small cost.
    const std::vector<Case> cases{
        {"1 GiB, 4 passes", withHeader(ours, "$argon2id$v=19$m=1048576,t=4,p=1$"), PasswordCheck::Refused},
        {"100 passes", withHeader(ours, "$argon2id$v=19$m=65536,t=100,p=1$"), PasswordCheck::Refused},
        {"4 passes over 128 MiB", withHeader(ours, "$argon2id$v=19$m=131072,t=4,p=1$"), PasswordCheck::Refused},
        {"four lanes", withHeader(ours, "$argon2id$v=19$m=65536,t=2,p=4$"), PasswordCheck::Refused},
        {"too little memory", withHeader(ours, "$argon2id$v=19$m=8,t=1,p=1$"), PasswordCheck::Refused},
        {"number too long", withHeader(ours, "$argon2id$v=19$m=99999999999,t=2,p=1$"), PasswordCheck::Refused},
        {"argon2i", withHeader(ours, "$argon2i$v=19$m=65536,t=2,p=1$"), PasswordCheck::Refused},
        {"old version", withHeader(ours, "$argon2id$v=16$m=65536,t=2,p=1$"), PasswordCheck::Refused},
        {"no salt", "$argon2id$v=19$m=65536,t=2,p=1$", PasswordCheck::Refused},
        {"ours, right password", ours, PasswordCheck::Match},
        {"twice our passes", hashWithCost("pw", 4, 65536), PasswordCheck::Match},
        {"half our memory", hashWithCost("pw", 2, 32768), PasswordCheck::Match},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        // Taken right before the check, so that making the test's hashes is not counted.
        const qint64 cpu = cpuMs();
        EXPECT_EQ(CheckPassword(c.stored, "pw", &why), c.expected) << why.toStdString();
        if (c.expected == PasswordCheck::Refused) {
            EXPECT_LT(cpuMs() - cpu, 100) << "refusing must not run the hash";
            EXPECT_FALSE(why.isEmpty());
            EXPECT_FALSE(PasswordMatches(c.stored, "pw"));
        }
    }
    // A sound hash with the wrong password is a Mismatch, not Refused: the two stay apart because
    // only a refusal carries a reason for the log.
    EXPECT_EQ(CheckPassword(ours, "PW"), PasswordCheck::Mismatch);
}

TEST_F(LoginTest, PlantedCostlyHashFailsTheLoginQuicklyWithALogLine) {
    // Salt and digest come from the right password and only the cost is altered, so the Exit is
    // not that of a mistyped password.
    const QString planted = withHeader(HashPassword("Secret1"), "$argon2id$v=19$m=1048576,t=4,p=1$");
    // The own file comes first. Before the machine round it is deleted, because its entry for
    // Alice would otherwise still take the place of the one in the machine file.
    for (const QString& where : {QStringLiteral("own file"), QStringLiteral("machine")}) {
        SCOPED_TRACE(where.toStdString());
        if (where == "machine") {
            QFile::remove(changes);
            IniFile ini(machine);
            ini.WriteString("Alice", "Password", planted);
            ASSERT_TRUE(ini.UpdateFile());
        } else {
            tmp.write("home/tavorine/users.ini", ("[Alice]\r\nPassword=" + planted).toLatin1());
        }
        LogCapture log;
        const qint64 cpu = cpuMs();
        EXPECT_EQ(run("Alice", "Secret1"), LoginOutcome::Exit);
        EXPECT_LT(cpuMs() - cpu, 500);
        EXPECT_TRUE(log.contains("Login of \"Alice\" refused")) << log.all().toStdString();
        EXPECT_TRUE(log.contains("m=1048576,t=4,p=1"));
        // The log has to name the file that really holds the bad hash, so the administrator knows
        // which of the two to mend.
        EXPECT_TRUE(log.contains(QDir::toNativeSeparators(where == "machine" ? machine : changes)));
    }
}

TEST_F(LoginTest, UnreadableStoreRefusesToStart) {
    // A folder where the file should be cannot be read (as root, permissions would not stop us).
    QDir().mkpath(tmp.file("dir.ini"));
    // The folder stands in for each file in turn. With a sound machine file, an unreadable
    // per-user file stops the start as well.
    for (const auto& files : {std::pair{tmp.file("dir.ini"), changes}, std::pair{machine, tmp.file("dir.ini")}}) {
        dialogs.shown.clear();
        UserStore store(files.first, files.second);
        bool asked = false;
        EXPECT_EQ(RunLogin(store, [&](QString&, QString&) { return asked = true; }, state), LoginOutcome::StoreUnreadable);
        EXPECT_FALSE(asked);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].text.contains("cannot be read")) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("dir.ini"));
    }
}

TEST(Scramble, RoundTripsAndKeepsItsShape) {
    // From the empty password to 35 characters, the longest text the scrambled form gives back.
    for (int len = 0; len <= 35; ++len) {
        QString pw;
        // Letters in steps of seven through the alphabet, every third in lower case, so the text
        // begins "aHOv" and a lost or swapped character shows.
        for (int i = 0; i < len; ++i)
            pw += QChar(u'A' + (i * 7) % 26 + ((i % 3) == 0 ? 32 : 0));
        const QString s = ScramblePassword(pw);
        SCOPED_TRACE(len);
        EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(s).hasMatch());
        EXPECT_EQ(s.size() % 5, 0);
        // Each group of five digits holds two bytes, and one byte goes to the length: 35
        // characters need 36 bytes, so 35 / 2 + 1 = 18 groups. Short passwords are filled up to
        // five groups, so 0 to 9 characters all give 25 digits.
        EXPECT_EQ(s.size() / 5, std::max(5, len / 2 + 1));
        EXPECT_EQ(UnscramblePassword(s), pw);
    }
    // Characters outside ASCII have to survive too; both ü and £ exist in Windows-1252.
    EXPECT_EQ(UnscramblePassword(ScramblePassword(QStringLiteral("Müller£"))), QStringLiteral("Müller£"));
}

// Only the empty password is expected to vary. ChangedPasswordIsAHashThatTheNextLoginReads
// scrambles "Secret1" a second time and needs the same digits again.
TEST(Scramble, EmptyPasswordsScrambleDifferentlyAndReadBackEmpty) {
    const QString a = ScramblePassword(QString());
    QThread::usleep(50);
    const QString b = ScramblePassword(QString());
    EXPECT_NE(a, b);
    EXPECT_EQ(UnscramblePassword(a), QString());
    EXPECT_EQ(a.size(), 25);
}

TEST(Scramble, LongOrOddStoredTextsStayInsideTheBuffer) {
    // 40 groups: only 18 words fit; the length byte caps the text at 35 characters.
    QString longText;
    // Each group reads 38544, which makes 200 digits, far more than ScramblePassword writes for
    // its longest password.
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("%1").arg(21839 + 0x4141, 5, 10, QLatin1Char('0'));
    const QString out = UnscramblePassword(longText);
    EXPECT_LE(out.size(), 35);
    // A letter among the digits and fewer than five of them: what comes back is left open, only
    // its length is bounded.
    EXPECT_EQ(UnscramblePassword(QStringLiteral("12x4")).size() <= 35, true);
    EXPECT_EQ(UnscramblePassword(QString()), QString()); // a user without a password value
}

TEST_F(LoginTest, ChangedPasswordIsAHashThatTheNextLoginReads) {
    // Typed in lower case, yet the new entry is looked up below under "Alice", the spelling of the
    // machine file.
    ASSERT_EQ(run("alice", "Secret1"), LoginOutcome::LoggedIn);
    UserStore store(machine, changes, account);
    // The store does not share what run() read with its own, so it has to load the files before a
    // password can be stored.
    store.load();
    StoreNewPassword(store, state, QStringLiteral("N3w-pass"));
    EXPECT_EQ(state.password, "N3w-pass");

    // Read from disk through a new IniFile, so the test sees what was really written and not what
    // the store holds in memory.
    const IniFile stored(changes);
    const QString value = stored.ReadString("Alice", "Password", "");
    EXPECT_TRUE(value.startsWith("$argon2")) << value.toStdString();
    EXPECT_FALSE(value.contains("N3w-pass"));
    // The administrator's file is not touched.
    EXPECT_EQ(IniFile(machine).ReadString("Alice", "Password", ""), ScramblePassword("Secret1"));

    EXPECT_EQ(run("Alice", "N3w-pass"), LoginOutcome::LoggedIn);
    // The password now comes from the per-user file, but the right still comes from the machine
    // file. A changed password must not cost the user any rights.
    EXPECT_TRUE(state.rights[rightEditCalibration].ownRight);
    EXPECT_EQ(run("Alice", "Secret1"), LoginOutcome::Exit);
}

TEST_F(LoginTest, OnlyTheAccountsOwnUserChangesItsPassword) {
    // The lab's shared account "lab" logs in as Alice: a password stored in lab's
    // file would never be read back, so none is stored and she is told why.
    account = "lab";
    ASSERT_EQ(run("Alice", "Secret1"), LoginOutcome::LoggedIn);
    UserStore store(machine, changes, account);
    store.load();
    // The refusal must leave the state alone: were the new password kept in it, the session would
    // hold one that no file contains.
    EXPECT_THROW(StoreNewPassword(store, state, QStringLiteral("N3w-pass")), std::runtime_error);
    EXPECT_EQ(state.password, "Secret1");
    // The same refusal through the user's own path: one box that sends her to the administrator,
    // instead of an exception. Afterwards no per-user file may exist, not even an empty one.
    ChangePassword(nullptr, store, state);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("administrator")) << dialogs.shown[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(changes));
    EXPECT_EQ(run("Alice", "Secret1"), LoginOutcome::LoggedIn);
}

TEST_F(LoginTest, LongNameChangesThePasswordOfTheWholeName) {
    // After the login state.userName has only 20 characters. Stored under that name the new
    // password would match no user, so the last login succeeds only if the entry bears all 25.
    account = kLongName;
    ASSERT_EQ(run(kLongName, "abc"), LoginOutcome::LoggedIn);
    UserStore store(machine, changes, account);
    store.load();
    StoreNewPassword(store, state, QStringLiteral("xyz"));
    EXPECT_EQ(run(kLongName, "xyz"), LoginOutcome::LoggedIn);
}

TEST_F(LoginTest, ChangePasswordDialogChecksItsFields) {
    struct Case {
        QString current, fresh, confirm;
        bool accepted;
    };
    // One row passes; the others fail in one way each: the wrong case in the current password, a
    // confirmation that differs, and an empty new password even though both fields agree.
    const std::vector<Case> cases{
        {"Secret1", "a", "a", true},
        {"secret1", "a", "a", false},
        {"Secret1", "a", "b", false},
        {"Secret1", "", "", false},
    };
    for (const Case& c : cases) {
        dialogs.shown.clear();
        TfrmNewPw dlg("Secret1");
        dlg.edtCurrentPw->setText(c.current);
        dlg.edtNewPw->setText(c.fresh);
        dlg.edtConfirmPw->setText(c.confirm);
        // The button's handler is called directly, so the dialog is never shown. Its result stays
        // Rejected until the handler accepts.
        dlg.BitBtn1Click();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].text, "Invalid Password");
            EXPECT_EQ(dialogs.shown[0].caption, "Password");
            // A refusal empties all three fields, also those that were right, so the user starts
            // over.
            EXPECT_TRUE(dlg.edtCurrentPw->text().isEmpty());
            EXPECT_TRUE(dlg.edtNewPw->text().isEmpty());
            EXPECT_TRUE(dlg.edtConfirmPw->text().isEmpty());
        }
    }
}

TEST(PasswordDialog, ShowDlgCopiesWhatIsTypedAndPrefills) {
    TddgPasswordDialog ddg;
    // ShowDlg returns only when the dialog is closed, so the typing and the click have to happen
    // in this callback while it is open.
    ddg.onShown = [](TPasswordDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Password Dialog");
        EXPECT_EQ(dlg.Password->echoMode(), QLineEdit::Password);
        dlg.User->setText("alice");
        dlg.Password->setText("pw");
        dlg.OKBtn->click();
    };
    EXPECT_TRUE(ddg.ShowDlg());
    EXPECT_EQ(ddg.User, "alice");
    EXPECT_EQ(ddg.PassWord, "pw");

    // The same object is shown again: what was typed the first time is still in it and has to
    // appear in the fields.
    ddg.onShown = [](TPasswordDlg& dlg) {
        EXPECT_EQ(dlg.User->text(), "alice");
        EXPECT_EQ(dlg.Password->text(), "pw");
        dlg.CancelBtn->click();
    };
    EXPECT_FALSE(ddg.ShowDlg());
}


// The permission bits of the path itself, links not followed, or -1 when it cannot be examined; -1
// equals no real mode, so a file that is not there fails the comparison.
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// GoogleTest's ASSERT macros need a function that returns void. A failure ends only this helper;
// the calling test is marked as failed but carries on.
void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Runs fn in a child process as the unprivileged uid 65534 (as root, files of
// mode 0700 would not stop us); fn's result is the child's exit code. Returns -1
// when the child could not become that user.
int asAnotherUser(const std::function<int()>& fn) {
    // Output still in the buffer would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // The child leaves by _exit, so no destructor of the copied fixture runs in it and the
    // temporary folder stays the parent's.
    if (pid == 0) {
        // Groups first, the user last: once the root uid is given up, the process may no longer
        // change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(99);
        ::_exit(fn());
    }
    int status = 0;
    // 99 is kept for a child that could not change its user, so fn must not return it. A child
    // ended by a signal also gives -1.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 99)
        return -1;
    return WEXITSTATUS(status);
}

// Only "no such file" for the machine file itself, in folders that are there,
// means no login. Whatever else keeps the program from seeing it stops the start
// with the reason: read as "no users" it would open the program to everyone.
TEST_F(LoginTest, MachineFileTheProgramCannotSeeStopsTheStart) {
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755); // the other user may pass
    QDir().mkpath(tmp.file("etc"));
    QDir().mkpath(tmp.file("closed"));
    // Both shut-off files hold a valid user, so nothing but the permissions can make the store
    // unreadable.
    tmp.write("closed/users.ini", "[Alice]\r\nPassword=1\r\n");
    ::chmod(QFile::encodeName(tmp.file("closed")).constData(), 0700);
    tmp.write("etc/private.ini", "[Alice]\r\nPassword=1\r\n");
    ::chmod(QFile::encodeName(tmp.file("etc/private.ini")).constData(), 0600);
    // mnt/share is never created, so these two links lead nowhere, as they would with a share that
    // is not mounted.
    makeLink(tmp.file("mnt/share/users.ini"), tmp.file("etc/unmounted.ini"));
    makeLink(tmp.file("mnt/share"), tmp.file("linked-folder"));
    // symlink does not check its target, so the first link of the loop can be made before the
    // second exists.
    makeLink(tmp.file("etc/loop-b.ini"), tmp.file("etc/loop-a.ini"));
    makeLink(tmp.file("etc/loop-a.ini"), tmp.file("etc/loop-b.ini"));
    tmp.write("plain-file", "x");
    struct Case {
        const char* name;
        QString machineFile;
        bool asOtherUser;
        LoginOutcome expected;
        QString reason;
    };
    // The first two rows and the two link rows can all end in "no such file" from the system. What
    // tells them apart is the link: something was set up there, so its absence is a fault and not
    // a machine without users.
    const std::vector<Case> cases{
        {"no such file, its folder there", tmp.file("etc/users.ini"), false, LoginOutcome::NoLogin, {}},
        {"no such file nor folder", tmp.file("etc/tavorine/users.ini"), false, LoginOutcome::NoLogin, {}},
        {"a link to a share not mounted", tmp.file("etc/unmounted.ini"), false, LoginOutcome::StoreUnreadable,
         "which is not there"},
        {"its folder a link to a share not mounted", tmp.file("linked-folder/users.ini"), false,
         LoginOutcome::StoreUnreadable, "which is not there"},
        {"a link loop", tmp.file("etc/loop-a.ini"), false, LoginOutcome::StoreUnreadable, "symbolic links"},
        {"a file where its folder should be", tmp.file("plain-file/users.ini"), false, LoginOutcome::StoreUnreadable,
         "Not a directory"},
        {"in a folder of mode 0700, another user", tmp.file("closed/users.ini"), true, LoginOutcome::StoreUnreadable,
         "Permission denied"},
        {"no such file in a folder of mode 0700, another user", tmp.file("closed/none.ini"), true,
         LoginOutcome::StoreUnreadable, "Permission denied"},
        {"a file of mode 0600, another user", tmp.file("etc/private.ini"), true, LoginOutcome::StoreUnreadable,
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports through a number, because a failed expectation inside a forked child would never
        // reach the parent: 1 for a wrong outcome or an unwanted question, 2 for a wrong message,
        // 3 for a box or a withheld right when there is no login.
        auto attempt = [&] {
            dialogs.shown.clear();
            UserStore store(c.machineFile, changes, account);
            bool asked = false;
            const LoginOutcome out = RunLogin(store, [&](QString&, QString&) { return asked = true; }, state);
            if (out != c.expected || asked || (state.loggedIn))
                return 1;
            if (c.expected == LoginOutcome::StoreUnreadable &&
                (dialogs.shown.size() != 1 || !dialogs.shown[0].text.contains("cannot be read") ||
                 !dialogs.shown[0].text.contains(c.reason))) {
                // The number alone does not show the text that was wrong. cerr is not buffered, so
                // the message gets out even though the child ends with _exit.
                std::cerr << (dialogs.shown.isEmpty() ? std::string("no message") : dialogs.shown[0].text.toStdString())
                          << "\n";
                return 2;
            }
            if (c.expected == LoginOutcome::NoLogin && (!dialogs.shown.isEmpty() || !state.rights[0].ownRight))
                return 3;
            return 0;
        };
        if (!c.asOtherUser) {
            EXPECT_EQ(attempt(), 0);
            continue;
        }
        // Only root can switch to another uid. Without it these cases are left out with a note
        // rather than failed.
        if (::geteuid() != 0) {
            std::cout << "not root: no other user to read as; case left out\n";
            continue;
        }
        EXPECT_EQ(asAnotherUser(attempt), 0);
    }
}

// Without a machine file nobody logs in: the per-user file has no use then, and a
// damaged one must not stop the start.
TEST_F(LoginTest, WithoutAMachineFileThePerUserFileIsNotRead) {
    // The same bytes that stop the start in DamagedStoreRefusesToStart when there is a machine
    // file; here they must go unnoticed.
    tmp.write("home/tavorine/users.ini", QByteArray("[Alice]\0\x01", 9));
    UserStore store(tmp.file("missing.ini"), changes, account);
    EXPECT_EQ(RunLogin(store, [](QString&, QString&) { return true; }, state), LoginOutcome::NoLogin);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join("|").toStdString();
}

// Names match without case for A to Z only: no other character stands in for a
// letter, and the program runs with the name as the store spells it.
TEST_F(LoginTest, NamesMatchWithoutCaseForLatinLettersOnly) {
    // Replaces the fixture's users. FC is ü in Windows-1252, and alone before an l it is not valid
    // UTF-8.
    QByteArray win1252("[staff]\r\nPassword=" + ScramblePassword("pw").toLatin1() + "\r\n[kim]\r\nPassword=" +
                       ScramblePassword("pw").toLatin1() + "\r\n[M\xFCller]\r\nPassword=" +
                       ScramblePassword("pw").toLatin1() + "\r\n");
    tmp.write("machine/users.ini", win1252);
    struct Case {
        QString typed;
        bool valid;
        QString userName;
    };
    // Unicode case rules pair the long s with S and the Kelvin sign with K, so a general
    // comparison without case would let both in. The fourth row changes only the letters A to Z
    // and matches; the fifth changes the ü as well and does not.
    const std::vector<Case> cases{
        {"STAFF", true, "staff"},
        {QStringLiteral("\u017Ftaff"), false, {}}, // long s
        {QStringLiteral("\u212Aim"), false, {}},  // Kelvin sign
        {QStringLiteral("M\u00FCLLER"), true, QStringLiteral("M\u00FCller")},
        {QStringLiteral("M\u00DCller"), false, {}}, // Ü is not a letter A to Z
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dialogs.shown.clear();
        EXPECT_EQ(run(c.typed, "pw"), c.valid ? LoginOutcome::LoggedIn : LoginOutcome::Exit);
        // A refused row comes right after a successful one, so this also checks that the earlier
        // name is cleared from the state.
        EXPECT_EQ(state.userName, c.userName);
        EXPECT_EQ(toWin1252(state.userName), toWin1252(c.userName)); // what result files get
    }
}

// A machine file of valid UTF-8 is read as UTF-8; a name the program's texts
// cannot hold is refused with the reason instead of failing without one.
TEST_F(LoginTest, Utf8MachineFileLogsInItsUsersOrSaysWhyNot) {
    const QByteArray pw = ScramblePassword("pw").toLatin1();
    struct Case {
        const char* name;
        QByteArray file;
        QString typed;
        LoginOutcome expected;
        QString userName, message;
    };
    // Read as Windows-1252, the bytes C3 BC would become two characters and the typed name would
    // match nobody. The bare FC is not valid UTF-8 and falls back to Windows-1252. C5 81 is a
    // letter that Windows-1252 lacks, so that user is refused though the password is right.
    const std::vector<Case> cases{
        {"UTF-8", "[M\xC3\xBCller]\nPassword=" + pw + "\n", QStringLiteral("M\u00FCller"), LoginOutcome::LoggedIn,
         QStringLiteral("M\u00FCller"), {}},
        {"UTF-8 with a mark", "\xEF\xBB\xBF[M\xC3\xBCller]\nPassword=" + pw + "\n", QStringLiteral("m\u00FCller"),
         LoginOutcome::LoggedIn, QStringLiteral("M\u00FCller"), {}},
        {"Windows-1252", "[M\xFCller]\nPassword=" + pw + "\n", QStringLiteral("M\u00FCller"), LoginOutcome::LoggedIn,
         QStringLiteral("M\u00FCller"), {}},
        {"a name outside Windows-1252", "[\xC5\x81ukasz]\nPassword=" + pw + "\n", QStringLiteral("\u0141ukasz"),
         LoginOutcome::Exit, {}, "cannot log in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        tmp.write("machine/users.ini", c.file);
        LogCapture log;
        EXPECT_EQ(run(c.typed, "pw"), c.expected);
        EXPECT_EQ(state.userName, c.userName);
        if (!c.message.isEmpty()) {
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_TRUE(dialogs.shown[0].text.contains(c.message)) << dialogs.shown[0].text.toStdString();
            EXPECT_TRUE(dialogs.shown[0].text.contains("Windows-1252"));
            // The box explains the refusal to the user; the log must also carry the name itself,
            // with its letter outside Windows-1252 intact.
            EXPECT_TRUE(log.contains(QStringLiteral("\u0141ukasz"))) << log.all().toStdString();
        }
    }
}

// Unix account names are case-sensitive: the account "Admin" is not the user [admin].
TEST_F(LoginTest, OnlyTheAccountSpelledExactlyChangesAPassword) {
    tmp.write("machine/users.ini", "[admin]\r\nPassword=" + ScramblePassword("Secret1").toLatin1() +
                                       "\r\nEdit Method=\r\n");
    // A valid hash under the exact name of the user. Only the capital letter in the account keeps
    // it from counting.
    tmp.write("home/tavorine/users.ini", "[admin]\r\nPassword=" + HashPassword("evil").toLatin1() + "\r\n");
    account = "Admin";
    EXPECT_EQ(run("admin", "evil"), LoginOutcome::Exit);
    ASSERT_EQ(run("admin", "Secret1"), LoginOutcome::LoggedIn);
    UserStore store(machine, changes, account);
    store.load();
    EXPECT_FALSE(store.canChangePassword("admin"));
    EXPECT_THROW(StoreNewPassword(store, state, QStringLiteral("N3w")), std::runtime_error);
    // Nothing was stored, so the password from the refused change opens nothing either.
    EXPECT_EQ(run("admin", "N3w"), LoginOutcome::Exit);
}

// The changed password is a secret of the account: 0600 in a folder of 0700, also
// when it is written again into a file and folder others could read.
TEST_F(LoginTest, ChangedPasswordIsWrittenForTheAccountAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const QString folder = tmp.file("home/tavorine");
    const std::vector<Case> cases{
        {"new file and folder", [&] { QDir(folder).removeRecursively(); }},
        {"file 0644 in a folder 0755",
         [&] {
             // Also puts the old password back in force: the file written in the first case held
             // "N3w-pass" for Alice, and the login below uses "Secret1".
             tmp.write("home/tavorine/users.ini", "[Bob]\r\nPassword=x\r\n");
             ::chmod(QFile::encodeName(folder).constData(), 0755);
             ::chmod(QFile::encodeName(changes).constData(), 0644);
         }},
    };
    // With this mask new files and folders are commonly readable by others, 0644 and 0755, so the
    // strict modes below have to come from the store and not from the test's surroundings.
    const mode_t old = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ASSERT_EQ(run("Alice", "Secret1"), LoginOutcome::LoggedIn);
        UserStore store(machine, changes, account);
        store.load();
        StoreNewPassword(store, state, QStringLiteral("N3w-pass"));
        // The second case checks that an existing file and folder are tightened, not only new ones
        // created with the right modes.
        EXPECT_EQ(modeOf(changes), 0600);
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(run("Alice", "N3w-pass"), LoginOutcome::LoggedIn);
    }
    ::umask(old);
}

// A program started as root with a user's home must not write through a link that
// user planted: neither a changed password nor the list of rights lands in the
// file the link names, and the password file is not written at start-up.
TEST_F(LoginTest, NoWriteFollowsALink) {
    const QByteArray victimText("root's own text\n");
    struct Case {
        const char* name;
        QString link, target;
        bool changePassword; // else the list of rights at start-up
    };
    // The second row links the folder, not the file: there the last part of the path is no link,
    // and a check of the file alone would write into victim.
    const std::vector<Case> cases{
        {"password file a link", changes, tmp.file("victim/passwd"), true},
        {"password folder a link", tmp.file("home/tavorine"), tmp.file("victim"), true},
        {"rights file a link", tmp.file("home/tavorine/rights.ini"), tmp.file("victim/passwd"), false},
        {"password file a link, start-up", changes, tmp.file("victim/passwd"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are rebuilt for each row, so no link or file of the row before is left in
        // the way.
        QDir(tmp.file("home")).removeRecursively();
        QDir(tmp.file("victim")).removeRecursively();
        QDir().mkpath(tmp.file("victim"));
        tmp.write("victim/passwd", victimText);
        QDir().mkpath(QFileInfo(c.link).absolutePath());
        makeLink(c.target, c.link);
        UserStore store(machine, changes, account);
        if (c.changePassword) {
            ASSERT_EQ(run("Alice", "Secret1"), LoginOutcome::LoggedIn);
            store.load();
            // The change has to fail aloud and leave the link standing: the store neither writes
            // through it nor puts a file in its place.
            EXPECT_THROW(StoreNewPassword(store, state, QStringLiteral("N3w")), std::runtime_error);
            EXPECT_TRUE(QFileInfo(c.link).isSymLink());
        } else {
            // Writing the list of rights is not expected to throw: a link in its place must not
            // keep the program from starting.
            store.load();
            store.writeRightTitles();
        }
        EXPECT_EQ(tmp.read("victim/passwd"), victimText);
        // The text alone would miss a new file or a temporary beside it, which a write through the
        // linked folder could leave.
        EXPECT_EQ(QDir(tmp.file("victim")).entryList(QDir::Files | QDir::Hidden), QStringList{"passwd"});
    }
}

} // namespace
