#pragma once
#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>

// The New, Load and Save commands of the main window, which act on the page and
// the analyser shown, and the questions asked when the program closes. The window
// answers through TFileCommandsHost: which page and analyser are shown, and the
// per-analyser sequence, result, method and calibration state.
namespace tav {

class SequenceFiles;
class ResultFiles;
class TCalibration;
class TMethodFiles;
class TMethodPageState;

// Pages of the main page control, and the sub-pages of the Analysis page.
enum MainPageIndex { pgAbout = 0, pgAnalysis = 1, pgCalibration = 2, pgMethod = 3, pgOptions = 4 };
enum AnalysisPageIndex { pgSequence = 0, pgResults = 1 };

class TFileCommandsHost {
public:
    virtual ~TFileCommandsHost() = default;
    virtual int ActiveInst() const = 0;
    // Shows analyser inst (the instrument view switch).
    virtual void ShowInst(int inst) = 0;
    // The analyser-2 button is enabled (analyser 2 is configured).
    virtual bool Inst2Enabled() const = 0;
    virtual int ActivePage() const = 0;      // MainPageIndex
    virtual int AnalysisSubPage() const = 0; // AnalysisPageIndex
    // Shows a page (and, for the Analysis page, a sub-page; -1 leaves it).
    virtual void ShowPage(int page, int subPage = -1) = 0;

    virtual SequenceFiles& Sequences() = 0;
    // The active sequence grid leaves edit mode at (col, row); col < 0: at its current cell.
    virtual void SelectEditorCell(int col, int row) {}
    // After a new sequence: the tray view redrawn (with a sampler) and the
    // analyser's blank subtraction reset.
    virtual void AfterNewSequence(int inst) {}
    // A sequence file was loaded into the slot (the dilutor's preparations learn the pots it names).
    virtual void AfterLoadSequence(int inst) {}

    virtual ResultFiles& Results(int inst) = 0;
    virtual QString WorkingDir(int inst) const = 0;

    virtual TMethodPageState& MethodSlot(int inst) = 0;
    virtual TMethodFiles& MethodFiles() = 0;
    virtual TCalibration* Calibration(int inst) = 0;
    // The method selection dialog for a model; true with the chosen file.
    virtual bool ExecuteMethodSelection(QString& fileName, int model) = 0;
    // The model of analyser inst (TTavorineType ordinal).
    virtual int AnalyserModel(int inst) const = 0;
    virtual void FocusMethodToolBar() {}
};

class TFileCommands {
public:
    explicit TFileCommands(TFileCommandsHost& host) : host_(host) {}

    // New: a new sequence or a new result file for the analyser shown.
    void ActionNewExecute();
    // Load: a sequence, a result file or a method for the analyser shown.
    void ActionLoadExecute();
    // Save. saveButton: raised by one of the two Save buttons (sequence, method),
    // which save without asking for a name when the item has one.
    void ActionSaveExecute(bool saveButton);

    // The sequence of analyser inst saved as the Save button does (a name asked
    // for when it has none; the dialog proposes the sequence's own file name).
    // False when the user cancelled the name, or declined to write over the file
    // the other analyser's sequence is shown from.
    bool SaveSequence(int inst, bool saveButton);
    bool SaveResults(int inst, bool saveButton);
    bool SaveMethod(int inst, bool saveButton);
    // The calibration written over the method entry the history list shows.
    void SaveMethodCalibration(int inst);

    // The questions on closing, analyser 1 first, then analyser 2 when its button
    // is enabled. Each offers Yes, No and Cancel; Cancel (also cancelling a file
    // name asked for after Yes) stops the closing: false is returned, nothing more
    // is saved, and the page and analyser shown before are shown again.
    bool QuerySaveModified();

    // The request of the open and save dialogs ("<title> File", "<title> To Disk").
    // filter: description and pattern pairs ("Sequence Files", "*.sqf", ...).
    static FileDialogRequest SetOpenDialogParam(const QString& ext, const QStringList& filter, const QString& path,
                                                const QString& title);
    static FileDialogRequest SetSaveDialogParam(const QString& ext, const QStringList& filter, const QString& path,
                                                const QString& title);
    // Description and pattern pairs as one dialog filter ("A (*.a);;B (*.b)").
    static QString DialogFilter(const QStringList& pairs);

    // False when text holds \ / : * ? " < > |.
    static bool IsValidFileName(const QString& text);

private:
    enum class Answer { Yes, No, Cancel };
    Answer ask(const QString& text);
    QString openFile(const FileDialogRequest& req);
    QString saveFile(const FileDialogRequest& req);
    bool saveMethodAs(int inst);
    // Whether analyser inst's sequence may go to `file`: asks when it is the file
    // the other analyser's sequence is shown from.
    bool mayWriteSequence(int inst, const QString& file);
    // The question before analyser inst's sequence replaces the file the other
    // analyser's sequence is shown from; empty for any other file.
    QString otherSlotsFileQuestion(int inst, const QString& file);
    // After a result file was loaded: new calibrations of the analyser go on
    // after the calibration flags its rows hold.
    void continueCalibrationFlags(int inst);
    void loadSequence();
    bool querySlot(int inst);

    TFileCommandsHost& host_;
};

} // namespace tav
