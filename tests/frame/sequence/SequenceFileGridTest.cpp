#include "SequenceFixture.h"

#include "frame/sequence/MultiAdd.h"
#include "frame/sequence/SequenceGrid.h"

#include <QApplication>

using namespace tav;

namespace {

struct Host : SequenceFilesHost {
    int resets = 0;
    void SequenceGridReset(int) override { ++resets; }
};

} // namespace

// The sequence files save the rows the grid shows and load them back into it.
TEST_F(SequenceFixture, SequenceFilesSaveAndLoadTheGridsRows) {
    Host host;
    SequenceFiles files(host, 50);
    ctx.Sequence = &files.Slot(1);
    files.Slot(1).defaultMass = "2";
    files.Slot(1).defaultVol = "50";
    SequenceGrid grid(ctx);
    writeCheck("Q1", "QC", "Q1", "30", 0.9f, 1.1f, "Abort");
    MultiAddOptions o;
    o.Samples = 3;
    o.AutoCal = true;
    o.CheckAfterLast = true;
    o.Check = "Q1";
    o.Mass = "2";
    o.Volume = "50";
    ASSERT_TRUE(MultiAddRows(grid.Editor(), o));
    grid.Refresh();
    const TStringTable before = files.Slot(1).Grid;
    const QString path = dir.file("seq.sqf");
    files.SaveSequenceFile(1, path);
    EXPECT_FALSE(files.Slot(1).SeqModified);
    files.Slot(1).Grid.Clear();
    grid.Editor().WriteHeadings();
    files.LoadSequenceFile(path);
    grid.Refresh();
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 8; ++c)
            EXPECT_EQ(grid.Model().index(r - 1, c).data().toString(), before.Cells(c, r)) << r << "," << c;
    EXPECT_EQ(grid.Model().index(3, 3).data().toString(), "Sample");
    EXPECT_EQ(grid.Model().index(6, 3).data().toString(), "QC");
}
