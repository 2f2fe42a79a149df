/*
 * Checks the column chooser on a list of 24 column states: showing and hiding columns, cancelling,
 * and saving and loading named schemes. The chooser works straight on the fixture's status list,
 * so the tests change a column through the chooser and then read status or a visible() snapshot.
 * Schemes are .vew files in the Schemes folder of the test directory, with one value per column.
 * File names for SaveAs come from the queue in dialogs.fileNames and must be queued before the
 * call.
 */
#include "ResultFileFixture.h"
#include "platform/IniFile.h"
#include "review/ResultsGrid.h"
#include "review/columns/ColumnChooser.h"

#include <QDir>
#include <QFileInfo>

using namespace tav;
using namespace tav::test;

namespace {

class ColumnChooserTest : public ResultFileFixture {
protected:
    void SetUp() override {
        ResultFileFixture::SetUp();
        for (int a = 0; a < kResultAttributes; ++a)
            status.append(TGridStatus{ResultsHeaderCaption(a), 60 + a, true, a + 1});
        // One column starts hidden, so the opening state differs from the all-visible "Default"
        // scheme and the two can't be mistaken for each other.
        status[5].Visible = false;
    }
    std::unique_ptr<TColumnChooser> open() {
        // The callback counts how often the chooser applies a change. Choosers opened one after
        // another share the same status list, so a later one starts from what the earlier one
        // left.
        auto c = std::make_unique<TColumnChooser>(status, [this] { ++applied; }, dir.path());
        c->ConfigureResGrid();
        return c;
    }
    QList<bool> visible() const {
        QList<bool> v;
        for (const TGridStatus& s : status)
            v << s.Visible;
        return v;
    }
    QList<TGridStatus> status;
    int applied = 0;
};

TEST_F(ColumnChooserTest, ChangesShowAtOnceAndCancelRestores) {
    auto c = open();
    ASSERT_EQ(c->Captions.size(), 24);
    EXPECT_EQ(c->Captions[11], "Slope / CFm");
    EXPECT_FALSE(c->Checked[5]);
    const QList<bool> before = visible();
    c->Selected = 0;
    EXPECT_FALSE(c->ShowEnabled());
    EXPECT_TRUE(c->HideEnabled());
    c->Hide(); // "Pos"
    EXPECT_FALSE(status[0].Visible);
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(c->ShowEnabled());
    // Column 5 was hidden at opening and column 0 visible, so Cancel has to undo one change in
    // each direction.
    c->SetChecked(5, true);
    c->Reset(); // Cancel
    EXPECT_EQ(visible(), before);
    EXPECT_EQ(status[0].ColWidth, 60) << "the width is kept";
    c->SchemeChosen("Default");
    EXPECT_EQ(visible(), QList<bool>(24, true));
    EXPECT_TRUE(TColumnChooser::BoldItem(0));
    for (int a : {13, 14, 21, 22})
        EXPECT_FALSE(TColumnChooser::BoldItem(a));
}

TEST_F(ColumnChooserTest, SchemesAreSavedListedOnceAndLoaded) {
    auto c = open();
    c->SetChecked(3, false);
    dialogs.fileNames.enqueue(dir.file("Schemes/Short.vew"));
    // Differs from the first name in case alone; the second save must neither list a second scheme
    // nor add a second file.
    dialogs.fileNames.enqueue(dir.file("Schemes/short.vew"));
    ASSERT_TRUE(c->SaveAs());
    ASSERT_TRUE(c->SaveAs());
    EXPECT_EQ(c->Schemes.count(), 2) << c->Schemes.join(",").toStdString(); // "Default", "Short"
    EXPECT_EQ(QDir(dir.file("Schemes")).entryList(QDir::Files).size(), 1);
    const IniFile ini(SchemeFile(dir.path(), "Short"));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(ini.ReadString("VisibleCols", QStringLiteral("Column%1").arg(i), "?"), i == 3 || i == 5 ? "0" : "1")
            << i;
    EXPECT_FALSE(ini.ValueExists("VisibleCols", "Column24"));

    // A fresh chooser lists it and loads it; missing keys keep their state.
    c->SchemeChosen("Default");
    IniFile partial(SchemeFile(dir.path(), "Partial"));
    partial.WriteBool("VisibleCols", "Column0", false);
    ASSERT_TRUE(partial.UpdateFile());
    auto d = open();
    EXPECT_TRUE(d->Schemes.contains("Short"));
    EXPECT_TRUE(d->Schemes.contains("Partial"));
    // All columns are visible at this point, so columns 3 and 5 can only be hidden afterwards
    // because the file says so.
    d->SchemeChosen("Short");
    EXPECT_FALSE(status[3].Visible);
    EXPECT_FALSE(status[5].Visible);
    d->SchemeChosen("Partial");
    EXPECT_FALSE(status[0].Visible);
    EXPECT_FALSE(status[3].Visible) << "no key: as it was";
}

TEST_F(ColumnChooserTest, AMissingSchemeIsReportedAndChangesNothing) {
    auto c = open();
    const QList<bool> before = visible();
    try {
        c->SchemeChosen("Gone");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromStdString(e.what()),
                  "Cannot open file: " + QDir(dir.path()).filePath("Schemes/Gone.vew"));
    }
    EXPECT_EQ(visible(), before);
    // A name that would lead out of the folder is refused the same way.
    EXPECT_THROW(c->SchemeChosen("../Run5"), std::runtime_error);
}

TEST_F(ColumnChooserTest, SaveAsElsewhereStaysInTheSchemeFolder) {
    auto c = open();
    dialogs.fileNames.enqueue(dir.file("Outside.vew"));
    ASSERT_TRUE(c->SaveAs());
    EXPECT_FALSE(QFileInfo::exists(dir.file("Outside.vew")));
    EXPECT_TRUE(QFileInfo::exists(SchemeFile(dir.path(), "Outside")));
    // Outside was saved with column 0 visible; hiding it now lets the load show an effect.
    c->SetChecked(0, false);
    c->SchemeChosen("Outside"); // loads what it lists
    EXPECT_TRUE(status[0].Visible);
    // Cancelled: nothing saved.
    EXPECT_FALSE(c->SaveAs());
}

} // namespace
