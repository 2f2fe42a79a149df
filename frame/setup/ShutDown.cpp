#include "platform/OwnFiles.h"
#include "frame/setup/ShutDown.h"

#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "platform/Dialogs.h"
#include "platform/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tav {

ShutDownWork::ShutDownWork(const QString& appDir, Dialogs& dialogs, std::function<void()> waitForBackups,
                           std::function<QStringList()> openedThisRun)
    : appDir_(appDir), dialogs_(dialogs), waitForBackups_(std::move(waitForBackups)),
      openedThisRun_(std::move(openedThisRun)) {}

void ShutDownWork::Begin() {
    // A backup still compressing a work copy must end before that copy goes.
    if (waitForBackups_)
        waitForBackups_();
    const OpenFileRegistry reg(QDir(appDir_).filePath(QStringLiteral("Recentfiles.ini")));
    const IniFile ini = reg.Read();
    fileInUse_ = ini.ReadString(kActiveFilesSection, QStringLiteral("Editor"), QString());
    files_.clear();
    // Each entry as listed: a name cut short would find no work copy, and the
    // entry would go while its rows stay behind.
    files_ = OpenFileRegistry::ListedFiles(ini, QStringLiteral("Tavorine"));
    std::sort(files_.begin(), files_.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    pos_ = 0;
    heldElsewhere_.clear();
    unsure_.clear();
    notOurs_.clear();
    left_.clear();
    opened_ = openedThisRun_ ? openedThisRun_() : QStringList();
}

bool ShutDownWork::Step(QString* label) {
    if (pos_ >= files_.size())
        return false;
    const QString file = files_[pos_++];
    // A name of another form, or a link at the result file or its work copy: nothing
    // of it is touched, not even a dangling link (as at a start).
    if (!IsSafeRegistryEntry(file)) {
        leave(file, QStringLiteral("not a plain full name of a result file, or a link at it or its work copy"));
        return pos_ < files_.size();
    }
    if (!MayActAtClose(file, opened_)) {
        // Not this run's and not inside the data folder: not even its lock is taken.
        notOurs_ << file;
        return pos_ < files_.size();
    }
    const QString work = WorkCopyName(file);
    // A second name is never written through: one of this account's own is made
    // anew under the name first, another account's left with its entry.
    if (file.compare(fileInUse_, Qt::CaseInsensitive) != 0) {
        if (const LinkedWorkCopy linked = RenewLinkedWorkCopy(work); linked.state == LinkedWorkCopy::Renewed) {
            NoteAtClose(linked.text);
        } else if (linked.state == LinkedWorkCopy::Refused) {
            leave(file, linked.text);
            return pos_ < files_.size();
        }
    }
    // Held from the look to the removal: no other program takes it up meanwhile.
    WorkCopyHold hold;
    QString holder;
    switch (hold.Acquire(work, &holder)) {
    case WorkCopyHold::Take::HeldElsewhere:
        // Another program running on the folder holds it: its own, left whole.
        heldElsewhere_ << file;
        return pos_ < files_.size();
    case WorkCopyHold::Take::Failed:
        if (QFileInfo(work).isDir()) {
            // No work copy to make whole; the next open moves the folder aside.
            leave(file, QStringLiteral("a folder stands at its work copy's name"));
            return pos_ < files_.size();
        }
        if (QFileInfo::exists(work)) {
            // Whether another program has it cannot be told: left as a held one.
            heldElsewhere_ << file;
            unsure_ << QStringLiteral("\"%1\": %2.").arg(file, holder);
            return pos_ < files_.size();
        }
        break;
    default:
        break;
    }
    if (file.compare(fileInUse_, Qt::CaseInsensitive) == 0) {
        leave(file, QStringLiteral("the editor has it open"));
    } else {
        // Only a result file that holds all of its work copy counts as compressed:
        // rows stored after its last save live only in the work copy.
        const bool workThere = QFileInfo::exists(work);
        const WorkCopyAgainstResult cmp = workThere ? CompareWorkCopy(file, work) : WorkCopyAgainstResult{};
        bool compressed = QFileInfo(file).isFile() && (!workThere || cmp.resultHoldsIt);
        if (!compressed && workThere && !cmp.MayMakeWhole()) {
            // Another account's copy that may not become this file is his: left as it is.
            const QString why = hold.Handle() >= 0 ? WorkCopyReadFrom(file, hold.Handle()) : QString();
            if (!why.isEmpty()) {
                dialogs_.messageDlg(why, MsgType::Error, {MsgResult::Ok});
                leave(file, why);
                return pos_ < files_.size();
            }
            // Never fewer rows in place of what was saved: both stay, the copy beside.
            QString text;
            if (!ResultFiles::KeepWorkCopyBeside(file, cmp, &text))
                leave(file, text);
            dialogs_.messageDlg(text, MsgType::Warning, {MsgResult::Ok});
            return pos_ < files_.size();
        }
        if (!compressed && workThere && SavedNeedsKeeping(file, cmp.saved)) {
            // Bytes that do not read are never written over: kept beside first.
            QString text;
            const bool kept = ResultFiles::KeepUnreadableSaved(file, cmp.saved, &text);
            dialogs_.messageDlg(text, kept ? MsgType::Warning : MsgType::Error, {MsgResult::Ok});
            if (!kept) {
                leave(file, text);
                return pos_ < files_.size();
            }
        }
        if (!compressed && workThere) {
            try {
                ResultFiles::CompressFile(file, [&](int fd) { return WorkCopyReadFrom(file, fd); });
                compressed = true;
            } catch (const std::exception& e) {
                // Reported once; the work copy stays with its entry, for the next start.
                dialogs_.messageDlg(QString::fromStdString(e.what()), MsgType::Error, {MsgResult::Ok});
                leave(file, QString::fromStdString(e.what()));
            }
            // The row cut short is in no result file: the copy is kept beside, whole.
            if (compressed && cmp.workPart > 0) {
                QString text;
                ResultFiles::KeepTornWorkCopy(file, cmp.workRows, cmp.workPart, &text);
                dialogs_.messageDlg(text, MsgType::Warning, {MsgResult::Ok});
                return pos_ < files_.size();
            }
        }
        if (compressed || !QFileInfo::exists(work)) {
            if (label)
                *label = strctDeleting + work;
            if (beforeRemoval_)
                beforeRemoval_(work);
            ResultFiles::LetGoBeforeRemoval(work);
            RemoveOwnFile(work);
        }
    }
    return pos_ < files_.size();
}

void ShutDownWork::leave(const QString& file, const QString& why) {
    NoteLeftAtClose(file, why);
    left_ << file;
}

void ShutDownWork::Finish() {
    const OpenFileRegistry reg(QDir(appDir_).filePath(QStringLiteral("Recentfiles.ini")));
    try {
        reg.Update([this](IniFile& ini) {
            ini.EraseSection(QStringLiteral("Tavorine"));
            for (const QString& f : heldElsewhere_ + notOurs_ + left_)
                OpenFileRegistry::AddListed(ini, QStringLiteral("Tavorine"), f);
            for (const QString key : {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")})
                if (!heldElsewhere_.contains(ini.ReadString(kActiveFilesSection, key, QString()), Qt::CaseInsensitive))
                    ini.DeleteKey(kActiveFilesSection, key);
        });
    } catch (const std::exception& e) {
        dialogs_.messageDlg(QString::fromStdString(e.what()), MsgType::Error, {MsgResult::Ok});
    }
    if (!unsure_.isEmpty())
        dialogs_.messageDlg(QStringLiteral("These work copies are left as they are, with their entries: their lock "
                                           "could not be taken, so whether another program has them open cannot "
                                           "be told.\n%1\nThe next start takes them up again.")
                                .arg(unsure_.join(QLatin1Char('\n'))),
                            MsgType::Warning, {MsgResult::Ok});
    for (const char* lib : {"Calibrations1.lib", "Calibrations2.lib"})
        RemoveOwnFile(QDir(appDir_).filePath(QString::fromLatin1(lib)));
}

TfrmShutDown::TfrmShutDown(ShutDownWork& work, int intervalMs, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), work_(work) {
    setModal(true);
    setCursor(Qt::WaitCursor);
    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bevel->setLineWidth(2);
    auto* lay = new QVBoxLayout(bevel);
    Label1 = new QLabel(strctShutDown, bevel);
    QFont f = Label1->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    Label1->setFont(f);
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = new QLabel(bevel);
    Label2->setWordWrap(true);
    Label2->setMinimumHeight(Label2->fontMetrics().height() * 2);
    ProgressBar = new QProgressBar(bevel);
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    lay->addWidget(Label1);
    lay->addWidget(Label2);
    lay->addWidget(ProgressBar);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(bevel);
    setFixedWidth(380);
    Timer1 = new QTimer(this);
    Timer1->setInterval(intervalMs);
    connect(Timer1, &QTimer::timeout, this, &TfrmShutDown::Timer1Timer);
}

void TfrmShutDown::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (started_)
        return;
    started_ = true;
    work_.Begin();
    ProgressBar->setRange(0, qMax(1, work_.Count()));
    Timer1->start();
}

void TfrmShutDown::Timer1Timer() {
    if (work_.Position() < work_.Count()) {
        QString label;
        work_.Step(&label);
        if (!label.isEmpty())
            Label2->setText(label);
        ProgressBar->setValue(work_.Position());
    }
    if (work_.Position() >= work_.Count()) {
        Timer1->stop();
        ProgressBar->setValue(ProgressBar->maximum());
        work_.Finish();
        accept();
    }
}

void ShowShutDownDlg(const QString& appDir, Dialogs& dialogs, std::function<void()> waitForBackups, QWidget* parent,
                     int intervalMs, std::function<QStringList()> openedThisRun) {
    ShutDownWork work(appDir, dialogs, std::move(waitForBackups), std::move(openedThisRun));
    TfrmShutDown frm(work, intervalMs, parent);
    if (parent)
        frm.move(parent->geometry().center() - frm.rect().center());
    frm.exec();
}

} // namespace tav
