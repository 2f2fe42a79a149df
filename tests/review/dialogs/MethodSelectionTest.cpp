/*
 * Checks how method files are listed, chosen, added, deleted and refreshed through the method
 * library, partly on the logic class alone and partly through its window. Library entries go
 * through FillMethodList into Items, one is picked by ItemIndex, and Ok turns it into FileName and
 * sets Execute. Message boxes and the open dialog take their replies from queues and record what
 * was shown, so a reply has to be enqueued before the call that asks for it. The tests work on
 * real files in temporary folders and compare paths as plain text.
 */
#include "DialogFixture.h"

#include "analysis/method/MethodFiles.h"
#include "platform/Texts.h"
#include "platform/Win1252.h"
#include "records/VersionConvert.h"
#include "review/dialogs/MethodSelection.h"
#include "review/dialogs/MethodSelectionDialog.h"
#include "review/dialogs/HeadList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>

using namespace tav;
using namespace tav::test;

namespace {

// Builds on the data folder and scripted boxes of the base fixture and adds short ways to make
// method files and to read the list back.
class MethodSelect : public DialogFixture {
protected:
    // Only puts the text together and creates nothing, so a test can enter a method in the library
    // without there being a file.
    QString methodPath(const QString& name) const { return dir.path() + "/Methods/" + name; }

    // A current method file with one entry.
    QString writeMethod(const QString& name, const QString& title, int type) const {
        // The file is a version marker followed by a single record. MthName takes the file name
        // without its last extension, "Hg" for "Hg.mef".
        TMethodCalRec rec;
        rec.mMethod.MthTitle = title;
        rec.mMethod.MthType = type;
        rec.mMethod.MthName = QFileInfo(name).completeBaseName();
        dir.write("Methods/" + name, CurrentVersionMarker(ctMethod) + recordToBytes(rec));
        return methodPath(name);
    }
    // Keeps the order of Items, so comparing the result checks the order as well as the content.
    static QStringList paths(const MethodSelection& m) {
        QStringList out;
        for (const MethodItem& i : m.Items)
            out << i.Path;
        return out;
    }
};

// Ok works on the path stored in the item and not on the comma line shown to the user, which
// cannot be split back reliably once a title or folder holds a comma.
TEST_F(MethodSelect, ListsTheLibrarysMethodsOfTheInstrumentTypeAndChoosesByItsOwnPath) {
    const TDateTime when = EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0, 0);
    TMethodFiles::AddMethodToLib(methodPath("Hg.mef"), "Mercury, low", 1, when);
    TMethodFiles::AddMethodToLib(methodPath("As.mef"), "Arsenic", 2, when);
    // A folder with a comma: the file name after the last comma would be wrong.
    TMethodFiles::AddMethodToLib(dir.path() + "/Methods, old/Se.mef", "Selenium, high, new", 1, when);
    TMethodFiles::AddMethodToLib(methodPath("Gone.mef"), "", -1, when);

    MethodSelection m(1);
    m.FillMethodList();
    // Of the four entries only Hg and Se have type 1. As belongs to type 2, and -1 is the mark
    // that a deleted entry carries.
    ASSERT_EQ(m.Items.size(), 2);
    // The fields are joined by bare commas without quotes, so a comma inside the title stays in
    // the line as it is.
    EXPECT_EQ(m.Items[0].Text(), "Hg.mef,Mercury, low,03 Feb 2025 09:05," + methodPath("Hg.mef"));
    EXPECT_EQ(m.Items[1].FileName, "Se.mef");
    EXPECT_EQ(m.Items[1].Title, "Selenium, high, new");

    // Nothing is selected after filling, so Ok refuses with a message and leaves Execute false, by
    // which a caller can tell that no method was chosen.
    EXPECT_FALSE(m.Ok());
    EXPECT_EQ(dialogs.texts(), QStringList{"No method selected.\nHighlight the method you wish to use."});
    EXPECT_FALSE(m.Execute);

    m.ItemIndex = 1;
    ASSERT_TRUE(m.Ok());
    EXPECT_TRUE(m.Execute);
    // Ok succeeds although this file was never written: a path that the library holds whole is
    // passed on as it stands.
    EXPECT_EQ(m.FileName, dir.path() + "/Methods, old/Se.mef");

