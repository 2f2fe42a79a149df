// A record of the positions that cannot vouch for the tray (gone, cut, emptied,
// malformed, brought from elsewhere, or a start in another data folder): no pot
// is taken for empty; one question names the positions and why, and an
// unreadable record is kept aside, never written over.
#include "PrepLab.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tav::test {
namespace {

using R = MsgResult;
using S = StandardRow;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The record's JSON with f applied to its top object.
void EditJson(const QString& path, const std::function<void(QJsonObject&)>& f) {
    QJsonObject top = QJsonDocument::fromJson(ReadAll(path)).object();
    f(top);
    WriteAll(path, QJsonDocument(top).toJson());
}

// The first entry's position replaced by v.
void SetFirstPos(QJsonObject& top, const QJsonValue& v) {
    QJsonArray list = top["positions"].toArray();
    QJsonObject e = list[0].toObject();
    e["pos"] = v;
    list[0] = e;
    top["positions"] = list;
}

} // namespace

// Pot 5 holds part of a standard cut short; between the sessions the record is
// changed as each case says, the program started again and the sequence loaded
// (or, on a start in another data folder, loaded then a new sequence); the
// next standard into pot 5 is asked about and, at No, never made on top.
TEST(PotRecordTrust, APotIsNeverTakenForEmptyWhereTheRecordCannotVouch) {
    QTemporaryDir elsewhere;
    const struct Case {
        const char* what;
        std::function<void(PrepLab&)> change;
        const char* why; // in the question
        bool keptAside;
    } cases[] = {
        {"removed", [](PrepLab& l) { QFile::remove(l.record->Path()); }, "there is no record of what the dilutor put",
         false},
        {"cut", [](PrepLab& l) { QFile::resize(l.record->Path(), QFileInfo(l.record->Path()).size() / 2); },
         "could not be read (it is not a whole record", true},
        {"emptied", [](PrepLab& l) { QFile::resize(l.record->Path(), 0); }, "could not be read (it is empty)", true},
        {"replaced by another data folder's record",
         [&elsewhere](PrepLab& l) {
             const QString other = elsewhere.filePath("Dilutor1.pos");
             TPotRecord(other).AllEmptied();
             QFile::remove(l.record->Path());
             QFile::copy(other, l.record->Path());
         },
         "was not written for this tray in this data folder", false},
        {"replaced by the other slot's record",
         [](PrepLab& l) {
             const QString other = QFileInfo(l.record->Path()).absolutePath() + "/Dilutor2.pos";
             TPotRecord(other).AllEmptied();
             QFile::remove(l.record->Path());
             QFile::copy(other, l.record->Path());
         },
         "was not written for this tray in this data folder", false},
        {"a position that is no whole number",
         [](PrepLab& l) { EditJson(l.record->Path(), [](QJsonObject& t) { SetFirstPos(t, 5.5); }); },
         "could not be read (it is not a whole record", true},
        {"a position written as text",
         [](PrepLab& l) { EditJson(l.record->Path(), [](QJsonObject& t) { SetFirstPos(t, "5"); }); },
         "could not be read (it is not a whole record", true},
        {"a position beyond the tray",
         [](PrepLab& l) { EditJson(l.record->Path(), [](QJsonObject& t) { SetFirstPos(t, 256); }); },
         "could not be read (it is not a whole record", true},
        {"positions not a list",
         [](PrepLab& l) { EditJson(l.record->Path(), [](QJsonObject& t) { t["positions"] = QJsonObject(); }); },
         "could not be read (it is not a whole record", true},
        {"a start in another data folder, loaded then New",
         [&elsewhere](PrepLab& l) {
             QDir(elsewhere.path()).mkpath("start");
             l.record = std::make_unique<TPotRecord>(elsewhere.filePath("start/Dilutor1.pos"));
         },
         "there is no record of what the dilutor put", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepLab lab;
        lab.Standards({S{"5", "25", {}, {}}}, {}, {0, true, true});
        ASSERT_TRUE(lab.record->Holds(5));
        c.change(lab);
        const QByteArray changed = ReadAll(lab.record->Path());
        lab.Restart();
        if (QString(c.what).contains("New"))
            lab.NewSequence();
        const int fills = lab.ledger.FillCount();
        lab.Standards({S{"5", "10", {}, {}}}, {R::No});
        EXPECT_EQ(lab.Check().toStdString(), "");
        EXPECT_EQ(lab.ledger.FillCount(), fills);
        // The question, then the word that nothing was made.
        ASSERT_EQ(lab.asked.size(), 2) << lab.asked.join("\n").toStdString();
        EXPECT_TRUE(lab.asked[0].startsWith("Position 5 may hold liquid: ")) << lab.asked[0].toStdString();
        EXPECT_EQ(lab.asked[1], "No standard was made.\nStandard 1 was left out; position 5 may hold liquid and was "
                                "not emptied.");
        EXPECT_TRUE(lab.asked[0].contains(c.why)) << lab.asked[0].toStdString();
        const QString kept = lab.record->Path() + ".kept";
        EXPECT_EQ(QFile::exists(kept), c.keptAside);
        // Yes: emptied, filled; the kept record is never written over, and the
        // answer holds at the next start.
        lab.Standards({S{"5", "10", {}, {}}}, {R::Yes});
        EXPECT_EQ(lab.Check().toStdString(), "");
        EXPECT_EQ(lab.ledger.FillCount(), fills + 1);
        if (c.keptAside)
            EXPECT_EQ(ReadAll(kept), changed);
        lab.Restart();
        EXPECT_TRUE(lab.record->Holds(5));
        lab.Samples({{1, 5}}, {R::No});
        EXPECT_TRUE(lab.asked.filter("may hold liquid").isEmpty()) << lab.asked.join("\n").toStdString();
        lab.Samples({{2, 6}}, {R::No});
        EXPECT_EQ(lab.asked.filter("Position 6 may hold liquid: ").size(), 1) << lab.asked.join("\n").toStdString();
        EXPECT_EQ(lab.Check().toStdString(), "");
    }
}

// A record the program writes is one its load takes: 255 pots of long names.
TEST(PotRecordTrust, AFullTrayOfLongNamesIsReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dilutor1.pos");
    {
        TPotRecord r(path);
        for (int pot = 1; pot <= 255; ++pot)
            ASSERT_TRUE(r.Filled(PrepStep{.source = 1, .aspirate = 1, .diluted = 10, .target = pot,
                                          .cells = {QString::number(pot), "1", "Sample", QString(1000, u'\x01'),
                                                    QString(1000, u'n')}}));
    }
    EXPECT_LE(QFileInfo(path).size(), 1 << 20);
    TPotRecord back(path);
    EXPECT_TRUE(back.Load());
    EXPECT_EQ(back.Pots().size(), 255);
}

} // namespace tav::test
