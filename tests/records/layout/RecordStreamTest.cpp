#include "records/StreamRec.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

using namespace tav;

namespace {

// A file of n 12-byte position records, record i holding (i, 2i, 3i), after a header.
QByteArray positionFile(int n, int header = 0) {
    QByteArray b(header, 'h');
    for (int i = 0; i < n; ++i) {
        TXYZRec r{i, 2 * i, 3 * i};
        b += recordToBytes(r);
    }
    return b;
}

QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RecordError& e) {
        return e.text();
    }
    return QString();
}

} // namespace

struct CountCase {
    const char* name;
    int bytes;
    int recSize;
    int expected;
};

TEST(RecordStream, NumRecsCountsWholeRecordsOnly) {
    const CountCase cases[] = {
        {"empty", 0, 88, 0},
        {"marker only", 11, 88, 0},
        {"result header only", 32, 30847, 0},
        {"result header and two records", 32 + 2 * 30847, 30847, 2},
        {"trailing bytes", 3 * 12 + 7, 12, 3},
        {"marker and three sequence rows", 11 + 3 * 88, 88, 3},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("f.bin", QByteArray(c.bytes, '\1'));
        if (c.recSize == 88)
            EXPECT_EQ(TRecordSeqStream(dir.file("f.bin"), FileMode::OpenRead).NumRecs(), c.expected);
        else if (c.recSize == 12)
            EXPECT_EQ(TRecordPosStream(dir.file("f.bin"), FileMode::OpenRead).NumRecs(), c.expected);
        else
            EXPECT_EQ(TRecordResStream(dir.file("f.bin"), FileMode::OpenRead).NumRecs(), c.expected);
    }
}

TEST(RecordStream, CurRecPositionsByRecordAndKnowsNoHeader) {
    TempDir dir;
    dir.write("p.bin", positionFile(5));
    TRecordPosStream s(dir.file("p.bin"), FileMode::OpenRead);
    EXPECT_EQ(s.CurRec(), 1);
    s.SetCurRec(4);
    EXPECT_EQ(s.Position(), 36);
    EXPECT_EQ(s.CurRec(), 4);
    TXYZRec r;
    EXPECT_EQ(s.ReadRec(r), 12);
    EXPECT_EQ(r.XCoord, 3);
    EXPECT_EQ(s.CurRec(), 5);

    dir.write("h.bin", positionFile(3, 11));
    TRecordPosStream h(dir.file("h.bin"), FileMode::OpenRead);
    h.SetCurRec(1); // lands on the header, not on the first record
    EXPECT_EQ(h.Position(), 0);
}

TEST(RecordStream, NavigationErrorsHaveTheirExactTextsAndMoveNothing) {
    TempDir dir;
    dir.write("p.bin", positionFile(3));
    TRecordPosStream s(dir.file("p.bin"), FileMode::OpenRead);
    s.SetCurRec(2);
    EXPECT_EQ(errorOf([&] { s.SetCurRec(0); }), QStringLiteral("Cannot go beyond beginning of file."));
    EXPECT_EQ(errorOf([&] { s.SetCurRec(-5); }), QStringLiteral("Cannot go beyond beginning of file."));
    EXPECT_EQ(s.Position(), 12);

    s.Last();
    EXPECT_EQ(s.Position(), 24);
    EXPECT_EQ(errorOf([&] { s.NextRec(); }), QStringLiteral("Cannot read beyond end of file"));
    EXPECT_EQ(s.Position(), 24);

    s.First();
    EXPECT_EQ(errorOf([&] { s.PreviousRec(); }), QStringLiteral("Cannot read beyond beginning of the  file."));
    EXPECT_EQ(s.Position(), 0);

    // Walking forward and back between the ends works.
    s.NextRec();
    s.NextRec();
    EXPECT_EQ(s.CurRec(), 3);
    s.PreviousRec();
    EXPECT_EQ(s.CurRec(), 2);
}

TEST(RecordStream, PositionsBeyond32BitsAreARangeError) {
    TempDir dir;
    dir.write("r.~rsf", QByteArray(32, '\0'));
    TRecordResStream s(dir.file("r.~rsf"), FileMode::OpenRead);
    EXPECT_EQ(errorOf([&] { s.SetCurRec(100000); }), QStringLiteral("Range check error"));
    EXPECT_EQ(errorOf([&] { s.SeekRec(-100000, soFromEnd); }), QStringLiteral("Range check error"));
    EXPECT_EQ(s.Position(), 0);
    // Each step fits, the target does not: nothing moves.
    EXPECT_EQ(s.SeekRec(60000, soFromBeginning), 60000 * 30847);
    EXPECT_EQ(errorOf([&] { s.SeekRec(60000, soFromCurrent); }), QStringLiteral("Range check error"));
    EXPECT_EQ(s.Position(), qint64(60000) * 30847);
}