    // No library: an empty list.
    QFile::remove(TMethodFiles::LibraryPath());
    m.FillMethodList();
    // Filling starts from an empty list, so the two items of the earlier call do not linger when
    // the library is missing.
    EXPECT_TRUE(m.Items.isEmpty());
}

TEST_F(MethodSelect, AddRecordsTheFileAndListsItWhenItFitsTheInstrument) {
    // Both files exist on disk, but neither is in the library yet; only Add records them.
    const QString hg = writeMethod("Hg.mef", "Mercury", 1);
    const QString as = writeMethod("As.mef", "Arsenic", 2);
    MethodSelection m(1);
    m.FillMethodList();

    dialogs.fileNames.enqueue(hg);
    m.Add();
    // A successful Add shows the open dialog and no message after it.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_EQ(dialogs.shown[0].text, "Select Method");
    ASSERT_EQ(m.Items.size(), 1);
    EXPECT_EQ(m.Items[0].Path, hg);
    EXPECT_EQ(m.Items[0].Title, "Mercury");
    // The test sets no date of its own, so just the length of the formatted text is compared.
    EXPECT_EQ(m.Items[0].DateTime.size(), QString("03 Feb 2025 09:05").size());

    dialogs.fileNames.enqueue(hg);
    m.Add();
    // The same path a second time gives a message and neither a second item nor a second record;
    // the library count further down confirms the latter.
    EXPECT_EQ(dialogs.texts().last(), "The method selected already exists in the library");
    EXPECT_EQ(m.Items.size(), 1);

    dialogs.fileNames.enqueue(as);
    m.Add();
    // A method of type 2 is refused for the list of instrument type 1, which therefore keeps its
    // single item.
    EXPECT_EQ(dialogs.texts().last(), "The method selected does not apply to the current instrument");
    EXPECT_EQ(m.Items.size(), 1);
    // Recorded in the library all the same.
    const QList<TMthLibRec> lib = TMethodFiles::ReadLibrary();
    // Two records after three calls of Add: Hg once and As once.
    ASSERT_EQ(lib.size(), 2);
    EXPECT_EQ(lib[1].FileName.str(), as);
    EXPECT_EQ(lib[1].Instrument, 2);

    // Cancelling the open dialog changes nothing.
    m.Add();
    // The queue of file names is empty now, which the scripted open dialog reports as a cancel.
    EXPECT_EQ(TMethodFiles::ReadLibrary().size(), 2);
    // The working folder belongs to the whole process and was set to the data folder by the
    // fixture. Add has to leave it there, as relative paths are resolved against it.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
}

TEST_F(MethodSelect, AnOlderFileIsConvertedFromItsOwnMarkerAndAnUnknownOneRefused) {
    // The file gets two records in the older layout, so the conversion has to go through the whole
    // file and not stop after the first.
    TMethodCalRec_Ver5 v5;
    v5.mMethod.MthTitle = "Old mercury";
    v5.mMethod.MthType = 1;
    v5.mMethod.MthFilterFactor = 17;
    dir.write("Methods/Old.mef", MakeVersionMarker("Version5") + recordToBytes(v5) + recordToBytes(v5));
    MethodSelection m(1);
    dialogs.fileNames.enqueue(methodPath("Old.mef"));
    m.Add();
    ASSERT_EQ(m.Items.size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(m.Items[0].Title, "Old mercury");
    // The marker takes 11 bytes and a current record 1862, so two converted records make 11 + 3724
    // = 3735 bytes. A file with one record lost or left in the old layout would have another size.
    EXPECT_EQ(QFileInfo(methodPath("Old.mef")).size(), 11 + 2 * 1862);
    EXPECT_EQ(dir.read("Methods/Old.mef").left(11), CurrentVersionMarker(ctMethod));
    const TMethodCalRec now = TMethodFiles::ReadNewestEntry(methodPath("Old.mef"));
    // The values set in the old record must come out in the same fields of the new one; a shift in
    // the layout would show here.
    EXPECT_EQ(now.mMethod.MthFilterFactor, 17);
    EXPECT_EQ(now.mMethod.MthType, 1);

    // A marker of no known version: a message, the file as it was, nothing recorded.
    TMethodCalRec cur;
    cur.mMethod.MthType = 1;
    // The record behind the marker has the current layout, yet the file is refused: the marker
    // alone decides how a file is read.
    const QByteArray future = MakeVersionMarker("Version9") + recordToBytes(cur);
    dir.write("Methods/Future.mef", future);
    // Clearing makes the open dialog entry 0 and the error message entry 1 below.
    dialogs.shown.clear();
    dialogs.fileNames.enqueue(methodPath("Future.mef"));
    m.Add();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].type, MsgType::Error);
    EXPECT_TRUE(dialogs.shown[1].text.contains("Unknown version \"Version9\"")) << dialogs.shown[1].text.toStdString();
    // Comparing all bytes shows that the refusal comes before anything is written to the file.
    EXPECT_EQ(dir.read("Methods/Future.mef"), future);
    EXPECT_EQ(m.Items.size(), 1);
    // The one record is that of Old.mef from the first half of the test.
    EXPECT_EQ(TMethodFiles::ReadLibrary().size(), 1);
}

