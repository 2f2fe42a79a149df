/*
 * Carries out the New, Load and Save commands and asks about unsaved changes before closing. The
 * host's active page, sub page and instrument decide whether a command acts on a sequence, a
 * result file or a method. File names come from a dialog request run by openFile() or saveFile(),
 * and an empty name means that the user cancelled. The save functions return false when nothing
 * was saved because of a cancel or a refusal, and QuerySaveModified() relies on this to stop the
 * closing.
 */
#include "analysis/method/FileCommands.h"

#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/ResultCalibrations.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPageState.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/sequence/SequenceFiles.h"
#include "platform/Globals.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tav {

namespace {

const QString kSpace = QStringLiteral(" ");

// The current directory goes back to the data folder after every file dialog.
struct RestoreCurrentDir {
    // Runs when openFile() or saveFile() is left, after the dialog has given its answer and also
    // if it throws.
    ~RestoreCurrentDir() { QDir::setCurrent(AppDir()); }
};

} // namespace

// Takes description and pattern in turn and joins them in Qt's filter form. A description "Text"
// with "*.sqf" becomes "Text (*.sqf)", while one that already ends in "(*.txt)" is not given the
// pattern twice. A last description without a pattern is dropped.
QString TFileCommands::DialogFilter(const QStringList& pairs) {
    QStringList parts;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const QString& desc = pairs[i];
        const QString& pattern = pairs[i + 1];
        const QString shown = QStringLiteral("(") + pattern + QStringLiteral(")");
        parts << (desc.endsWith(shown) ? desc : desc + kSpace + shown);
    }
    return parts.join(QStringLiteral(";;"));
}

FileDialogRequest TFileCommands::SetOpenDialogParam(const QString& ext, const QStringList& filter,
                                                    const QString& path, const QString& title) {
    FileDialogRequest req;
    req.defaultExt = ext;
    req.fileName = QString();
    req.filter = DialogFilter(filter);
    req.folder = path;
    req.title = title + kSpace + strcopdText14;
    return req;
}

// Differs from the open request only in the word that ends the title.
FileDialogRequest TFileCommands::SetSaveDialogParam(const QString& ext, const QStringList& filter,
                                                    const QString& path, const QString& title) {
    FileDialogRequest req = SetOpenDialogParam(ext, filter, path, title);
    req.title = title + kSpace + strcopdText8;
    return req;
}

// Looks at single characters only: an empty text passes, so a caller that needs a name must test
// for that itself.
bool TFileCommands::IsValidFileName(const QString& text) {
    for (QChar c : text)
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            return false;
    return true;
}

QString TFileCommands::openFile(const FileDialogRequest& req) {
    RestoreCurrentDir restore;
    return Dialogs::current().openFileName(req);
}

QString TFileCommands::saveFile(const FileDialogRequest& req) {
    RestoreCurrentDir restore;
    return Dialogs::current().saveFileName(req);
}