TEST(RecordStream, SeekRecMovesByRecordsFromEachOrigin) {
    TempDir dir;
    dir.write("p.bin", positionFile(6));
    TRecordPosStream s(dir.file("p.bin"), FileMode::OpenRead);
    EXPECT_EQ(s.SeekRec(2, soFromBeginning), 24);
    EXPECT_EQ(s.SeekRec(1, soFromCurrent), 36);
    EXPECT_EQ(s.SeekRec(-2, soFromCurrent), 12);
    EXPECT_EQ(s.SeekRec(-1, soFromEnd), 60);
    EXPECT_EQ(s.SeekRec(-7, soFromEnd), -1); // before the start: refused, position kept
    EXPECT_EQ(s.Position(), 60);
}

TEST(RecordStream, ReadingRecordKSeeksWithoutDecodingTheRecordsBeforeIt) {
    // Records 1 and 2 are broken (length byte above capacity); record 3 is fine.
    TempDir dir;
    QByteArray bad(TSequenceRec::Size, '\0');
    bad[0] = static_cast<char>(200);
    TSequenceRec good;
    good.SamplerPos = "M";
    good.RunName = "third";
    dir.write("s.sqf", bad + bad + recordToBytes(good));
    TRecordSeqStream s(dir.file("s.sqf"), FileMode::OpenRead);
    s.SetCurRec(3);
    TSequenceRec r;
    EXPECT_EQ(s.ReadRec(r), TSequenceRec::Size);
    EXPECT_EQ(r.RunName.str(), QStringLiteral("third"));
    s.SetCurRec(1);
    EXPECT_THROW(s.ReadRec(r), RecordError);
}

TEST(RecordStream, ShortReadAtTheEndReturnsTheCountAndKeepsTheRest) {
    TempDir dir;
    dir.write("p.bin", positionFile(2) + QByteArray::fromHex("0700000008"));
    TRecordPosStream s(dir.file("p.bin"), FileMode::OpenRead);
    s.SetCurRec(3);
    TXYZRec r{1, 2, 3};
    EXPECT_EQ(s.ReadRec(r), 5);
    EXPECT_EQ(r.XCoord, 7);
    EXPECT_EQ(r.YCoord & 0xFF, 8);
    EXPECT_EQ(r.Radius, 3);
    EXPECT_EQ(s.ReadRec(r), 0);
}

TEST(RecordStream, WriteOverwritesAndAppendAddsAtTheEnd) {
    TempDir dir;
    const QString f = dir.file("p.bin");
    {
        TRecordPosStream s(f, FileMode::Create);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s.AppendRec(TXYZRec{i, i, i}), 12);
        s.SetCurRec(2);
        EXPECT_EQ(s.WriteRec(TXYZRec{9, 9, 9}), 12);
        s.First();
        EXPECT_EQ(s.AppendRec(TXYZRec{4, 4, 4}), 12);
        EXPECT_EQ(s.NumRecs(), 4);
    }
    const QByteArray b = dir.read("p.bin");
    ASSERT_EQ(b.size(), 48);
    EXPECT_EQ(recordFromBytes<TXYZRec>(b.mid(12)).XCoord, 9);
    EXPECT_EQ(recordFromBytes<TXYZRec>(b.mid(36)).XCoord, 4);
    // Create empties an existing file.
    TRecordPosStream again(f, FileMode::Create);
    EXPECT_EQ(again.NumRecs(), 0);
}

TEST(RecordStream, OpenErrorsNameTheFileAndCreateNothing) {
    TempDir dir;
    const QString missing = dir.file("missing.sqf");
    for (FileMode m : {FileMode::OpenRead, FileMode::OpenReadWrite}) {
        const QString text = errorOf([&] { TRecordSeqStream s(missing, m); });
        EXPECT_TRUE(text.contains(missing)) << text.toStdString();
        EXPECT_FALSE(QFile::exists(missing));
    }
}

TEST(RecordStream, ARecordOfAnotherSizeIsRefused) {
    TempDir dir;
    dir.write("p.bin", positionFile(1));
    TRecordPosStream s(dir.file("p.bin"), FileMode::OpenRead);
    TSequenceRec r;
    EXPECT_THROW(s.ReadRec(r), std::logic_error);
}
