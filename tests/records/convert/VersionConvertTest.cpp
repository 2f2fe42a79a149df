/*
 * Checks that method, sequence and result files of older formats are rewritten in place to the
 * current one, and that files matching no known format are refused with their bytes unchanged.
 * Most tests write a file into a temporary directory, convert it, then read it back and compare
 * raw bytes or decoded records. A current file is an 11-byte version marker followed by fixed-size
 * records, with 21 creator bytes between the two in result files; the oldest formats have no
 * marker. Typed old records show that field values survive, and arbitrary bytes show that nothing
 * stored is lost or shifted.
 */
#include "records/VersionConvert.h"
#include "common/OldRecordFiles.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QtEndian>
#include <random>

using namespace tav;

namespace {

QByteArray marker(const char* text) { return MakeVersionMarker(QString::fromLatin1(text)); }

// Expected bytes are built as little-endian explicitly, so the comparisons do not depend on the
// byte order of the machine running the tests.
QByteArray le32(qint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}
// Takes over the bit pattern of the float without converting the number: -1.0f becomes the bytes
// 00 00 80 BF.
QByteArray leF(float v) { return le32(std::bit_cast<qint32>(v)); }

// Record bytes that every text field accepts (all bytes 0..3), raw signal random.
QByteArray oldBytes(int size, unsigned seed) {
    // mt19937 gives the same sequence for the same seed on every platform, so a failure can be
    // repeated. Masking with 3 keeps the two lowest bits, so a byte that a text field reads as its
    // length is 3 at most.
    std::mt19937 gen(seed);
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>(gen() & 3);
    return b;
}

// Returns the text of a RecordError, or a null string when f returns normally. Other exception
// types pass through. A test that expects an error has to check the returned text, because a
// missing error shows up only there.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RecordError& e) {
        return e.text();
    }
    return QString();
}

// Sorted by name and limited to files, so a leftover temporary file makes the list differ from the
// expected one.
QStringList filesIn(const TempDir& dir) { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

// Used for the unmarked method file alone: from Version1 on, a stored value such as an idle period
// of 9 must survive instead of becoming 6.
void expectVer1Defaults(const TMethodRec& m) {
    EXPECT_FALSE(m.MthAllowNegRes);
    EXPECT_FALSE(m.MthBlankSub);
    EXPECT_EQ(m.MthWarmupPeriod, 1);
    EXPECT_FALSE(m.MthIdleActive);
    EXPECT_EQ(m.MthIdlePeriod, 6);
    EXPECT_FALSE(m.MthIdlePump1 || m.MthIdlePump2 || m.MthIdleGas1 || m.MthIdleGas2 || m.MthIdleGas3 || m.MthIdleLamp);
    EXPECT_EQ(m.MthOvrAction, 0);
    EXPECT_EQ(m.MthOvrPos, 1);
    EXPECT_EQ(m.MthOvrRep, 1);
    EXPECT_EQ(m.MthOvrPkHt, 1.0f);
}
// Applies to the unmarked and Version1 method files. The Version2 case stores an extrapolation of
// 50, which must not be reset to 20.
void expectVer2Defaults(const TMethodRec& m) {
    EXPECT_FALSE(m.MthAutodilute);
    EXPECT_EQ(m.MthExtrapolationPer100, 20);
    EXPECT_FALSE(m.MthKvrUseasTv);
}
// Applies to method files before Version4, whose records store these six values themselves.
void expectOrlakDefaults(const TMethodRec& m) {
    const auto& o = m.MthOrlakTime;
    EXPECT_EQ(o.pDelay, 10);
    EXPECT_EQ(o.pVaporisation, 5);
    EXPECT_EQ(o.pFlush, 45);
    EXPECT_EQ(o.pDesorb, 15);
    EXPECT_EQ(o.pCool, 60);
    EXPECT_EQ(o.InjectionCount, 1);
}
// Kept apart from the six values above because a Version4 record already stores those but not
// these two: it keeps its own 1 to 6 and still gains 45 and 35.
void expectInjectDefaults(const TMethodRec& m) {
    EXPECT_EQ(m.MthOrlakTime.pInject, 45);
    EXPECT_EQ(m.MthOrlakTime.pReload, 35);
}
// Expects the values set by oldfiles::MethodBase(), whichever older record type carried them, and
// a zero MthTimeRPE, which the conversion adds.
void expectMethodBase(const TMethodRec& m) {
    EXPECT_EQ(m.MthTitle.str(), QStringLiteral("Selenium"));
    EXPECT_EQ(m.MthType, 3);
    EXPECT_EQ(m.MthTime.pMemory, 60);
    EXPECT_EQ(m.notes(), QStringLiteral("old notes"));
    // This byte lies far behind the end of the text that notes() returns, so it shows that the
    // whole buffer is carried over and not just the visible string.
    EXPECT_EQ(m.MthNotes[1000], 'z');
    EXPECT_EQ(m.MthTimeRPE, 0);
}

} // namespace