TEST_F(MethodSelect, DeleteShowsTheFullPathAndDeletesOnlyInsideTheDataFolder) {
    const QString hg = writeMethod("Hg.mef", "Mercury", 1);
    // A second temporary folder, not below the data folder, stands for a method kept somewhere
    // else.
    TempDir elsewhere;
    elsewhere.write("Far.mef", "keep me");
    TMethodFiles::AddMethodToLib(hg, "Mercury", 1, Now());
    TMethodFiles::AddMethodToLib(elsewhere.file("Far.mef"), "Far away", 1, Now());
    MethodSelection m(1);
    m.FillMethodList();
    ASSERT_EQ(m.Items.size(), 2);

    m.ItemIndex = 0;
    // With "No" the call must end before it touches the file, the library or the list.
    dialogs.answers.enqueue(MsgResult::No);
    m.Delete();
    EXPECT_EQ(dialogs.shown[0].text, "Delete the following file?\n" + QDir::toNativeSeparators(hg));
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Confirmation);
    EXPECT_TRUE(QFile::exists(hg));
    EXPECT_EQ(m.Items.size(), 2);

    // The index is set anew before each Delete, so the test does not depend on what the previous
    // call left selected.
    m.ItemIndex = 0;
    dialogs.answers.enqueue(MsgResult::Yes);
    m.Delete();
    EXPECT_FALSE(QFile::exists(hg));
    EXPECT_EQ(paths(m), QStringList{elsewhere.file("Far.mef")});
    // The record stays in its place in the library and is only marked with -1; FillMethodList then
    // passes over it.
    EXPECT_EQ(TMethodFiles::ReadLibrary()[0].Instrument, -1);

    // Outside the data folder: out of the library and the list, the file stays.
    dialogs.shown.clear();
    m.ItemIndex = 0;
    dialogs.answers.enqueue(MsgResult::Yes);
    m.Delete();
    EXPECT_EQ(elsewhere.read("Far.mef"), "keep me");
    EXPECT_TRUE(m.Items.isEmpty());
    // First the question, then the notice that the file was left where it is.
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_TRUE(dialogs.shown[1].text.contains("was not deleted"));
    // Filling again reads the library, which proves that the entry is gone from there too and not
    // just from the list in memory.
    m.FillMethodList();
    EXPECT_TRUE(m.Items.isEmpty());

    // After a refresh the deleted method is not listed (its file is gone).
    writeMethod("As.mef", "Arsenic", 1);
    m.Refresh();
    // Refresh builds the library from the files in "Methods", so Far.mef does not return either,
    // although its file still exists.
    EXPECT_EQ(paths(m), QStringList{methodPath("As.mef")});
}

