/*
 * Builds small tray files in a temporary application folder and checks how they are counted, read,
 * refused and turned into position texts and drawn pots. Record 0 describes the tray as a whole
 * and each later record one pot, so the highest position is one less than the record count. Most
 * loading tests write bytes through the fixture, call LoadTrayFile and then look at the setup, the
 * tray view and the texts together, since one load has to keep all three in step. Failed loads are
 * compared with the values the fixture planted beforehand.
 */
#include "engine/TrayFiles.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/Globals.h"
#include "records/RecordError.h"

#include "common/TempDir.h"

#include <QDir>
#include <limits>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// Lays out a file image: an 11-byte header (a length byte of 8, the eight characters "Version1"
// and two zero bytes), then 12 bytes per record as three little-endian 32-bit values. Up to 11
// extra bytes therefore imitate a cut-off last record.
QByteArray trayBytes(const std::vector<std::array<qint32, 3>>& recs, int extra = 0) {
    QByteArray b("\x08Version1\0\0", 11);
    for (const auto& r : recs)
        for (qint32 v : r) {
            // The byte order is fixed here so that the image is the same whatever the host's own
            // order.
            char le[4];
            qToLittleEndian(v, le);
            b.append(le, 4);
        }
    b.append(QByteArray(extra, '\x7f'));
    return b;
}

// Gives each test its own folder and recognisable starting values: a highest position of 99, one
// tray record and the text "old". A test can then tell lists left alone from lists that were
// emptied or refilled.
struct TrayFiles : testing::Test {
    TempDir dir;
    QString savedAppDir;
    TSetup setup;
    TAutoSampler view;
    QStringList texts{"old"};

    void SetUp() override {
        // AppDir() hands out a process-wide setting by reference, so the old value is kept and put
        // back in TearDown; otherwise later tests would look in a folder that belongs to this one.
        savedAppDir = AppDir();
        AppDir() = dir.path();
        QDir(dir.path()).mkdir("TrayFiles");
        setup.MaxTrayPos = 99;
        view.Tray().PosRec = {{1, 2, 3}};
    }
    void TearDown() override { AppDir() = savedAppDir; }
    QString put(const QString& name, const QByteArray& bytes) {
        dir.write("TrayFiles/" + name, bytes);
        return dir.file("TrayFiles/" + name);
    }
};

} // namespace

// The first text is the third value of record 0 for every model. The 46.220 divides X by 0.8 and
// rounds halves to even: 10 gives 12.5 and so 12, while 6 gives 7.5 and so 8. The Cetac text ends
// in record 0's 140, not in the pot's own 12.
TEST_F(TrayFiles, PositionTextsByModel) {
    const std::vector<TXYZRec> recs{{0, 0, 140}, {10, 3, 12}, {6, 7, 12}, {20, 35, 12}, {-4, 9, 12}};
    struct C { TSamplerTypes t; QStringList texts; };
    const C cases[] = {
        {st46110, {"140", "10", "6", "20", "-4"}},
        // 12.5 and 7.5 go to the even neighbour; -5 stays
        {st46220, {"140", "12", "8", "25", "-5"}},
        {st46330, {"140", "10/3", "6/7", "20/35", "-4/9"}},
        {stCetac, {"140", "10-3-140", "6-7-140", "20-35-140", "-4-9-140"}},
        {st46440, {"140", "10,3", "6,7", "20,35", "-4,9"}},
        {st46450, {"140", "", "", "", ""}},
        {st46460, {"140", "", "", "", ""}},
    };
    for (const C& c : cases)
        EXPECT_EQ(TrayPositionTexts(recs, c.t), c.texts) << c.t;
}

