#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

// Closing the acquisition program: every result file it expanded since it
// started (section "Tavorine" of "Recentfiles.ini") gets its compressed file,
// its work copy is deleted, and the program's entries leave the register. Any
// member of a group folder can add to that section: an entry this run did not
// open itself is acted on only inside the data folder (MayActAtClose); any other
// is left as it is with its entry, for the next start to ask about.
namespace tav {

class Dialogs;

// The work, one listed file per Step(); no window.
class ShutDownWork {
public:
    // waitForBackups: waits for the running backups of both slots; runs once, first.
    // openedThisRun: the result files both slots opened, created or saved as.
    ShutDownWork(const QString& appDir, Dialogs& dialogs, std::function<void()> waitForBackups = {},
                 std::function<QStringList()> openedThisRun = {});

    // Reads the register: the listed files (sorted without case) and the editor's file.
    void Begin();
    // One file; true while files remain. label: what the window shows.
    bool Step(QString* label = nullptr);
    // Cleans the register and deletes both calibration libraries.
    void Finish();

    int Count() const { return int(files_.size()); }
    int Position() const { return pos_; }
    const QStringList& Files() const { return files_; }
    QString FileInUse() const { return fileInUse_; }
    // Told each work copy just before it is removed (a test looks at its hold there).
    void SetBeforeRemoval(std::function<void(const QString& workCopy)> fn) { beforeRemoval_ = std::move(fn); }

private:
    QString appDir_;
    Dialogs& dialogs_;
    std::function<void()> waitForBackups_;
    QStringList files_;
    QString fileInUse_;
    QStringList heldElsewhere_; // work copies another running program holds, or may hold
    QStringList unsure_;        // of those, the ones whose lock could not be taken, and why
    std::function<QStringList()> openedThisRun_;
    QStringList opened_;
    QStringList notOurs_; // listed by someone else: left, their entries kept
    QStringList left_;    // not acted on (a name of another form, the editor's, a failed compression): kept
    void leave(const QString& file, const QString& why);
    std::function<void(const QString&)> beforeRemoval_;
    int pos_ = 0;
};

class TfrmShutDown : public QDialog {
public:
    // intervalMs: the tick of the timer (400 ms in the program).
    TfrmShutDown(ShutDownWork& work, int intervalMs = 400, QWidget* parent = nullptr);
    QLabel* Label1;
    QLabel* Label2;
    QProgressBar* ProgressBar;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Timer1Timer();
    ShutDownWork& work_;
    QTimer* Timer1;
    bool started_ = false;
};

// Shows the shut-down window modally until the work is done.
void ShowShutDownDlg(const QString& appDir, Dialogs& dialogs, std::function<void()> waitForBackups,
                     QWidget* parent = nullptr, int intervalMs = 400,
                     std::function<QStringList()> openedThisRun = {});

} // namespace tav