TEST_F(MethodSelect, RefreshBuildsTheNewLibraryAsideAndKeepsWhatCannotBeRead) {
    writeMethod("A.mef", "Alpha", 1);
    writeMethod("B.mef", "Beta", 1);
    MethodSelection m(1);
    m.Refresh();
    ASSERT_EQ(paths(m), QStringList({methodPath("A.mef"), methodPath("B.mef")}));

    // B becomes unreadable: the refresh reports it and B keeps its record.
    TMethodCalRec rec;
    // The marker names no known version, so the file can no longer be read, while its earlier
    // record is still in the library.
    const QByteArray broken = MakeVersionMarker("Version9") + recordToBytes(rec);
    dir.write("Methods/B.mef", broken);
    writeMethod("C.mef", "Gamma", 1);
    // The exception comes only after the work is done: the list below already holds C, so one
    // unreadable file does not keep the others from being taken in.
    EXPECT_THROW(m.Refresh(), RecordError);
    // B's entry can only come from the old library, since its file gives nothing any more.
    EXPECT_EQ(paths(m), QStringList({methodPath("A.mef"), methodPath("B.mef"), methodPath("C.mef")}));
    EXPECT_EQ(dir.read("Methods/B.mef"), broken);
    // Three records of 191 bytes each, 573 in all: B's is neither dropped nor doubled.
    EXPECT_EQ(QFileInfo(TMethodFiles::LibraryPath()).size(), 3 * 191);
    // No temporary file left beside it.
    EXPECT_EQ(QDir(dir.path() + "/Methods").entryList(QDir::Files).size(), 4);
}

// Sends a whole mouse click (or double click) to a widget.
void click(QWidget* w, const QPoint& at, bool twice = false) {
    const QPointF global = w->mapToGlobal(at);
    // Qt reports a double click as press, release, double click, release; the double click event
    // takes the place of the second press.
    QList<QEvent::Type> steps{QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    if (twice)
        steps << QEvent::MouseButtonDblClick << QEvent::MouseButtonRelease;
    for (QEvent::Type t : steps) {
        // The last button argument is the state after the event, so it is empty for a release and
        // holds the left button otherwise.
        QMouseEvent e(t, at, global, Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        // sendEvent returns after the event has been handled, which allows an event on the stack
        // and lets the caller check the result at once.
        QCoreApplication::sendEvent(w, &e);
    }
}

TEST_F(MethodSelect, TheWindowListsChoosesAndShowsItsColumns) {
    const TDateTime when = EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0, 0);
    TMethodFiles::AddMethodToLib(methodPath("Hg.mef"), "Mercury, low range", 1, when);
    TMethodFiles::AddMethodToLib(methodPath("Se.mef"), "Selenium", 1, when);
    TMethodFiles::AddMethodToLib(methodPath("As.mef"), "Arsenic", 2, when);
    TfrmMethodSelection dlg(1);
    // The window is shown here only if a picture folder is set, so the checks below must hold for
    // a hidden window as well.
    grab(dlg, "method_selection");
    EXPECT_EQ(dlg.windowTitle(), "Method Selection");

    // The header list box: one comma line per method under four sections.
    THeaderListbox* list = dlg.HeaderListbox1;
    EXPECT_EQ(list->DelimChar(), QLatin1Char(','));
    EXPECT_FALSE(list->MultiSelect());
    // As.mef is missing because the window was opened for type 1.
    ASSERT_EQ(list->Items(),
              QStringList({"Hg.mef,Mercury, low range,03 Feb 2025 09:05," + methodPath("Hg.mef"),
                           "Se.mef,Selenium,03 Feb 2025 09:05," + methodPath("Se.mef")}));
    const QList<THeaderSection> sections = list->Sections();
    ASSERT_EQ(sections.size(), 4);
    const char* captions[] = {"File Name", "Method Title", "Date/Time", "Full Path Name"};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(sections[s].text, captions[s]);
    EXPECT_EQ(sections[0].width, 140);
    EXPECT_EQ(sections[1].width, 300);
    // A lower bound only: the date column may be wider than 110.
    EXPECT_GE(sections[2].width, 110);
    EXPECT_TRUE(sections[0].fixedWidth && sections[1].fixedWidth && sections[2].fixedWidth);
    EXPECT_FALSE(sections[3].fixedWidth) << "the path column is dragged wider or narrower";

    dlg.btnOk->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"No method selected.\nHighlight the method you wish to use."});
    // The refused click must leave the dialog unaccepted, so that the user can still pick a line
    // and press the button again, as the test does next.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // The line is chosen in the list box alone; the OK button has to carry the index over to the
    // logic.
    list->SetItemIndex(0);
    grab(dlg, "method_selection_chosen");
    dlg.btnOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Logic().FileName, methodPath("Hg.mef"));
}