TEST_F(TrayFiles, RecordCountSkipsTheHeaderAndATruncatedRecord) {
    struct C { qint64 size; qint64 n; };
    // The count is the whole 12-byte records after the 11-byte header: 22 bytes leave 11 and give
    // none, 23 leave 12 and give one, 34 leave 23 and still give one.
    const C cases[] = {{0, 0}, {11, 0}, {22, 0}, {23, 1}, {34, 1}, {35, 2}, {11 + 12 * 61, 61},
                       {11 + 12 * 61 + 1, 61}, {11 + 12 * 61 + 11, 61}};
    for (const C& c : cases)
        EXPECT_EQ(TrayRecordCount(c.size), c.n) << c.size;
}

TEST_F(TrayFiles, LoadFillsTheTrayViewAndTheDriverPositions) {
    std::vector<std::array<qint32, 3>> recs{{200, 200, 140}};
    for (int i = 0; i < 60; ++i)
        recs.push_back({i * 400, 80, 10});
    const QString file = put("Carousel.raa", trayBytes(recs));
    view.setSamplerType(st46220);
    view.TrayShape = "circle";
    LoadTrayFile(file, setup, view, texts, st46220);
    EXPECT_EQ(setup.MaxTrayPos, 60);
    ASSERT_EQ(view.Tray().PosRec.size(), 61u);
    EXPECT_EQ(view.Tray().PosRec[0].Radius, 140);
    EXPECT_EQ(view.Tray().PosRec[60].XCoord, 59 * 400);
    ASSERT_EQ(texts.size(), 61);
    EXPECT_EQ(texts[0], "140");
    // Record 2 has X 400, and 400 / 0.8 is 500.
    EXPECT_EQ(texts[2], "500");
    // drawn: position 1 sits up and to the right of the centre; the 178-pixel
    // carousel would put its right-hand pots past the view's 157 pixels, so the
    // drawing is shrunk by 157/178 (unshrunk position 1 would be 140, 38, 9)
    EXPECT_EQ(view.holes()[1], (THoleData{123, 34, 8, 0}));
    // Starts at 1 because entry 0 goes with record 0, which is no pot.
    for (size_t i = 1; i < view.holes().size(); ++i)
        EXPECT_LE(view.holes()[i].X + view.holes()[i].Radius, 157) << i;
    EXPECT_EQ(view.positionText(), "At Position 1");
}

TEST_F(TrayFiles, TruncatedLastRecordIsNotRead) {
    // three whole records and five stray bytes: the old count took a fourth,
    // partly read record
    const QString file = put("t.cet", trayBytes({{0, 0, 140}, {20, 35, 10}, {40, 35, 10}}, 5));
    view.setSamplerType(stCetac);
    view.TrayShape = "rectangle";
    LoadTrayFile(file, setup, view, texts, stCetac);
    EXPECT_EQ(setup.MaxTrayPos, 2);
    EXPECT_EQ(texts, (QStringList{"140", "20-35-140", "40-35-140"}));
    EXPECT_EQ(ReadTrayFile(file).size(), 3u);
}

// A file that exists but holds no whole record still clears the old tray before raising, unlike a
// missing or refused file. The highest position becomes 0 - 1 = -1.
TEST_F(TrayFiles, FileWithoutRecordZeroEmptiesTheListsAndRaises) {
    const QString file = put("short.aim", trayBytes({}, 11));
    EXPECT_THROW(LoadTrayFile(file, setup, view, texts, st46440), RecordError);
    EXPECT_EQ(setup.MaxTrayPos, -1);
    EXPECT_TRUE(view.Tray().PosRec.empty());
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_THROW(ReadTrayFile(file), RecordError);
}

TEST_F(TrayFiles, MissingFileChangesNothing) {
    EXPECT_THROW(LoadTrayFile(dir.file("TrayFiles/none.rla"), setup, view, texts, st46330), RecordError);
    EXPECT_EQ(setup.MaxTrayPos, 99);
    EXPECT_EQ(view.Tray().PosRec.size(), 1u);
    EXPECT_EQ(texts, QStringList{"old"});
}

