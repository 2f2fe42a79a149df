#pragma once
#include "platform/IniFile.h"

#include <QString>
#include <QStringList>
#include <array>
#include <stdexcept>

// Users, passwords and rights of the acquisition program.
//
// The store is two ini files. The machine file, written by an administrator and
// only read here, holds one section per user: "Password" = the stored password,
// and one key per granted right named like the right's title (its value is not
// looked at). Rights come from this file alone. Its place is fixed when the
// program is built; nothing the user sets at run time moves it.
//
// The writable per-user file (in the home folder the system's user database
// gives the account running the program) holds the password that account
// changed: its section named exactly like the account supplies the password for
// the login of that name only, and wins over the machine file's. Anything else in
// it (another user's section, rights, a password that is not a hash) is ignored
// and logged, so nobody can make himself another user by writing his own file.
// It is written 0600 in a folder of mode 0700, never through a link.
//
// User names are matched without case for the letters A to Z only (no other
// character stands in for a letter), and the name the store spells is the one
// the program runs with.
//
// A stored password is either the scrambled digit groups the programs have
// always read (machine file only), or an Argon2id hash as HashPassword writes it.
namespace tav {

// Right titles, in the order of UserRights.
inline const std::array<QString, 4> kRightTitles{QStringLiteral("Edit Calibration"), QStringLiteral("Edit Method"),
                                                 QStringLiteral("Set Language"),
                                                 QStringLiteral("Set Working Directory")};
enum RightIndex { rightEditCalibration, rightEditMethod, rightSetLanguage, rightSetWorkingDirectory };

struct TUserRights {
    QString rightTitle;
    bool ownRight = true;
};
using TUserRightList = std::array<TUserRights, 4>;
// The four titles, all granted.
TUserRightList AllRightsGranted();

// The old reversible form: digit groups of five, one per 16-bit word.
QString ScramblePassword(const QString& password);
// Reads at most 18 groups into the 36-byte buffer; the result has at most 35 characters.
QString UnscramblePassword(const QString& stored);

// A salted hash of the password (crypto_pwhash_str); raises std::runtime_error when
// the library cannot make one.
QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);

enum class PasswordCheck { Match, Mismatch, Refused };
// Compares typed with a stored password (hash or scrambled form). Refused: a hash
// this program does not write (another algorithm, or a cost outside the bound of
// HashCostAccepted); it is never handed to the library, so a planted hash cannot
// make a login slow or hungry. why (when given) says what was refused.
PasswordCheck CheckPassword(const QString& stored, const QString& typed, QString* why = nullptr);
// True when typed matches the stored password.
bool PasswordMatches(const QString& stored, const QString& typed);
// The header of an Argon2id hash ("$argon2id$v=19$m=..,t=..,p=..$") names a cost
// near the one HashPassword uses: at most twice its work and memory.
bool HashCostAccepted(const QString& stored, QString* why = nullptr);

// The login name of the account running the program (from the system's user
// database, not from the environment).
QString CurrentAccountName();

// The store could not be read: the program must not start.
class UserStoreError : public std::runtime_error {
public:
    explicit UserStoreError(const QString& text);
    QString text() const { return text_; }

private:
    QString text_;
};

class UserStore {
public:
    static constexpr int MaxUserName = 20;

    // account: whose per-user file userFile is (tests name another account).
    UserStore(const QString& machineFile, const QString& userFile, const QString& account = CurrentAccountName());
    // The program's store: defaultMachineFile() and defaultUserFile().
    static UserStore builtIn();
    // The machine file set when the program was built (/etc/tavorine/users.ini unless
    // the build said otherwise).
    static QString defaultMachineFile();
    // ".config/tavorine/users.ini" in the account's home folder of the user database.
    static QString defaultUserFile();
    // The list of right titles, beside the per-user file ("rights.ini").
    QString rightsFile() const;

    const QString& machineFile() const { return machineFile_; }
    const QString& userFile() const { return userFile_; }
    const QString& account() const { return account_; }

    // Reads the machine file, and the per-user file when the machine file names
    // users. Only "no such file" for the machine file itself (not a link to a
    // missing one, in a folder that is there) means no users; a missing per-user
    // file reads as empty. Any other failure (no access, a link loop, a dangling
    // link), bytes that are not text, or a machine file that names no user raise
    // UserStoreError with a text for the user: a store the program cannot see
    // never opens it to everyone. A machine file of valid UTF-8 is read as UTF-8,
    // else as Windows-1252.
    void load();
    // Users are set up: the login is asked for. Without, nobody logs in and every
    // right is granted.
    bool hasUsers() const { return !users_.isEmpty(); }
    QStringList users() const { return users_; }

    // Why a user of the machine file cannot log in (a name that the program's
    // Windows-1252 texts cannot hold); empty when he can.
    QString refusedWhy(const QString& user) const;

    struct LoginResult {
        bool valid = false;
        QString userName; // the first 20 characters of the name as the store spells it
        QString storeName; // the user's name as the store spells it (whole)
        QString refused; // a user the store names who cannot log in: why
        TUserRightList rights = AllRightsGranted();
    };
    // The checks in their order: name not empty, password not empty, the user
    // exists (A to Z without case), the stored password matches (with case).
    LoginResult login(const QString& user, const QString& password) const;

    // Only the account's own login reads a changed password back.
    bool canChangePassword(const QString& user) const;
    // Stores a hash of newPassword for user in the per-user file; false when the
    // user is not this account or the file cannot be written (errorString() says why).
    bool changePassword(const QString& user, const QString& newPassword);
    // Writes each right title not yet listed in [Rights] of rightsFile() as an
    // empty value; nothing when all are there or the file cannot be written. The
    // per-user password file is never written here.
    void writeRightTitles();
    QString errorString() const { return error_; }

private:
    struct Stored {
        QString text, file;
    };
    Stored storedPassword(const QString& user) const;
    QString sectionOf(const QString& user) const;
    bool isAccount(const QString& user) const;
    // The per-user file's folder, made and closed to others; invalid with error_ set.
    bool writeOwnFile(const QString& path, const QByteArray& bytes);

    QString machineFile_, userFile_, account_;
    QStringList users_;
    IniFile machine_, changes_;
    QString error_;
};

} // namespace tav
