#include "SequenceFixture.h"

#include "frame/sequence/MultiAdd.h"
#include "frame/sequence/SequenceGrid.h"

#include <QApplication>
#include <QFile>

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

// A check action typed in the stored short form shows as a saved file reads it
// back, before and after the save: one form both ways. The cell keeps what was
// typed (its editor shows it), and the file stores the same bytes as before.
TEST_F(SequenceFixture, AShortCheckActionShowsInItsOneFormBeforeAndAfterASave) {
    Host host;
    SequenceFiles files(host, 50);
    ctx.Sequence = &files.Slot(1);
    SequenceGrid grid(ctx);
    const struct {
        const char* type;
        const char* typed;
        const char* shown;
    } rows[] = {
        {"QC", "R200+Repeat:200x200", "R200 + Repeat from: 200x200"},
        {"QC + IBSUB", "R2+Repeat:3", "R2 + Repeat from: 3"},
        {"Reslope", "Repeat:4x2", "Repeat from: 4x2"},
        {"QC", "R1 + Abort", "R1 + Abort"},
        {"Sample", "R2+Repeat:3", "R2+Repeat:3"}, // an ID, no action
    };
    int r = 1;
    for (const auto& row : rows) {
        const bool sample = QString(row.type) == "Sample";
        files.Slot(1).Grid.setRows(r, {QString::number(r), "1", "1", row.type, "Q", row.typed, sample ? "1" : "0.9",
                                       sample ? "50" : "1.1", sample ? "50" : ""});
        ++r;
    }
    grid.Refresh();
    auto expectShown = [&](const char* when) {
        for (int k = 0; k < int(std::size(rows)); ++k)
            EXPECT_EQ(grid.Model().index(k, 5).data().toString(), rows[k].shown) << rows[k].typed << ", " << when;
    };
    expectShown("typed");
    EXPECT_EQ(grid.Model().index(0, 5).data(Qt::EditRole).toString(), "R200+Repeat:200x200");
    const QString path = dir.file("short.sqf");
    files.SaveSequenceFile(1, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("R200+Repeat:200x200")) << "stored as before";
    files.Slot(1).Grid.Clear();
    grid.Editor().WriteHeadings();
    files.LoadSequenceFile(path);
    grid.Refresh();
    expectShown("saved and read");
}