TEST_F(MethodSelect, DoubleClickOnARowChoosesThatMethod) {
    const TDateTime when = EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0, 0);
    TMethodFiles::AddMethodToLib(methodPath("Hg.mef"), "Mercury", 1, when);
    TMethodFiles::AddMethodToLib(methodPath("Se.mef"), "Selenium", 1, when);
    TfrmMethodSelection dlg(1);
    dlg.show();
    QListWidget* lines = dlg.HeaderListbox1->listBox();
    ASSERT_EQ(lines->count(), 2);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport. The second row
    // is used because a fallback to the first would otherwise go unnoticed.
    click(lines->viewport(), lines->visualItemRect(lines->item(1)).center(), true);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.Logic().Execute);
    EXPECT_EQ(dlg.Logic().FileName, methodPath("Se.mef"));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // A double click below the last line chooses nothing.
    TfrmMethodSelection again(1);
    again.show();
    QListWidget* none = again.HeaderListbox1->listBox();
    // Three pixels above the lower edge there is no row, as two lines do not fill the list.
    click(none->viewport(), QPoint(20, none->viewport()->height() - 3), true);
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_FALSE(again.Logic().Execute);
}

TEST_F(MethodSelect, ACommaInATitleKeepsEveryFieldInItsColumn) {
    // Both entries share one date on purpose, for the comparison of pictures further down.
    const TDateTime when = EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0, 0);
    TMethodFiles::AddMethodToLib(methodPath("Hg.mef"), "Mercury, low range", 1, when);
    TMethodFiles::AddMethodToLib(methodPath("Se.mef"), "Selenium", 1, when);
    // Split at every comma, the first line would put " low range" under Date/Time and push the
    // date into the path column.
    TfrmMethodSelection dlg(1);
    dlg.show();
    QListWidget* lines = dlg.HeaderListbox1->listBox();
    const QImage img = lines->viewport()->grab().toImage();
    // Both rows carry the same date: their Date/Time cells look alike.
    const QList<THeaderSection> s = dlg.HeaderListbox1->Sections();
    // The date column begins after the first two sections, at 140 + 300 = 440.
    const int left = s[0].width + s[1].width;
    const QRect row0 = lines->visualItemRect(lines->item(0));
    const QRect row1 = lines->visualItemRect(lines->item(1));
    const QImage date0 = img.copy(left, row0.top(), s[2].width, row0.height());
    const QImage date1 = img.copy(left, row1.top(), s[2].width, row1.height());
    // QImage compares size and pixels, so a date shifted by a single pixel in one of the rows
    // would fail.
    EXPECT_EQ(date0, date1);
    // And the date is drawn there at all.
    const QColor base = lines->palette().color(QPalette::Base);
    // Two blank cells would also be equal, so at least one pixel has to differ from the
    // background.
    bool inked = false;
    for (int x = 0; x < date0.width() && !inked; ++x)
        for (int y = 0; y < date0.height() && !inked; ++y)
            inked = date0.pixelColor(x, y) != base;
    EXPECT_TRUE(inked);
}

TEST_F(MethodSelect, ThePathColumnBorderCanBeDragged) {
    TMethodFiles::AddMethodToLib(methodPath("Hg.mef"), "Mercury", 1, Now());
    TfrmMethodSelection dlg(1);
    dlg.show();
    THeaderListbox* list = dlg.HeaderListbox1;
    QHeaderView* h = list->header();
    const int before = h->sectionSize(3);
    // Drag the path column's right border 40 pixels to the left.
    const QPoint border(h->sectionViewportPosition(3) + before - 1, h->height() / 2);
    const QPoint to = border - QPoint(40, 0);
    const QPointF g = h->viewport()->mapToGlobal(border);
    QMouseEvent press(QEvent::MouseButtonPress, border, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h->viewport(), &press);
    QMouseEvent move(QEvent::MouseMove, to, h->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(h->viewport(), &move);
    // Has to be checked between move and release, because the release sets the point back to 0.
    EXPECT_GT(list->LastPoint(), 0) << "a tracking line while the border moves";
    QMouseEvent release(QEvent::MouseButtonRelease, to, h->viewport()->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h->viewport(), &release);
    // The width changes by the distance the mouse moved, so it does not matter which pixel of the
    // grip was pressed.
    EXPECT_EQ(h->sectionSize(3), before - 40);
    EXPECT_EQ(list->LastPoint(), 0);
}

} // namespace

