#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <stdexcept>

// Users, passwords and rights of the acquisition program.
//
// The store is two ini files. The machine file, written by an administrator and
// only read here, holds one section per user (section names compared without
// case): "Password" = the stored password, and one key per granted right named
// like the right's title (its value is not looked at). The writable per-user file
// holds the passwords users changed (section = user name, "Password" = a salted
// hash) and the list of right titles; a password there wins over the machine
// file's, so a changed password is what the next login compares against.
//
// A stored password is either the scrambled digit groups the programs have
// always read, or a libsodium crypto_pwhash_str hash ("$argon2...").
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
// True when typed matches the stored password (hash or scrambled form).
bool PasswordMatches(const QString& stored, const QString& typed);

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

    UserStore(const QString& machineFile, const QString& userFile);
    // Paths from TAV_USERS_FILE and TAV_USER_CHANGES_FILE, else
    // /etc/tavorine/users.ini and the user's config folder + "/tavorine/users.ini".
    static UserStore fromEnvironment();
    static QString defaultMachineFile();
    static QString defaultUserFile();

    const QString& machineFile() const { return machineFile_; }
    const QString& userFile() const { return userFile_; }

    // Reads both files. A file that is missing reads as empty; one that exists but
    // cannot be read raises UserStoreError with a text for the user.
    void load();
    // Users are set up: the login is asked for. Without, nobody logs in and every
    // right is granted.
    bool hasUsers() const { return !users_.isEmpty(); }
    QStringList users() const { return users_; }

    struct LoginResult {
        bool valid = false;
        QString userName; // the first 20 characters of the typed name
        QString storeName; // the user's name as the store spells it (whole)
        TUserRightList rights = AllRightsGranted();
    };
    // The checks in their order: name not empty, password not empty, the user
    // exists (without case), the stored password matches (with case).
    LoginResult login(const QString& user, const QString& password) const;

    // Stores a hash of newPassword for user in the per-user file; false when the
    // file cannot be written (errorString() says why).
    bool changePassword(const QString& user, const QString& newPassword);
    // Writes each right title not yet listed in [Rights] of the per-user file as an
    // empty value; nothing when all are there or the file cannot be written.
    void writeRightTitles();
    QString errorString() const { return error_; }

private:
    QString storedPassword(const QString& user) const;
    QString sectionOf(const QString& user) const;

    QString machineFile_, userFile_;
    QStringList users_;
    QString error_;
};

} // namespace tav