// Every result other than Yes and No counts as Cancel, so closing the question without a choice
// never discards or saves anything.
TFileCommands::Answer TFileCommands::ask(const QString& text) {
    switch (Dialogs::current().messageDlg(text, MsgType::Information,
                                          {MsgResult::Yes, MsgResult::No, MsgResult::Cancel})) {
    case MsgResult::Yes:
        return Answer::Yes;
    case MsgResult::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

// ---------------------------------------------------------------- New

void TFileCommands::ActionNewExecute() {
    // New applies to the analysis page alone; on the other pages the command does nothing.
    if (host_.ActivePage() != pgAnalysis)
        return;
    const int inst = host_.ActiveInst();
    if (host_.AnalysisSubPage() == pgSequence) {
        host_.Sequences().NewSequence(inst);
        host_.AfterNewSequence(inst);
    } else {
        host_.Results(inst).CloseResultFile(true);
    }
}

// ---------------------------------------------------------------- Load

void TFileCommands::loadSequence() {
    const FileDialogRequest req = SetOpenDialogParam(
        QStringLiteral("sqf"),
        {strcopdText3, QStringLiteral("*.sqf"), strcopdText10 + QStringLiteral(" (*.txt)"), QStringLiteral("*.txt"),
         strcopdText15 + QStringLiteral(" (*.csv)"), QStringLiteral("*.csv")},
        AppPath(QStringLiteral("\\Sequences")), strcopdText9);
    host_.SelectEditorCell(1, 1);
    const QString file = openFile(req);
    // Nothing of the present sequence has been cleared up to here, so a cancelled dialog leaves it
    // in place.
    if (file.isEmpty())
        return;
    const int inst = host_.ActiveInst();
    SequenceFiles& seq = host_.Sequences();
    // A filled first cell of row 1 is the sign that the grid holds a sequence, which is cleared
    // before the new one is read into the same grid.
    if (!seq.Slot(inst).Grid.Cells(1, 1).isEmpty()) {
        seq.NewSequence(inst);
        host_.AfterNewSequence(inst);
    }
    seq.LoadSequenceFile(file, seq.Slot(inst).Grid);
    host_.AfterLoadSequence(inst);
}

// Loads what the active page shows: a sequence, a result file or a method. On other pages nothing
// happens.
void TFileCommands::ActionLoadExecute() {
    const int inst = host_.ActiveInst();
    switch (host_.ActivePage()) {
    case pgAnalysis:
        if (host_.AnalysisSubPage() == pgSequence) {
            loadSequence();
        } else {
            const FileDialogRequest req = SetOpenDialogParam(
                QStringLiteral("rsf"),
                {strcopdText11 + QStringLiteral(" (*.rsf)"), QStringLiteral("*.rsf"),
                 strcopdText12 + QStringLiteral(" (*.bak)"), QStringLiteral("*.bak")},
                host_.WorkingDir(inst), strcopdText13);
            const QString file = openFile(req);
            if (file.isEmpty())
                return;
            ResultFiles& res = host_.Results(inst);
            // Closed only after a file was chosen, so cancelling the dialog keeps the open
            // results.
            res.CloseResultFile(false);
            // A work copy left beside the file is used as it is, unless it holds fewer
            // rows than the file, or another file's: then the user chooses.
            bool keptChanges = false;
            if (!res.AskAboutLeftWorkCopy(file, QString(), false, &keptChanges))
                return;
            // The modified flag is set only after a successful load, so that changes taken over
            // from the work copy are asked about on closing. The calibration flags follow last,
            // because they are looked up through CurrentResFile.
            if (res.LoadResultFile(file)) {
                if (keptChanges)
                    res.ResModified = true;
                continueCalibrationFlags(inst);
            }
        }
        break;
    case pgMethod: {
        host_.FocusMethodToolBar();
        QString file;
        // The selection must both succeed and give a name; otherwise the slot keeps its method.
        if (host_.ExecuteMethodSelection(file, host_.AnalyserModel(inst)) && !file.isEmpty())
            host_.MethodFiles().LoadMethodFile(host_.MethodSlot(inst), file, 0);
        break;
    }
    default:
        break;
    }
}

// Makes the calibration go on numbering after the flags already stored in the loaded results. It
// takes the highest number in the work copy: flags numbered 1, 3 and 2 hand over 3. Without any
// stored block -1 is handed over. Nothing happens if the instrument has no calibration or the work
// copy does not exist.
void TFileCommands::continueCalibrationFlags(int inst) {
    TCalibration* cal = host_.Calibration(inst);
    const QString work = WorkCopyName(host_.Results(inst).CurrentResFile);
    if (!cal || !QFile::exists(work))
        return;
    int highest = -1;
    for (const TStoredCalibration& block : ReadResultCalibrations(work))
        highest = std::max(highest, TCalibration::FlagNumber(block.calFlag));
    cal->ContinueFlagsFrom(highest);
}

// ---------------------------------------------------------------- Save

QString TFileCommands::otherSlotsFileQuestion(int inst, const QString& file) {
    // Gives the warning text if the other instrument has this very file as its sequence, and an
    // empty string if not. Callers use the empty string as the sign that there is no clash.
    const int other = inst == 1 ? 2 : 1;
    const QString theirs = host_.Sequences().Slot(other).CurrentSeqFile;
    // Both names are made absolute and cleaned before comparing, and case is ignored, so
    // "Sequences/x/../A.sqf" and "sequences/a.sqf" count as the same file.
    auto full = [](const QString& f) { return QDir::cleanPath(QFileInfo(f).absoluteFilePath()); };
    if (theirs.isEmpty() || full(theirs).compare(full(file), Qt::CaseInsensitive) != 0)
        return QString();
    return strctInstrument + kSpace + QString::number(other) + kSpace + strctsequence + QStringLiteral(": ") + file +
           kSpace + strcMessage2 + QStringLiteral("\n") + strcMessage3;
}

bool TFileCommands::mayWriteSequence(int inst, const QString& file) {
    // Without a clash no question is asked. With one, only an explicit Yes allows the write.
    const QString text = otherSlotsFileQuestion(inst, file);
    // Return keeps the other analyser's sequence.
    return text.isEmpty() || Dialogs::current().questionDlg(text, MsgType::Warning, {MsgResult::Yes, MsgResult::No},
                                                            MsgResult::No) == MsgResult::Yes;
}

// Writes straight to the current file if the save button was used and there is one; in all other
// cases the user picks a name. False means that the user cancelled or refused to overwrite the
// other instrument's sequence, and then nothing was written.
bool TFileCommands::SaveSequence(int inst, bool saveButton) {
    SequenceFiles& seq = host_.Sequences();
    const QString current = seq.Slot(inst).CurrentSeqFile;
    if (saveButton && !current.isEmpty()) {
        if (!mayWriteSequence(inst, current))
            return false;
        seq.SaveSequenceFile(inst, current);
        return true;
    }
    FileDialogRequest req = SetSaveDialogParam(QStringLiteral("sqf"), {strcopdText3, QStringLiteral("*.sqf")},
                                               AppPath(QStringLiteral("\\Sequences")), strcopdText4);
    // The sequence's own name is proposed: never one that another sequence may have.
    if (!current.isEmpty()) {
        req.folder = QFileInfo(current).absolutePath();
        req.fileName = QFileInfo(current).fileName();
    } else {
        QDir().mkpath(req.folder); // a missing folder's name would be offered as the file's
    }
    // One question before a file is replaced, naming the other analyser when it is
    // its sequence.
    req.overwriteQuestion = [this, inst](const QString& file) {
        // Asked for the file picked in the dialog, which is not known while the request is being
        // built; that is why the request holds a function and not a finished text. The direct save
        // above has no dialog and uses mayWriteSequence() for the same check.
        const QString theirs = otherSlotsFileQuestion(inst, file);
        return theirs.isEmpty() ? file + kSpace + strcMessage2 + QStringLiteral("\n") + strcMessage3 : theirs;
    };
    const QString file = saveFile(req);
    if (file.isEmpty())
        return false;
    seq.SaveSequenceFile(inst, file);
    return true;
}

// Follows the same pattern as SaveSequence(), but hands on the result of SaveResultFile(), so a
// false from there also stops the closing.
bool TFileCommands::SaveResults(int inst, bool saveButton) {
    ResultFiles& res = host_.Results(inst);
    if (saveButton && !res.CurrentResFile.isEmpty())
        return res.SaveResultFile(res.CurrentResFile);
    const QString file = saveFile(SetSaveDialogParam(QStringLiteral("rsf"), {strcopdText5, QStringLiteral("*.rsf")},
                                                     host_.WorkingDir(inst), strcopdText6));
    if (file.isEmpty())
        return false;
    return res.SaveResultFile(file);
}

// Asks for a name even if the method has one. The last argument is false, so the chosen file is
// made anew and not extended.
bool TFileCommands::saveMethodAs(int inst) {
    const QString file = saveFile(SetSaveDialogParam(QStringLiteral("mef"), {strcopdText1, QStringLiteral("*.mef")},
                                                     AppPath(QStringLiteral("\\Methods")), strcopdText7));
    if (file.isEmpty())
        return false;
    QDir().mkpath(AppPath(QStringLiteral("\\Methods")));
    host_.MethodFiles().SaveMethodFile(host_.MethodSlot(inst), file, host_.Calibration(inst), false, false);
    return true;
}

bool TFileCommands::SaveMethod(int inst, bool saveButton) {
    TMethodPageState& slot = host_.MethodSlot(inst);
    if (saveButton) {
        // An empty path means that the button has no file to write to, and the save falls through
        // to the dialog.
        const QString path = TMethodFiles::SaveButtonPath(slot);
        if (!path.isEmpty()) {
            // A new entry at the end; a file that is gone is made anew.
            const bool exists = QFile::exists(path);
            host_.MethodFiles().SaveMethodFile(slot, path, host_.Calibration(inst), false, exists);
            return true;
        }
    }
    return saveMethodAs(inst);
}

// Saves into the method file already in use and never asks for a name. Without such a file it does
// nothing, so querySlot() tests for one before it puts its question.
void TFileCommands::SaveMethodCalibration(int inst) {
    TMethodPageState& slot = host_.MethodSlot(inst);
    if (slot.CurrentMthFile.isEmpty())
        return;
    host_.MethodFiles().SaveMethodFile(slot, slot.CurrentMthFile, host_.Calibration(inst), true, false);
}

// The results of the save functions are not needed here: a cancelled save just ends the command.
void TFileCommands::ActionSaveExecute(bool saveButton) {
    const int inst = host_.ActiveInst();
    switch (host_.ActivePage()) {
    case pgAnalysis:
        if (host_.AnalysisSubPage() == pgSequence) {
            host_.SelectEditorCell(-1, -1);
            SaveSequence(inst, saveButton);
        } else {
            SaveResults(inst, saveButton);
        }
        break;
    case pgMethod:
        SaveMethod(inst, saveButton);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- closing

bool TFileCommands::querySlot(int inst) {
    const QString n = kSpace + QString::number(inst) + kSpace;
    const QString end = inst == 1 ? QStringLiteral("?") : QStringLiteral(" ?");

    if (host_.Sequences().Slot(inst).SeqModified) {
        // The page is brought up before the question, so the user sees what is being asked about.
        host_.ShowPage(pgAnalysis, pgSequence);
        switch (ask(strcMessage69 + n + strctsequence + end)) {
        case Answer::Cancel:
            return false;
        case Answer::Yes:
            // Yes followed by a cancelled file dialog counts as Cancel; going on would lose the
            // changes the user wanted to keep.
            if (!SaveSequence(inst, true))
                return false;
            break;
        case Answer::No:
            break;
        }
    }
    if (host_.Results(inst).ResModified) {
        host_.ShowPage(pgAnalysis, pgResults);
        switch (ask(strcMessage70 + kSpace + strctInstrument + n + strcMessage71 + end)) {
        case Answer::Cancel:
            return false;
        case Answer::Yes:
            if (!SaveResults(inst, true))
                return false;
            break;
        case Answer::No:
            break;
        }
    }
    TMethodPageState& slot = host_.MethodSlot(inst);
    if (slot.MthModified) {
        host_.ShowPage(pgMethod);
        switch (ask(strcMessage69 + n + strctMethod + end)) {
        case Answer::Cancel:
            return false;
        case Answer::Yes:
            // The last argument is true because the file is known to exist here, so the method is
            // added to it as a new entry. Without a name, or if the file is gone, the user picks
            // one.
            if (!slot.CurrentMthFile.isEmpty() && QFile::exists(slot.CurrentMthFile))
                host_.MethodFiles().SaveMethodFile(slot, slot.CurrentMthFile, host_.Calibration(inst), false, true);
            else if (!saveMethodAs(inst))
                return false;
            break;
        case Answer::No:
            break;
        }
    }
    TCalibration* cal = host_.Calibration(inst);
    // slot is a reference, so this sees the file name as the method step above left it. With no
    // method file there is nowhere to store the calibration and no question is asked.
    if (cal && cal->CalModified && !slot.CurrentMthFile.isEmpty()) {
        host_.ShowPage(pgCalibration);
        switch (ask(strcMessage72 + n + strcMessage73 + QStringLiteral(" ?"))) {
        case Answer::Cancel:
            return false;
        case Answer::Yes:
            SaveMethodCalibration(inst);
            break;
        case Answer::No:
            break;
        }
    }
    return true;
}

// Returns true if closing may go on. The second instrument is asked about only when it is enabled,
// and not at all after a Cancel for the first.
bool TFileCommands::QuerySaveModified() {
    const int inst = host_.ActiveInst();
    const int page = host_.ActivePage();
    const int sub = host_.AnalysisSubPage();
    // The questions switch instrument and page, so a Cancel brings back the view the user had.
    // After a full pass the view stays where the last question left it.
    auto restore = [&] {
        host_.ShowInst(inst);
        host_.ShowPage(page, sub);
    };
    // querySlot() switches pages but not instruments, so the instrument has to be shown first.
    host_.ShowInst(1);
    if (!querySlot(1)) {
        restore();
        return false;
    }
    if (host_.Inst2Enabled()) {
        host_.ShowInst(2);
        if (!querySlot(2)) {
            restore();
            return false;
        }
    }
    return true;
}

} // namespace tav