TEST_F(TrayFiles, NamesStayInsideTrayFiles) {
    struct C { int samp; const char* ext; };
    // The extension follows the sampler number, and several numbers share one. Number 0 has none.
    for (C c : {C{1, ".raa"}, C{2, ".raa"}, C{3, ".rla"}, C{4, ".cet"}, C{5, ".aim"}, C{6, ".aim"}, C{7, ".aim"}})
        EXPECT_EQ(TrayFilePath("Tray1", c.samp), dir.path() + "/TrayFiles/Tray1" + c.ext) << c.samp;
    EXPECT_EQ(TrayFileExtension(0), "");
    // Separators of either style, a drive prefix, parent folders and an empty name all raise, so a
    // tray name cannot lead out of the folder.
    for (const char* bad : {"../Tray1", "..", "sub/Tray1", "sub\\Tray1", "C:Tray1", "", "/etc/passwd"})
        EXPECT_THROW(TrayFilePath(bad, 4), RecordError) << bad;
    // the folder's spelling on disk is found without regard to case
    QDir(dir.path()).rename("TrayFiles", "trayfiles");
    EXPECT_EQ(TrayFilePath("Tray1", 4), dir.path() + "/trayfiles/Tray1.cet");
}

// This overload takes the driver in place of a text list and a type, so the X/Y form of the texts
// comes from the type set on the sampler beforehand.
TEST_F(TrayFiles, LoadIntoTheSamplerDriver) {
    const QString file = put("t.rla", trayBytes({{130, 271, 90}, {1287, 0, 40}, {4000, 1700, 40}}));
    TASampler sampler;
    sampler.SetSamplerType(st46330);
    view.setSamplerType(st46330);
    view.TrayShape = "rectangle";
    LoadTrayFile(file, setup, view, sampler);
    EXPECT_EQ(sampler.ASamplerPos(), (QStringList{"90", "1287/0", "4000/1700"}));
    EXPECT_EQ(setup.MaxTrayPos, 2);
    EXPECT_EQ(view.holes()[1], (THoleData{117, 81, 11, 0}));
    EXPECT_EQ(view.holes()[2], (THoleData{12, 226, 11, 0}));
}

TEST_F(TrayFiles, ValuesNoTrayCanHoldRefuseTheFile) {
    // Each file is refused before anything changes; the view would otherwise
    // compute pot rectangles from them in int arithmetic.
    const qint32 big = std::numeric_limits<qint32>::max();
    struct C {
        const char* what;
        std::vector<std::array<qint32, 3>> recs;
    };
    // In record 0 the values are the drawing's two sizes and the depth; in later records they are
    // X, Y and pot radius. Each case puts one of them out of range.
    const C cases[] = {
        {"huge pot radius", {{200, 200, 0}, {0, 80, big}}},
        {"huge position", {{200, 200, 0}, {big, 80, 10}}},
        {"negative position", {{200, 200, 0}, {0, -big, 10}}},
        {"huge drawing", {{big, 200, 0}, {0, 80, 10}}},
        {"huge depth", {{200, 200, big}, {0, 80, 10}}},
    };
    view.setSamplerType(st46110);
    view.TrayShape = "circle";
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = put("bad.raa", trayBytes(c.recs));
        EXPECT_THROW(LoadTrayFile(file, setup, view, texts, st46110), RecordError);
        EXPECT_EQ(setup.MaxTrayPos, 99);
        EXPECT_EQ(view.Tray().PosRec.size(), 1u);
        EXPECT_EQ(texts, QStringList{"old"});
        // Reading alone refuses the file too, so a caller that bypasses the view gets the same
        // check.
        EXPECT_THROW(ReadTrayFile(file), RecordError);
    }
    // the bounds themselves are a tray
    const QString file = put("edge.raa", trayBytes({{MaxTrayDrawingSize, MaxTrayDrawingSize, -MaxTrayCoordinate},
                                                    {MaxTrayCoordinate, -MaxTrayCoordinate, MaxTrayPotRadius}}));
    // The limits are inclusive, and the depth and coordinates may be negative down to
    // -MaxTrayCoordinate.
    EXPECT_EQ(ReadTrayFile(file).size(), 2u);
}
