#include "review/dialogs/MethodSelection.h"

#include "analysis/method/MethodFiles.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "records/LibraryRecords.h"
#include "records/RecordError.h"
#include "records/VersionConvert.h"

#include <QDir>
#include <QFile>

namespace tav {

namespace {

QString dateText(TDateTime t) { return FormatDateTime(QString::fromLatin1(kDateTimePattern), t); }

MethodItem itemOf(const QString& path, const QString& title, int instrument, TDateTime t) {
    return {PathFileName(path), title, dateText(t), path, instrument, t};
}

TMthLibRec entryOf(const MethodItem& item) {
    TMthLibRec r;
    r.FileName = item.Path;
    r.Description = item.Title;
    r.Instrument = item.Instrument;
    r.DateTime = item.Stamp;
    return r;
}

} // namespace

QString MethodItem::Text() const {
    return FileName + QLatin1Char(',') + Title + QLatin1Char(',') + DateTime + QLatin1Char(',') + Path;
}

void MethodSelection::FillMethodList() {
    Items.clear();
    ItemIndex = -1;
    for (const TMthLibRec& r : TMethodFiles::ReadLibrary())
        if (r.Instrument == Inst)
            Items.append(itemOf(r.FileName.str(), r.Description.str(), r.Instrument, r.DateTime));
}

bool MethodSelection::Ok() {
    if (ItemIndex < 0 || ItemIndex >= Items.size()) {
        Dialogs::current().messageDlg(strcMessage7 + QLatin1Char('\n') + strcMessage8, MsgType::Information,
                                      {MsgResult::Ok});
        return false;
    }
    // The path is the item's own field: a comma in a title or a folder name
    // cannot cut it. One the field cut is the method file it names, never the cut name.
    QString why;
    FileName = TMethodFiles::LibraryEntryFile(entryOf(Items[ItemIndex]), &why);
    if (FileName.isEmpty()) {
        Dialogs::current().messageDlg(why, MsgType::Error, {MsgResult::Ok});
        return false;
    }
    Execute = true;
    return true;
}

bool MethodSelection::ReadMethodHeader(const QString& fileName, QString& title, int& instType,
                                       double* lastModified) {
    OwnFile f(fileName);
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    const VersionCheck v = CheckVersionMarker(f.read(TMethodFiles::HeaderSize), ctMethod);
    f.close();
    if (!v.current) {
        if (!TMethodFiles::ConfirmOutsidePath(fileName,
                                              QStringLiteral("Convert the following method file to the current version?")))
            return false;
        // The file's own marker decides the layout; a marker of no known version
        // is refused and the file stays as it is.
        DoConvert(fileName, ctMethod, v.fromVer);
    }
    const TMethodCalRec rec = TMethodFiles::ReadNewestEntry(fileName);
    title = rec.mMethod.MthTitle.str();
    instType = rec.mMethod.MthType;
    if (lastModified)
        *lastModified = rec.mMethod.MthLastModified;
    return true;
}

void MethodSelection::Add() {
    FileDialogRequest req;
    req.defaultExt = QStringLiteral("mef");
    req.filter = strcopdText1 + QStringLiteral(" (*.mef)");
    req.title = strcopdText2;
    req.folder = TMethodFiles::MethodsFolder();
    const QString file = Dialogs::current().openFileName(req);
    if (file.isEmpty())
        return;
    struct BackHome {
        ~BackHome() { QDir::setCurrent(AppDir()); }
    } backHome;
    QString title;
    int instType = -1;
    double modified = 0;
    try {
        if (!ReadMethodHeader(file, title, instType, &modified))
            return;
    } catch (const RecordError& e) {
        Dialogs::current().messageDlg(e.text(), MsgType::Error, {MsgResult::Ok});
        return;
    }
    // An entry the field cuts is told from other files by the method's own date; so
    // is one with a "?", which the field also writes for a letter it cannot hold.
    const TDateTime now = TMethodFiles::FitsLibraryField(file) && !file.contains(QLatin1Char('?')) ? Now() : modified;
    try {
        TMethodFiles::AddMethodToLib(file, title, instType, now);
    } catch (const RecordError& e) {
        Dialogs::current().messageDlg(e.text(), MsgType::Error, {MsgResult::Ok});
        return;
    }
    if (instType != Inst) {
        Dialogs::current().showMessage(strcMessage10);
        return;
    }
    const MethodItem item = itemOf(file, title, instType, now);
    for (const MethodItem& i : Items)
        if (i.FileName == item.FileName) {
            Dialogs::current().showMessage(strcMessage9);
            return;
        }
    Items.append(item);
}

void MethodSelection::Delete() {
    if (ItemIndex < 0 || ItemIndex >= Items.size())
        return;
    const QString stored = Items[ItemIndex].Path;
    QString why;
    const QString path = TMethodFiles::LibraryEntryFile(entryOf(Items[ItemIndex]), &why);
    const QString shown =
        ShownName(QDir::toNativeSeparators(path.isEmpty() ? SlashPath(stored) : QFileInfo(path).absoluteFilePath()));
    if (Dialogs::current().messageDlg(strcMessage11 + QLatin1Char('\n') + shown, MsgType::Confirmation,
                                      {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
        return;
    TMethodFiles::AddMethodToLib(Items[ItemIndex].Path, QString(), -1, Now());
    Items.removeAt(ItemIndex);
    ItemIndex = -1;
    if (path.isEmpty()) {
        // Never a file by a name cut short: it may be another one.
        Dialogs::current().showMessage(why + QStringLiteral("\nIt was taken out of the library; no file was deleted."));
        return;
    }
    if (!QFile::exists(path))
        return;
    // A library entry may name any path: only method files of the data folder are deleted.
    if (!TMethodFiles::InsideDataFolder(path)) {
        Dialogs::current().showMessage(
            QStringLiteral("The method was taken out of the library. Its file lies outside the data folder and "
                           "was not deleted:\n%1")
                .arg(shown));
        return;
    }
    if (!RemoveOwnFile(path))
        throw RecordError(QStringLiteral("Cannot delete file \"%1\".").arg(shown));
}

void MethodSelection::Refresh() {
    Items.clear();
    ItemIndex = -1;
    try {
        TMethodFiles::RebuildMthLibrary();
    } catch (...) {
        FillMethodList();
        throw;
    }
    FillMethodList();
}

} // namespace tav
