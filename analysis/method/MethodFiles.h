#pragma once
#include "analysis/method/MethodPageState.h"
#include "records/LibraryRecords.h"
#include "records/MethodRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Method files (".mef" in "Methods": the "Version6" marker, then one 1862-byte
// entry per save, the newest last) and the method library "Methods\Method.lib"
// (191-byte records: path, title, model, date). Every file these operations change
// is written whole to a temporary file and renamed over the old one.
namespace tav {

class TCalibration;

// What belongs to the main window.
class TMethodFilesHost {
public:
    virtual ~TMethodFilesHost() = default;
    virtual QString AppName() const { return QStringLiteral("Tavorine"); }
    virtual void SetCaption(const QString& caption) {}
    // The analyser's model (TTavorineType ordinal); -1: the model the page is laid
    // out for.
    virtual int AnalyserModel(int inst) const { return -1; }
    // The slot's calibration page; null when there is none.
    virtual TCalibration* Calibration(int inst) { return nullptr; }
};

class TMethodFiles {
public:
    static constexpr int EntrySize = TMethodCalRec::Size; // 1862
    static constexpr int HeaderSize = 11;

    explicit TMethodFiles(TMethodFilesHost& host) : host_(host) {}

    // Whether a load offers the entry's calibration ("Load Default Calibration ?")
    // for the analyser's calibration page. The editor shows the method alone: its
    // calibration page belongs to the result file shown.
    bool OfferCalibrationOnLoad = true;
    // Whether questions begin with "Instrument n" (the editor has no instruments).
    bool NameInstrument = true;
    // Whether a save stores the page's own "Authorised by" text (the editor: no
    // one is logged in) instead of the logged-in user's name.
    bool AuthorFromPage = false;

    // Shows entry `entry` of a method file on the slot's page (0: the newest, and
    // the history list is rebuilt) and offers its calibration (OfferCalibrationOnLoad);
    // the slot keeps the entry's calibration for a later save. A method of another
    // model leaves the slot as it was before the call: page, current file, history
    // list and edited mark. An older file is converted first; one outside the data
    // folder only after the user has seen its full path and agreed.
    void LoadMethodFile(TMethodPageState& slot, const QString& fileName, int entry);
    // The history list shows item `index`: loads that entry of the current file.
    void HistoryChanged(TMethodPageState& slot, int index);

    // Writes the slot's page into fileName: a new file (both flags false), a new
    // entry at the end (append), or over the entry the history list shows
    // (overwrite). Nothing changes in the slot, on disk or in the library when the
    // page holds a value that is no number or the write fails.
    void SaveMethodFile(TMethodPageState& slot, const QString& fileName, TCalibration* calibration, bool overwrite,
                        bool append);

    // The path the Save button writes to: the slot's method file when the name box
    // names it, else "Methods\" + name + ".mef"; empty when the name box is empty
    // or the name would lead outside "Methods".
    static QString SaveButtonPath(const TMethodPageState& slot);

    // ---- files ----
    static QString MethodsFolder();
    static QString LibraryPath();
    // Whole entries of a current method file (0 when missing or shorter).
    static int EntryCount(const QString& fileName);
    // Entry k (1-based) of a current method file.
    static TMethodCalRec ReadEntry(const QString& fileName, int k);
    // The newest entry, converting an older file first.
    static TMethodCalRec ReadNewestEntry(const QString& fileName);

    // ---- library ----
    // Adds or replaces (path compared without case) the record of fileName; raises a
    // RecordError with LibraryEntryProblem's text, the library unchanged, when the
    // entry could not tell fileName from another file (instrument -1, marking an
    // entry deleted, is never refused).
    static void AddMethodToLib(const QString& fileName, const QString& description, int instrument,
                               TDateTime dateTime);
    // Rebuilds the library from "Methods\*.mef": converts an older (94-byte)
    // library, then adds a record for each method file it does not list. A
    // library entry marked deleted (-1) stays as it is.
    static void UpdateMthLibrary();
    // Rebuilds the library anew from "Methods\*.mef" (the refresh of the method
    // selection): the new library is built aside and replaces the old one only
    // when it is complete, so a failure leaves the old one in place. A file that
    // cannot be read keeps the record it had; its error is raised after the
    // replacement.
    static void RebuildMthLibrary();
    // Appends the newest entry of one method file to the library, under the
    // file's own path.
    static void ScanMethodFile(const QString& fileName);
    static QList<TMthLibRec> ReadLibrary();
    // The method file a library entry names. An entry holds 127 bytes of a path in
    // Windows-1252, so a longer path (a deep data folder) or one with other letters
    // is stored cut or changed: such an entry is the one file of "Methods" that the
    // entry would name as stored and that was added under it (one of its entries has
    // the entry's title, model and date). Empty when none or several are; why (when
    // given) then says why, for the user.
    static QString LibraryEntryFile(const TMthLibRec& entry, QString* why = nullptr);
    // Whether the library's field holds path whole (as written, in its letters).
    static bool FitsLibraryField(const QString& path);
    // Empty when fileName may have a library entry of its own; otherwise why not:
    // its path does not fit the field, and the entry it would have holds another
    // method file of "Methods" that is there and was added under it (the data
    // folder is too deep, or the names hold letters the library cannot), or it
    // lies outside "Methods".
    static QString LibraryEntryProblem(const QString& fileName);
    // Whether a library entry holds path (as its field would store it).
    static bool EntryNames(const QString& stored, const QString& path);
    // Whether a library of this content has the older 94-byte layout.
    static bool IsOldLibrary(const QByteArray& bytes);

    // Whether path lies inside the data folder.
    static bool InsideDataFolder(const QString& path);
    // True for a path inside the data folder; for another, asks question + the
    // full path (Yes/No) and returns the answer. For a caller about to convert or
    // delete the file of a library entry.
    static bool ConfirmOutsidePath(const QString& path, const QString& question);

private:
    void fillHistory(TMethodPageState& slot, int entries);
    static void fillCalibration(TCalibrationRec& rec, const TCalibration& cal);

    TMethodFilesHost& host_;
};

// Writes bytes to fileName through a temporary file in the same folder; raises a
// RecordError naming the file when that fails (the old file then stays).
void WriteFileReplacing(const QString& fileName, const QByteArray& bytes);
// The whole file; raises a RecordError naming a missing or unreadable file.
QByteArray ReadWholeFile(const QString& fileName);

} // namespace tav