// ---- Markers -----------------------------------------------------------------------

TEST(VersionMarker, CurrentMarkersAreLengthByteTextAndTwoZeros) {
    // Eleven bytes are one length byte (8), eight characters and two zeros. The size must be
    // passed explicitly, because a QByteArray built from a plain C string would stop at the first
    // zero. Each kind of file counts its versions separately, hence 6, 9 and 3.
    EXPECT_EQ(CurrentVersionMarker(ctMethod), QByteArray("\x08Version6\0\0", 11));
    EXPECT_EQ(CurrentVersionMarker(ctResult), QByteArray("\x08Version9\0\0", 11));
    EXPECT_EQ(CurrentVersionMarker(ctSequence), QByteArray("\x08Version3\0\0", 11));
}

// For a file that is not current, fromVer is the text counted by the first byte, even where that
// byte belongs to a record and not to a marker: a first byte of 5 takes the next five bytes, and a
// first byte of 2 followed by "12" gives "12". A first byte of 0 and an empty file both give an
// empty text.
struct MarkerCase {
    const char* name;
    QByteArray first;
    int kind;
    bool current;
    QString fromVer;
};

TEST(VersionMarker, ReadersTellCurrentOlderAndUnmarkedFiles) {
    const MarkerCase cases[] = {
        {"current method", marker("Version6"), ctMethod, true, QString()},
        {"current result with creator", marker("Version9") + QByteArray("\x03" "bob", 4), ctResult, true, QString()},
        {"older result", marker("Version7"), ctResult, false, "Version7"},
        {"method marker in a sequence file", marker("Version6"), ctSequence, false, "Version6"},
        {"first byte 0", QByteArray(11, '\0'), ctMethod, false, ""},
        {"empty file", QByteArray(), ctSequence, false, ""},
        {"count of the oldest method file", QByteArray::fromHex("05000000030000000100"), ctMethod, false,
         QString::fromLatin1(QByteArray::fromHex("0000000300"))},
        {"position length of the oldest sequence", QByteArray("\x02" "12", 3), ctSequence, false, "12"},
        {"trailing bytes differ", QByteArray("\x08Version6xx", 11), ctMethod, true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VersionCheck v = CheckVersionMarker(c.first, c.kind);
        EXPECT_EQ(v.current, c.current);
        // QString compares null and empty as equal, and fromVer is empty for current files as well
        // as for some unmarked ones, so only the current flag tells those apart.
        EXPECT_EQ(v.fromVer, c.fromVer);
    }
}

// ---- Method files ------------------------------------------------------------------

struct MethodFileCase {
    const char* marker; // nullptr: no marker
    std::function<QByteArray()> record;
    // Runs on both records of the converted file, so it may depend only on the record passed in.
    std::function<void(const TMethodCalRec&)> check;
};

// Serialises one record of an older type. Rec has to be named by the caller, since it cannot be
// deduced from a lambda; members that fill does not touch keep whatever the type starts them with.
template <class Rec>
QByteArray methodFileRecord(const std::function<void(Rec&)>& fill) {
    Rec r;
    fill(r);
    return recordToBytes(r);
}

TEST(MethodConversion, EveryOlderMethodFileBecomesCurrentWithTheDefaults) {
    // Generic, so that it serves the Ver0, Ver1 and Ver2 record types alike. The Version3 case
    // fills its calibration by hand because its block already has an 11th point.
    const auto cal0 = [](auto& r) { r.mCalPoints = oldfiles::CalibrationVer0(); };
    const auto expectCal0 = [](const TMethodCalRec& r) {
        EXPECT_EQ(r.mCalPoints.NumPoints, 3);
        EXPECT_EQ(r.mCalPoints.MeasuredBy.str(), QStringLiteral("eva"));
        EXPECT_EQ(r.mCalPoints.CalPoints[0].Conc, -1996.0f);
        EXPECT_EQ(r.mCalPoints.CalPoints[2].Conc, 10.0f);
        EXPECT_EQ(r.mCalPoints.CalPoints[9].Position.str(), QStringLiteral("40"));
        EXPECT_TRUE(r.mCalPoints.CalPoints[10].Position.isEmpty()); // point 11 empty
    };
    const MethodFileCase cases[] = {
        {nullptr,
         [&] {
             return methodFileRecord<TMethodCalRec_Ver0>([&](auto& r) {
                 cal0(r);
                 r.mMethod = oldfiles::MethodBase();
             });
         },
         [&](const TMethodCalRec& r) {
             expectCal0(r);
             expectMethodBase(r.mMethod);
             expectVer1Defaults(r.mMethod);
             expectVer2Defaults(r.mMethod);
             expectOrlakDefaults(r.mMethod);
             expectInjectDefaults(r.mMethod);
         }},
        {"Version1",
         [&] {
             return methodFileRecord<TMethodCalRec_Ver1>([&](auto& r) {
                 cal0(r);
                 // The cast selects the base part that holds the oldest method fields. Assigning
                 // to it leaves the fields added by later versions untouched, and the lines that
                 // follow can set those on their own.
                 static_cast<TMethodRec_Ver0&>(r.mMethod) = oldfiles::MethodBase();
                 r.mMethod.MthIdlePeriod = 9;
                 r.mMethod.MthOvrPkHt = 3.5f;
             });
         },
         [&](const TMethodCalRec& r) {
             expectCal0(r);
             expectMethodBase(r.mMethod);
             EXPECT_EQ(r.mMethod.MthIdlePeriod, 9);
             EXPECT_EQ(r.mMethod.MthOvrPkHt, 3.5f);
             expectVer2Defaults(r.mMethod);
             expectOrlakDefaults(r.mMethod);
             expectInjectDefaults(r.mMethod);
         }},
        {"Version2",
         [&] {
             return methodFileRecord<TMethodCalRec_Ver2>([&](auto& r) {
                 cal0(r);
                 static_cast<TMethodRec_Ver0&>(r.mMethod) = oldfiles::MethodBase();
                 r.mMethod.MthExtrapolationPer100 = 50;
             });
         },
         [&](const TMethodCalRec& r) {
             expectCal0(r);
             expectMethodBase(r.mMethod);
             EXPECT_EQ(r.mMethod.MthExtrapolationPer100, 50);
             expectOrlakDefaults(r.mMethod);
             expectInjectDefaults(r.mMethod);
         }},
        {"Version3",
         [&] {
             return methodFileRecord<TMethodCalRec_Ver3>([&](auto& r) {
                 // Uses the 11th point, at index 10, which must be carried over here and not
                 // emptied as it is for the older blocks.
                 r.mCalPoints.NumPoints = 11;
                 r.mCalPoints.CalPoints[10].Position = "55";
                 static_cast<TMethodRec_Ver0&>(r.mMethod) = oldfiles::MethodBase();
             });
         },
         [&](const TMethodCalRec& r) {
             EXPECT_EQ(r.mCalPoints.NumPoints, 11);
             EXPECT_EQ(r.mCalPoints.CalPoints[10].Position.str(), QStringLiteral("55"));
             expectMethodBase(r.mMethod);
             expectOrlakDefaults(r.mMethod);
             expectInjectDefaults(r.mMethod);
         }},
        {"Version4",
         [&] {
             return methodFileRecord<TMethodCalRec_Ver4>([&](auto& r) {
                 static_cast<TMethodRec_Ver0&>(r.mMethod) = oldfiles::MethodBase();
                 // Six different values, so that two swapped periods would be noticed.
                 r.mMethod.MthOrlakTime = {1, 2, 3, 4, 5, 6};
             });
         },
         [&](const TMethodCalRec& r) {
             expectMethodBase(r.mMethod);
             const auto& o = r.mMethod.MthOrlakTime; // keeps its six trap periods
             EXPECT_EQ(o.pDelay, 1);
             EXPECT_EQ(o.pVaporisation, 2);
             EXPECT_EQ(o.pFlush, 3);
             EXPECT_EQ(o.pDesorb, 4);
             EXPECT_EQ(o.pCool, 5);
             EXPECT_EQ(o.InjectionCount, 6);
             expectInjectDefaults(r.mMethod);
         }},
        {"Version5",
         [&] {
             return methodFileRecord<TMethodCalRec_Ver5>([&](auto& r) {
                 static_cast<TMethodRec_Ver0&>(r.mMethod) = oldfiles::MethodBase();
                 r.mMethod.MthOrlakTime.pInject = 7;
                 r.mMethod.MthOrlakTime.pReload = 8;
             });
         },
         [&](const TMethodCalRec& r) {
             expectMethodBase(r.mMethod);
             EXPECT_EQ(r.mMethod.MthOrlakTime.pInject, 7);
             EXPECT_EQ(r.mMethod.MthOrlakTime.pReload, 8);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker ? c.marker : "no marker");
        TempDir dir;
        const QByteArray rec = c.record();
        // The same record is stored twice, which shows that the conversion goes on to the end of
        // the file and steps by the size of the old record, not the new one.
        dir.write("m.mef", (c.marker ? marker(c.marker) : QByteArray()) + rec + rec);
        EXPECT_TRUE(ConvertToCurrentVersion(dir.file("m.mef"), ctMethod));
        const QByteArray out = dir.read("m.mef");
        // Stops the case on a mismatch, because the slices taken below need both records to be
        // complete.
        ASSERT_EQ(out.size(), 11 + 2 * TMethodCalRec::Size);
        EXPECT_EQ(out.left(11), marker("Version6"));
        for (int k = 0; k < 2; ++k)
            c.check(recordFromBytes<TMethodCalRec>(out.mid(11 + k * TMethodCalRec::Size)));
        EXPECT_EQ(filesIn(dir), QStringList{"m.mef"}); // no temporary file left
        // The file now has the current marker, so a second call returns false and must not touch a
        // byte. Converting twice would insert the added fields again.
        EXPECT_FALSE(ConvertToCurrentVersion(dir.file("m.mef"), ctMethod));
        EXPECT_EQ(dir.read("m.mef"), out);
    }
}

TEST(MethodConversion, AVersion5RecordGainsOnlyAZeroRpeTime) {
    // Byte level: every stored byte is kept, four zero bytes are added after the method.
    const QByteArray old = oldBytes(TMethodCalRec_Ver5::Size, 7);
    TempDir dir;
    dir.write("m.mef", marker("Version5") + old);
    DoConvert(dir.file("m.mef"), ctMethod, QStringLiteral("Version5"));
    // The method is the last part of a method file record, so the new time simply ends up at the
    // end. In result records the raw data follows the method, and the same four bytes go into the
    // middle.
    EXPECT_EQ(dir.read("m.mef"), marker("Version6") + old + le32(0));
}

// ---- Sequence files ----------------------------------------------------------------

TEST(SequenceConversion, OlderRowsAreWidenedAndFirstVersionRowsGetNoSecondMass) {
    const QByteArray v1 = oldBytes(TSequenceRec_Ver1::Size, 3);
    const QByteArray v2 = oldBytes(TSequenceRec_Ver2::Size, 4);
    struct Case {
        const char* name;
        QByteArray header;
        QByteArray record;
        // The position text at the start grows from 5 to 11 bytes, so six zero bytes go in at
        // offset 5 and all later fields move by six. An unmarked row also gains two floats of -1
        // for Mass2 and Volume2. Both ways end at the same size: 74 + 6 + 8 = 88 and 82 + 6 = 88.
        QByteArray expectedRecord;
    } cases[] = {
        {"unmarked", QByteArray(), v1, v1.left(5) + QByteArray(6, '\0') + v1.mid(5) + leF(-1) + leF(-1)},
        {"Version2", marker("Version2"), v2, v2.left(5) + QByteArray(6, '\0') + v2.mid(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("s.sqf", c.header + c.record + c.record);
        EXPECT_TRUE(ConvertToCurrentVersion(dir.file("s.sqf"), ctSequence));
        EXPECT_EQ(dir.read("s.sqf"), marker("Version3") + c.expectedRecord + c.expectedRecord);
    }
}

TEST(SequenceConversion, SecondMassIsKeptFromVersion2AndSetToNoneForVersion1) {
    TSequenceRec_Ver2 r2;
    // Four characters fill the old 5-byte position field completely, so a padding inserted one
    // byte too early would damage this text.
    r2.SamplerPos = "2,14";
    r2.RunName = "Blank1";
    r2.Mass2 = 0.5f;
    r2.Volume2 = 12.5f;
    TSequenceRec_Ver1 r1;
    r1.SamplerPos = "M";
    r1.NumRuns = 2;
    TempDir dir;
    dir.write("a.sqf", marker("Version2") + recordToBytes(r2));
    // Written without a marker, which is how the first sequence format is stored.
    dir.write("b.sqf", recordToBytes(r1));
    ConvertToCurrentVersion(dir.file("a.sqf"), ctSequence);
    ConvertToCurrentVersion(dir.file("b.sqf"), ctSequence);
    const auto a = recordFromBytes<TSequenceRec>(dir.read("a.sqf").mid(11));
    EXPECT_EQ(a.SamplerPos.str(), QStringLiteral("2,14"));
    EXPECT_EQ(a.RunName.str(), QStringLiteral("Blank1"));
    EXPECT_EQ(a.Mass2, 0.5f);
    EXPECT_EQ(a.Volume2, 12.5f);
    const auto b = recordFromBytes<TSequenceRec>(dir.read("b.sqf").mid(11));
    EXPECT_EQ(b.SamplerPos.str(), QStringLiteral("M"));
    EXPECT_EQ(b.NumRuns, 2);
    // The unmarked row has no such field, so the conversion supplies -1 and not 0; a zero here
    // would mean that the bytes were only padded.
    EXPECT_EQ(b.Mass2, -1.0f);
    EXPECT_EQ(b.Volume2, -1.0f);
}

// ---- Result files ------------------------------------------------------------------

namespace {

template <int V>
QByteArray resultRecord(int n) {
    return oldfiles::ResultRecord<V>(n);
}

} // namespace

TEST(ResultConversion, EveryOlderResultFileBecomesCurrentWithEveryResult) {
    const auto& cases = oldfiles::kResultVersions;
    const QByteArray creator = oldfiles::Creator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TempDir dir;
        dir.write("r.~rsf", oldfiles::OldResultFile(c, 3));
        EXPECT_TRUE(ConvertToCurrentVersion(dir.file("r.~rsf"), ctResult));
        const QByteArray out = dir.read("r.~rsf");
        // The header takes 32 bytes, 11 for the marker and 21 for the creator, so result n starts
        // at 32 + (n - 1) * Size. The check stops the case on a mismatch because the loop slices
        // by these offsets.
        ASSERT_EQ(out.size(), 32 + 3 * TResPointRec::Size); // the last result is kept too
        EXPECT_EQ(out.left(11), marker("Version9"));
        // Where the old format kept no creator, 21 zero bytes take its place, so the records start
        // at the same offset whatever the source version was.
        EXPECT_EQ(out.mid(11, 21), c.keepsCreator ? creator : QByteArray(21, '\0'));
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            const auto r = std::make_unique<TResPointRec>(
                recordFromBytes<TResPointRec>(out.mid(32 + (n - 1) * TResPointRec::Size)));
            // The node id, name and date depend on n (1, S1, 44001, then 0, S2, 44002), so a lost,
            // repeated or swapped result is found.
            EXPECT_EQ(r->rNodeID, n % 2);
            EXPECT_EQ(r->rName.str(), QStringLiteral("S%1").arg(n));
            EXPECT_EQ(r->rError.str(), QStringLiteral("Over Range"));
            EXPECT_EQ(r->rDate, 44000 + n);
            EXPECT_EQ(r->rCalFlag.str(), QStringLiteral("C2"));
            EXPECT_EQ(r->rMass, 0.25f);
            // Absent fields do not share one default: a missing second mass or volume becomes -1,
            // a missing baseline 0.
            EXPECT_EQ(r->rMass2, c.hasMass2 ? 0.75f : -1.0f);
            EXPECT_EQ(r->rVolume2, c.hasMass2 ? 30.0f : -1.0f);
            EXPECT_EQ(r->rBaseLine, c.hasBaseLine ? 0.5f : 0.0f);
            EXPECT_EQ(r->rDilution, 2.0f);
            EXPECT_EQ(r->rReslopeFct, 100.0f);
            EXPECT_EQ(r->rCalPoints.NumPoints, 2);
            EXPECT_EQ(r->rCalPoints.CalPoints[1].Conc, 5.0f);
            EXPECT_EQ(r->rMethod.MthName.str(), QStringLiteral("As"));
            EXPECT_EQ(r->rNumRawData, 3600);
            // Index 3599 is the last of the 3600 points. It is right only if the raw data was
            // copied to its end and placed correctly behind the enlarged method.
            EXPECT_EQ(r->rRawData[3599].YValues, static_cast<float>(n));
            // Method fields missing in the stored version get the defaults.
            EXPECT_EQ(r->rMethod.MthOvrPos, c.methodVersion >= 1 ? 0 : 1);
            // The methodVersion counts method layouts, not method file versions: the trap periods
            // exist from 3 on here, but in method files from Version4 on. Where the layout has the
            // field, the sample record holds 0 and that 0 must survive; the default is for an
            // absent field only.
            EXPECT_EQ(r->rMethod.MthExtrapolationPer100, c.methodVersion >= 2 ? 0 : 20);
            EXPECT_EQ(r->rMethod.MthOrlakTime.pFlush, c.methodVersion >= 3 ? 0 : 45);
            EXPECT_EQ(r->rMethod.MthOrlakTime.pInject, c.methodVersion >= 4 ? 0 : 45);
            EXPECT_EQ(r->rMethod.MthTimeRPE, 0);
        }
    }
}

TEST(ResultConversion, RecordsKeepEveryStoredByte) {
    // Version 8 rows gain four zero bytes (RPE time) after the method; version 6 rows
    // also gain the injection and reload defaults before them.
    const QByteArray v8 = oldBytes(TResPointRec_Ver8::Size, 11);
    const QByteArray v6 = oldBytes(TResPointRec_Ver6::Size, 12);
    // The raw data count is the first field behind the method, so its offset is where the method
    // ends and where the new bytes have to go in.
    const int end8 = ResLayout<8>::rNumRawData;
    const int end6 = ResLayout<6>::rNumRawData;
    TempDir dir;
    // The creator field is 21 bytes: a length of 2, the two letters and 18 filler bytes. The
    // filler is not zero, so the test notices if only the text is copied and the rest cleared.
    const QByteArray creator = QByteArray("\x02" "jo", 3) + QByteArray(18, 'q');
    dir.write("a.~rsf", marker("Version8") + creator + v8);
    dir.write("b.~rsf", marker("Version6") + v6);
    ConvertToCurrentVersion(dir.file("a.~rsf"), ctResult);
    ConvertToCurrentVersion(dir.file("b.~rsf"), ctResult);
    EXPECT_EQ(dir.read("a.~rsf"), marker("Version9") + creator + v8.left(end8) + le32(0) + v8.mid(end8));
    // The inserted numbers follow the field order: 45 for injection, 35 for reload, then 0 for the
    // RPE time. This file was written without a creator, so 21 zero bytes are expected after the
    // marker.
    EXPECT_EQ(dir.read("b.~rsf"), marker("Version9") + QByteArray(21, '\0') + v6.left(end6) + le32(45) + le32(35) +
                                      le32(0) + v6.mid(end6));
}

TEST(ResultConversion, OnlyATrailingRecordOfZeroBytesIsLeftOut) {
    const QByteArray empty(TResPointRec_Ver5::Size, '\0');
    struct Case {
        const char* name;
        QByteArray records;
        // Number of records that must remain. A zero record between two results still counts, so
        // result, empty, result gives 3, whereas the same three records with the empty one last
        // give 2.
        int expected;
    } cases[] = {
        {"trailing empty record", resultRecord<5>(1) + resultRecord<5>(2) + empty, 2},
        {"empty record in the middle", resultRecord<5>(1) + empty + resultRecord<5>(2), 3},
        {"only results", resultRecord<5>(1) + resultRecord<5>(2), 2},
        {"one result", resultRecord<5>(1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("r.~rsf", marker("Version5") + c.records);
        ConvertToCurrentVersion(dir.file("r.~rsf"), ctResult);
        EXPECT_EQ(dir.read("r.~rsf").size(), 32 + c.expected * TResPointRec::Size);
    }
}

// ---- Files that are not ours, and failures -------------------------------------------

struct RefusedCase {
    // The content serves twice, as the file to convert and as the bytes expected afterwards.
    const char* name;
    int kind;
    QByteArray content;
    const char* mentions; // part of the error text
};

TEST(Conversion, FilesMatchingNoVersionAreRefusedAndLeftByteIdentical) {
    TSequenceRec_Ver1 okRow;
    okRow.SamplerPos = "1";
    // A valid row goes before the broken one in the file, so the error has to name record 2. That
    // proves the check reaches beyond the first record.
    QByteArray brokenRow = recordToBytes(okRow);
    brokenRow[9] = 30; // RunType claims 30 characters
    QByteArray brokenV5 = resultRecord<5>(2);
    brokenV5[28] = static_cast<char>(99); // rName claims 99 characters
    // A marker counts only if its version exists for that kind of file. Sequence "Version1" is
    // refused although 74 bytes make exactly one row of the first format, because that format is
    // recognised without a marker. The sequence read as a method file has 3 * 82 = 246 bytes, less
    // than one record of 1777.
    const RefusedCase cases[] = {
        {"method Version7", ctMethod, marker("Version7") + QByteArray(TMethodCalRec::Size, '\0'), "Version7"},
        {"result Version10", ctResult, marker("Version10") + QByteArray(100, '\0'), "Version10"},
        {"sequence Version1", ctSequence, marker("Version1") + QByteArray(74, '\0'), "Version1"},
        {"plain text as a sequence", ctSequence, QByteArray("hello, this is not a sequence\r\n"), "Unexpected File Format"},
        {"first byte 0, wrong size", ctMethod, QByteArray(1000, '\0'), "Unexpected File Format"},
        {"unmarked row with a broken text", ctSequence, recordToBytes(okRow) + brokenRow, "Record 2"},
        {"marked row with a broken text", ctResult, marker("Version5") + resultRecord<5>(1) + brokenV5, "record 2"},
        {"random bytes", ctResult, QByteArray::fromHex("4142434445464748494a4b4c4d"), "Unexpected File Format"},
        // A "Version2" sequence of three rows read as a method file holds no whole
        // 1777-byte record: it must not become an empty method file.
        {"sequence Version2 as a method file", ctMethod, marker("Version2") + QByteArray(3 * 82, '\x01'),
         "whole records"},
        {"marked result cut inside its last record", ctResult,
         marker("Version5") + resultRecord<5>(1) + resultRecord<5>(2).left(1000), "whole records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("f.dat", c.content);
        const QString text = errorOf([&] { ConvertToCurrentVersion(dir.file("f.dat"), c.kind); });
        // The search is case-sensitive, so the table has to spell "Record 2" for unmarked files
        // and "record 2" for marked ones. An empty text, meaning that no error was raised, fails
        // here too.
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.mentions))) << text.toStdString();
        // The refusal must come before the original is replaced, and the next check makes sure
        // that no half-written temporary file stays beside it.
        EXPECT_EQ(dir.read("f.dat"), c.content);
        EXPECT_EQ(filesIn(dir), QStringList{"f.dat"});
    }
}

TEST(Conversion, OldestFilesWhoseFirstByteIsACountOrLengthAreRecognised) {
    // Oldest method file with 5 calibration points: first byte 5.
    TMethodCalRec_Ver0 m;
    // The count comes first in the record and is stored little-endian, so its 5 lands in the byte
    // where a marker has its length of 8.
    m.mCalPoints.NumPoints = 5;
    m.mMethod = oldfiles::MethodBase();
    // Oldest sequence file whose first position is "12": first byte 2.
    TSequenceRec_Ver1 s;
    // The length byte of the position opens the row, so a marker check reads "12" as a version
    // name. The conversion must still accept the file as the oldest format.
    s.SamplerPos = "12";
    s.NumRuns = 1;
    TempDir dir;
    dir.write("m.mef", recordToBytes(m));
    dir.write("s.sqf", recordToBytes(s));
    EXPECT_TRUE(ConvertToCurrentVersion(dir.file("m.mef"), ctMethod));
    EXPECT_TRUE(ConvertToCurrentVersion(dir.file("s.sqf"), ctSequence));
    EXPECT_EQ(recordFromBytes<TMethodCalRec>(dir.read("m.mef").mid(11)).mCalPoints.NumPoints, 5);
    EXPECT_EQ(recordFromBytes<TSequenceRec>(dir.read("s.sqf").mid(11)).SamplerPos.str(), QStringLiteral("12"));
}

TEST(Conversion, AMissingFileRaisesBeforeAnythingIsWritten) {
    TempDir dir;
    // DoConvert is called directly, with an empty old version as for an unmarked file. The error
    // has to name the missing file, and the directory must stay empty, without even a temporary or
    // zero-length file.
    const QString text = errorOf([&] { DoConvert(dir.file("none.mef"), ctMethod, QString()); });
    EXPECT_TRUE(text.contains(QStringLiteral("none.mef"))) << text.toStdString();
    EXPECT_TRUE(filesIn(dir).isEmpty());
}
