// The sequence grid's menu carries the window's file commands: New, Load and
// Save (which always asks for a name, unlike the Save button).
#include "frame/sequence/SequenceGrid.h"
#include "analysis/sequence/SequenceFiles.h"
#include "WindowFixture.h"

#include <QFileInfo>
#include <QMenu>

using namespace tav;
using namespace tav::test;

using GridMenuFileItems = WindowTest;

TEST_F(GridMenuFileItems, NewSaveAndLoadActOnTheShownSequence) {
    QDir(tmp.path()).mkpath("Sequences");
    TfrmTavorine& w = show();
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(0);
    QMenu* menu = w.Slot(1).Editor->EditorMenu();
    ASSERT_NE(menu, nullptr);
    auto item = [&](const char* name) {
        QAction* a = menu->findChild<QAction*>(QLatin1String(name));
        if (!a)
            for (QAction* b : menu->actions())
                if (b->objectName() == QLatin1String(name))
                    a = b;
        return a;
    };
    QAction* itemNew = item("ppmItemNew");
    QAction* itemLoad = item("ppmItemLoad");
    QAction* itemSave = item("ppmItemSave");
    ASSERT_TRUE(itemNew && itemLoad && itemSave);
    EXPECT_EQ(itemNew->text(), "New");
    EXPECT_EQ(itemLoad->text(), "Load");
    EXPECT_EQ(itemSave->text(), "Save");

    SequenceSlot& seq = w.Sequences().Slot(1);
    const QStringList row{"1", "1", "Sample", "Tap", "", "1", "1", "1"};
    for (int c = 0; c < row.size(); ++c)
        seq.Grid.setCells(c + 1, 1, row[c]);

    // Save asks for a name even for a sequence that has a file.
    const QString first = tmp.file("Sequences/first.sqf");
    const QString second = tmp.file("Sequences/second.sqf");
    dialogs.fileNames.enqueue(first);
    itemSave->trigger();
    ASSERT_TRUE(QFileInfo::exists(first)) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(seq.CurrentSeqFile, first);
    dialogs.fileNames.enqueue(second);
    itemSave->trigger();
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_TRUE(dialogs.fileNames.isEmpty());

    // New empties the grid (the sequence is saved: no question).
    itemNew->trigger();
    EXPECT_EQ(seq.Grid.Cells(4, 1), "");
    EXPECT_TRUE(seq.CurrentSeqFile.isEmpty());

    // Load reads the chosen file back.
    dialogs.fileNames.enqueue(first);
    itemLoad->trigger();
    EXPECT_EQ(seq.Grid.Cells(4, 1), "Tap");
    EXPECT_EQ(seq.CurrentSeqFile, first);
    // Only the file dialogs were shown: two names asked for, one file chosen.
    EXPECT_EQ(dialogs.texts(), (QStringList{"Save Sequence To Disk", "Save Sequence To Disk", "Open Sequence File"}));
}