// A data folder deep enough that a method file's path does not fit the 127 bytes
// of its library entry: the entry is stored cut, yet the start's library update
// lists the file once (not once more at every start), and choosing it opens the
// file itself, never the cut name.
TEST(MethodSelectDeep, AnEntryCutByItsFieldNamesItsOwnFile) {
    TempDir tmp;
    const QString saved = AppDir();
    // The two folder names with their slashes take 122 bytes and "/Methods/" with the file name
    // another 46. That makes 168 even before the temporary folder is counted, well over 127.
    const QString data = tmp.path() + "/" + QString(60, u'd') + "/" + QString(60, u'e');
    AppDir() = data;
    ScriptedDialogs dialogs;
    QDir().mkpath(data + "/Methods");
    TMethodCalRec rec;
    rec.mMethod.MthTitle = "Deep";
    rec.mMethod.MthType = 1;
    const QString file = data + "/Methods/Arsenic hydride, long method name.mef";
    ASSERT_GT(QFile::encodeName(file).size(), 127);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(CurrentVersionMarker(ctMethod) + recordToBytes(rec));
    // QFile buffers what is written; closing it brings the bytes to disk before the library update
    // reads the file.
    f.close();
    TMethodFiles::UpdateMthLibrary();
    // The second run has to recognise the cut entry as this same file. Comparing the cut text with
    // the full path would never match and would add another record.
    TMethodFiles::UpdateMthLibrary();
    EXPECT_EQ(TMethodFiles::ReadLibrary().size(), 1);
    MethodSelection m(1);
    m.FillMethodList();
    ASSERT_EQ(m.Items.size(), 1);
    m.ItemIndex = 0;
    ASSERT_TRUE(m.Ok()) << dialogs.texts().join('\n').toStdString();
    // The library holds only the cut text, so the full path must have been found again from the
    // file in "Methods".
    EXPECT_EQ(m.FileName, file);
    AppDir() = saved;
}

namespace {

// Method files outside "Methods" whose whole path the library's field holds: it is
// measured in the field's own letters (Windows-1252, one byte each), and a "?" is a
// letter a file name may hold. Added with the button and chosen, each opens itself.
TEST_F(MethodSelect, AnOutsideFileTheFieldHoldsWholeIsAddedAndOpensItself) {
    // "//Cu.mef" counts both slashes around the folder name to be made. For a data folder of 20
    // letters the room is 126 - 28 = 98, and 20 + 1 + 98 + 7 gives 126 again.
    const qsizetype room = 126 - (dir.path().size() + QStringLiteral("//Cu.mef").size());
    ASSERT_GT(room, 10);
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"126 bytes in the field, more in UTF-8", dir.path() + "/" + QString(room, u'\u00E9') + "/Cu.mef"},
        {"a question mark in the name", dir.path() + "/Other/Cu?.mef"},
        {"a question mark in the folder", dir.path() + "/Why?/Zn.mef"},
    };
    ASSERT_EQ(toWin1252(cases[0].path).size(), 126);
    // The accented letter takes one byte in Windows-1252 but two in UTF-8, so a length measured in
    // the file system's encoding would wrongly turn this path away.
    ASSERT_GE(QFile::encodeName(cases[0].path).size(), 127);
    MethodSelection m(1);
    m.FillMethodList();
    for (const auto& c : cases) {
        // Adds the name of the case to each failure message inside this turn of the loop.
        SCOPED_TRACE(c.what);
        // QFile creates no folders, so the one for this case has to be made first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.path).path()));
        TMethodCalRec rec;
        rec.mMethod.MthTitle = QString::fromLatin1(c.what).left(50);
        rec.mMethod.MthType = 1;
        rec.mMethod.MthLastModified = 46000.5;
        QFile f(c.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(CurrentVersionMarker(ctMethod) + recordToBytes(rec));
        f.close();
        // The same list serves all cases and grows by one each time, so the check is against the
        // size just before Add.
        const qsizetype before = m.Items.size();
        dialogs.fileNames.enqueue(c.path);
        m.Add();
        ASSERT_EQ(m.Items.size(), before + 1) << dialogs.texts().join('\n').toStdString();
        // Listed again from the library, then chosen.
        m.FillMethodList();
        // The new entry stands last, since it is added at the end of the library and the list
        // keeps that order.
        m.ItemIndex = int(m.Items.size()) - 1;
        ASSERT_TRUE(m.Ok()) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(m.FileName, c.path);
    }
}

} // namespace
