/*
 * Pins down the byte layout of the stored records, so that a change to a record type which would
 * misread or miswrite existing files fails here. Records are filled with known values and turned
 * into bytes by bytesOf; the small readers then pick numbers and texts straight out of those
 * bytes, so writing is checked without going through the records' own read. Tables of literal
 * sizes and offsets are the reference, and expectFields compares one table with one record.
 * Further tests feed seeded random bytes through read and write, and check text encoding and
 * cutting, length bytes that are too large, and the bounding of stored counts.
 */
#include "records/StreamRec.h"
#include "records/TVTypesLib.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <random>

using namespace tav;

namespace {

template <class R>
QByteArray bytesOf(const R& r) { return recordToBytes(r); }

// The records are packed, so a number can start at an odd offset such as 53. qFromLittleEndian
// reads from an unaligned address and gives the same value on a big-endian host, which a plain
// pointer cast would not.
qint32 i32At(const QByteArray& b, int off) { return qFromLittleEndian<qint32>(b.constData() + off); }
// The four bytes are put in order as an integer first and only then taken as a float, so the bit
// pattern reaches the comparison unchanged.
float f32At(const QByteArray& b, int off) {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(b.constData() + off));
}
double f64At(const QByteArray& b, int off) {
    return std::bit_cast<double>(qFromLittleEndian<quint64>(b.constData() + off));
}
// A stored text is one length byte followed by its characters: 03 35 20 80 gives the three bytes
// after the 03. The cast to unsigned char keeps a length above 127 from turning negative where
// char is signed, which mid() would not take as a length.
QByteArray strAt(const QByteArray& b, int off) { return b.mid(off + 1, static_cast<unsigned char>(b[off])); }

// Bytes every short string accepts (all lengths <= 3, the smallest capacity), with
// Boolean bytes other than 0 and 1 in between; the raw signal part fully random.
QByteArray randomRecordBytes(int size, unsigned seed, int fullyRandomFrom = -1) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on
    // each platform and a failing seed can be run again.
    std::mt19937 gen(seed);
    QByteArray b(size, '\0');
    // With fullyRandomFrom at 2047, bytes 0 to 2046 take values 0 to 3 and the rest take 0 to 255.
    // The default of -1 keeps the whole record in the small range, and 0 makes every byte fully
    // random.
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>(fullyRandomFrom >= 0 && i >= fullyRandomFrom ? gen() & 0xFF : gen() & 3);
    return b;
}

} // namespace

struct SizeCase {
    const char* name;
    int size;
    // Written as a literal and not computed from other sizes, so a change that moves several
    // records at once still shows.
    int expected;
};

// The sizes add up from their parts, which helps when one fails. TCalibrationRec is a header of 33
// bytes and 11 points of 49, 572 in all; its Ver0 has 10 points and so 523. TMethodCalRec is 572 +
// 1290 = 1862, and TMethodCalRec_Ver3 is 572 + 1254 = 1826. A wrong size in a small record
// therefore fails in the larger ones that hold it as well.
TEST(RecordLayout, EveryRecordHasItsStoredSize) {
    const SizeCase cases[] = {
        {"TPeriod", TPeriod::Size, 12},
        {"TGPeriod", TGPeriod::Size, 12},
        {"TOrlakPeriod_Ver0", TOrlakPeriod_Ver0::Size, 24},
        {"TOrlakPeriod", TOrlakPeriod::Size, 32},
        {"TLampCurrent", TLampCurrent::Size, 12},
        {"TMethodRec_Ver0", TMethodRec_Ver0::Size, 1215},
        {"TMethodRec_Ver1", TMethodRec_Ver1::Size, 1248},
        {"TMethodRec_Ver2", TMethodRec_Ver2::Size, 1254},
        {"TMethodRec_Ver3", TMethodRec_Ver3::Size, 1278},
        {"TMethodRec_Ver4", TMethodRec_Ver4::Size, 1286},
        {"TMethodRec", TMethodRec::Size, 1290},
        {"TCalPointRec", TCalPointRec::Size, 49},
        {"TCalibrationRec_Ver0", TCalibrationRec_Ver0::Size, 523},
        {"TCalibrationRec", TCalibrationRec::Size, 572},
        {"TMethodCalRec_Ver0", TMethodCalRec_Ver0::Size, 1738},
        {"TMethodCalRec_Ver1", TMethodCalRec_Ver1::Size, 1771},
        {"TMethodCalRec_Ver2", TMethodCalRec_Ver2::Size, 1777},
        {"TMethodCalRec_Ver3", TMethodCalRec_Ver3::Size, 1826},
        {"TMethodCalRec_Ver4", TMethodCalRec_Ver4::Size, 1850},
        {"TMethodCalRec_Ver5", TMethodCalRec_Ver5::Size, 1858},
        {"TMethodCalRec", TMethodCalRec::Size, 1862},
        {"TSequenceRec_Ver1", TSequenceRec_Ver1::Size, 74},
        {"TSequenceRec_Ver2", TSequenceRec_Ver2::Size, 82},
        {"TSequenceRec", TSequenceRec::Size, 88},
        {"TPlotData", TPlotData::Size, 8},
        {"TResPointRec_Ver0", TResPointRec_Ver0::Size, 30701},
        {"TResPointRec_Ver1", TResPointRec_Ver1::Size, 30734},
        {"TResPointRec_Ver2", TResPointRec_Ver2::Size, 30748},
        {"TResPointRec_Ver3", TResPointRec_Ver3::Size, 30754},
        {"TResPointRec_Ver4", TResPointRec_Ver4::Size, 30762},
        {"TResPointRec_Ver5", TResPointRec_Ver5::Size, 30811},
        {"TResPointRec_Ver6", TResPointRec_Ver6::Size, 30835},
        {"TResPointRec_Ver8", TResPointRec_Ver8::Size, 30843},
        {"TResPointRec", TResPointRec::Size, 30847},
        {"TMthLibRec", TMthLibRec::Size, 191},
        {"TMthLibRec_Ver0", TMthLibRec_Ver0::Size, 94},
        {"TChkLibRec", TChkLibRec::Size, 42},
        {"TCalLibRec", TCalLibRec::Size, 610},
        {"TCheckDefRec", TCheckDefRec::Size, 64},
        {"TXYZRec", TXYZRec::Size, 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.size, c.expected) << c.name;
}

// Ties each stream class to the size of the record version it handles. A stream that steps by the
// wrong size would read its first record correctly and each later one from a shifted position.
TEST(RecordLayout, EveryStreamHasItsRecordSize) {
    // Declared before the streams, so it is destroyed after them and no stream outlives the
    // directory object its file belongs to.
    TempDir dir;
    const QString f = dir.file("s.bin");
    // The file exists but is empty, so the sizes checked below cannot come from its content; they
    // have to come from the stream class.
    dir.write("s.bin", QByteArray());
    const std::pair<std::unique_ptr<TRecordStream>, int> cases[] = {
        {std::make_unique<TRecordSeqStream_Ver1>(f, FileMode::OpenRead), 74},
        {std::make_unique<TRecordSeqStream_Ver2>(f, FileMode::OpenRead), 82},
        {std::make_unique<TRecordSeqStream>(f, FileMode::OpenRead), 88},
        {std::make_unique<TRecordResStream_Ver0>(f, FileMode::OpenRead), 30701},
        {std::make_unique<TRecordResStream_Ver1>(f, FileMode::OpenRead), 30734},
        {std::make_unique<TRecordResStream_Ver2>(f, FileMode::OpenRead), 30748},
        {std::make_unique<TRecordResStream_Ver3>(f, FileMode::OpenRead), 30754},
        {std::make_unique<TRecordResStream_Ver4>(f, FileMode::OpenRead), 30762},
        {std::make_unique<TRecordResStream_Ver5>(f, FileMode::OpenRead), 30811},
        {std::make_unique<TRecordResStream_Ver6>(f, FileMode::OpenRead), 30835},
        {std::make_unique<TRecordResStream_Ver8>(f, FileMode::OpenRead), 30843},
        {std::make_unique<TRecordResStream>(f, FileMode::OpenRead), 30847},
        {std::make_unique<TRecordMthCalStream_Ver0>(f, FileMode::OpenRead), 1738},
        {std::make_unique<TRecordMthCalStream_Ver1>(f, FileMode::OpenRead), 1771},
        {std::make_unique<TRecordMthCalStream_Ver2>(f, FileMode::OpenRead), 1777},
        {std::make_unique<TRecordMthCalStream_Ver3>(f, FileMode::OpenRead), 1826},
        {std::make_unique<TRecordMthCalStream_Ver4>(f, FileMode::OpenRead), 1850},
        {std::make_unique<TRecordMthCalStream_Ver5>(f, FileMode::OpenRead), 1858},
        {std::make_unique<TRecordMthCalStream>(f, FileMode::OpenRead), 1862},
        {std::make_unique<TRecordMthLibStream>(f, FileMode::OpenRead), 191},
        {std::make_unique<TRecordChkLibStream>(f, FileMode::OpenRead), 42},
        {std::make_unique<TRecordCalLibStream>(f, FileMode::OpenRead), 610},
        {std::make_unique<TRecordPosStream>(f, FileMode::OpenRead), 12},
    };
    for (const auto& [s, size] : cases)
        EXPECT_EQ(s->RecSize(), size);
    // The base stream has no record type of its own and reports 0, so code that divides by
    // RecSize() must not be given a plain TRecordStream.
    EXPECT_EQ(TRecordStream(f, FileMode::OpenRead).RecSize(), 0);
}

// ---- Field offsets ------------------------------------------------------------

enum class Kind { I32, F32, F64, Str, Bool };
struct FieldAt {
    const char* name;
    int offset;
    // Decides which of the two expected values counts: Str compares text, and the other kinds
    // compare number. The member that does not apply is set to 0 or nullptr in the tables.
    Kind kind;
    double number; // expected value of numbers and Booleans
    const char* text; // expected text of strings
};

// Compares the bytes of one written record with a table of fields. The comparisons are exact, with
// no tolerance, since a stored value must come back bit for bit. The trace adds the field's name
// to a failure, which would otherwise show only two values.
void expectFields(const QByteArray& b, const std::vector<FieldAt>& fields) {
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        switch (f.kind) {
        case Kind::I32: EXPECT_EQ(i32At(b, f.offset), static_cast<qint32>(f.number)); break;
        // The expected number is narrowed the same way as the value that was stored. For a field
        // set to 0.3f the table holds the double 0.3, and the two are equal only after the cast to
        // float.
        case Kind::F32: EXPECT_EQ(f32At(b, f.offset), static_cast<float>(f.number)); break;
        case Kind::F64: EXPECT_EQ(f64At(b, f.offset), f.number); break;
        // Also serves for single characters, such as the 'f' of the notes. Expected values have to
        // stay below 128, because a larger byte reads as negative where char is signed.
        case Kind::Bool: EXPECT_EQ(static_cast<int>(b[f.offset]), static_cast<int>(f.number)); break;
        // The length byte limits what is compared, so bytes left behind the text within the
        // field's capacity are not looked at here.
        case Kind::Str: EXPECT_EQ(strAt(b, f.offset), QByteArray(f.text)); break;
        }
    }
}

// The values are chosen to betray a misplaced field: the numbers from 21 to 39 each occur once,
// and the idle switches for the pumps and gases alternate between on and off, so a shift by one
// byte shows. methodFields() expects exactly these values, and the two must be changed together.
TMethodRec sampleMethod() {
    TMethodRec m;
    m.MthLastModified = 45000.25;
    m.MthUnit = 3;
    m.MthTitle = "Arsenic in water";
    m.MthType = 2;
    m.MthName = "AsWater";
    m.MthAuthorisedBy = "anna";
    m.MthAutorange = "Yes";
    m.MthGain = 5;
    m.MthMode = 1;
    m.MthMeasureMode = "AvHeight";
    m.MthBaseCheckType = "Units";
    m.MthBaseCheckValue = 17;
    m.MthFilterFactor = 64;
    m.MthTime = {30, 45, 60};
    m.MthGTime = {11, 12, 13};
    m.MthPump1Speed = 2;
    m.MthPump2Speed = 1;
    m.MthValveFlush = 1;
    m.MthLampCurrent = {4, 160, 200};
    m.MthAutozero = true;
    // The text is written from index 1 of MthNotes on, with index 0 left at zero. That is why
    // methodFields() expects 0 at offset 191 and the 'f' at 192.
    m.setNotes(QStringLiteral("first line"));
    m.MthAllowNegRes = true;
    m.MthBlankSub = false;
    m.MthWarmupPeriod = 21;
    m.MthIdleActive = true;
    m.MthIdlePeriod = 22;
    m.MthIdlePump1 = true;
    m.MthIdlePump2 = false;
    m.MthIdleGas1 = true;
    m.MthIdleGas2 = false;
    m.MthIdleGas3 = true;
    m.MthIdleLamp = true;
    m.MthOvrAction = 3;
    m.MthOvrPos = 23;
    m.MthOvrRep = 24;
    m.MthOvrPkHt = 2.5f;
    m.MthAutodilute = true;
    m.MthExtrapolationPer100 = 25;
    m.MthKvrUseasTv = true;
    m.MthOrlakTime.pDelay = 31;
    m.MthOrlakTime.pVaporisation = 32;
    m.MthOrlakTime.pFlush = 33;
    m.MthOrlakTime.pDesorb = 34;
    m.MthOrlakTime.pCool = 35;
    m.MthOrlakTime.InjectionCount = 36;
    m.MthOrlakTime.pInject = 37;
    m.MthOrlakTime.pReload = 38;
    m.MthTimeRPE = 39;
    return m;
}

// There is no padding, and a text takes one byte more than its capacity: MthTitle starts at 12,
// holds 40 characters and so ends before 53, where MthType follows. The notes take 1024 bytes,
// from 191 up to 1215. Fields added by later versions follow from there: 1215 is where Ver0 ends,
// 1248 Ver1, 1254 Ver2, 1278 Ver3 and 1286 Ver4. New fields can therefore only go at the end.
std::vector<FieldAt> methodFields() {
    return {
        {"MthLastModified", 0, Kind::F64, 45000.25, nullptr},
        {"MthUnit", 8, Kind::I32, 3, nullptr},
        {"MthTitle", 12, Kind::Str, 0, "Arsenic in water"},
        {"MthType", 53, Kind::I32, 2, nullptr},
        {"MthName", 57, Kind::Str, 0, "AsWater"},
        {"MthAuthorisedBy", 78, Kind::Str, 0, "anna"},
        {"MthAutorange", 99, Kind::Str, 0, "Yes"},
        {"MthGain", 103, Kind::I32, 5, nullptr},
        {"MthMode", 107, Kind::I32, 1, nullptr},
        {"MthMeasureMode", 111, Kind::Str, 0, "AvHeight"},
        {"MthBaseCheckType", 124, Kind::Str, 0, "Units"},
        {"MthBaseCheckValue", 134, Kind::I32, 17, nullptr},
        {"MthFilterFactor", 138, Kind::I32, 64, nullptr},
        {"pDelay", 142, Kind::I32, 30, nullptr},
        {"pAnalysis", 146, Kind::I32, 45, nullptr},
        {"pMemory", 150, Kind::I32, 60, nullptr},
        {"pFlush", 154, Kind::I32, 11, nullptr},
        {"pHeat", 158, Kind::I32, 12, nullptr},
        {"pCool", 162, Kind::I32, 13, nullptr},
        {"MthPump1Speed", 166, Kind::I32, 2, nullptr},
        {"MthPump2Speed", 170, Kind::I32, 1, nullptr},
        {"MthValveFlush", 174, Kind::I32, 1, nullptr},
        {"Element", 178, Kind::I32, 4, nullptr},
        {"PrimaryC", 182, Kind::I32, 160, nullptr},
        {"BoostC", 186, Kind::I32, 200, nullptr},
        {"MthAutozero", 190, Kind::Bool, 1, nullptr},
        {"MthNotes[0]", 191, Kind::Bool, 0, nullptr},
        {"MthNotes[1]", 192, Kind::Bool, 'f', nullptr},
        {"MthAllowNegRes", 1215, Kind::Bool, 1, nullptr},
        {"MthBlankSub", 1216, Kind::Bool, 0, nullptr},
        {"MthWarmupPeriod", 1217, Kind::I32, 21, nullptr},
        {"MthIdleActive", 1221, Kind::Bool, 1, nullptr},
        {"MthIdlePeriod", 1222, Kind::I32, 22, nullptr},
        {"MthIdlePump1", 1226, Kind::Bool, 1, nullptr},
        {"MthIdlePump2", 1227, Kind::Bool, 0, nullptr},
        {"MthIdleGas1", 1228, Kind::Bool, 1, nullptr},
        {"MthIdleGas2", 1229, Kind::Bool, 0, nullptr},
        {"MthIdleGas3", 1230, Kind::Bool, 1, nullptr},
        {"MthIdleLamp", 1231, Kind::Bool, 1, nullptr},
        {"MthOvrAction", 1232, Kind::I32, 3, nullptr},
        {"MthOvrPos", 1236, Kind::I32, 23, nullptr},
        {"MthOvrRep", 1240, Kind::I32, 24, nullptr},
        {"MthOvrPkHt", 1244, Kind::F32, 2.5, nullptr},
        {"MthAutodilute", 1248, Kind::Bool, 1, nullptr},
        {"MthExtrapolationPer100", 1249, Kind::I32, 25, nullptr},
        {"MthKvrUseasTv", 1253, Kind::Bool, 1, nullptr},
        {"Orlak pDelay", 1254, Kind::I32, 31, nullptr},
        {"Orlak pVaporisation", 1258, Kind::I32, 32, nullptr},
        {"Orlak pFlush", 1262, Kind::I32, 33, nullptr},
        {"Orlak pDesorb", 1266, Kind::I32, 34, nullptr},
        {"Orlak pCool", 1270, Kind::I32, 35, nullptr},
        {"Orlak InjectionCount", 1274, Kind::I32, 36, nullptr},
        {"Orlak pInject", 1278, Kind::I32, 37, nullptr},
        {"Orlak pReload", 1282, Kind::I32, 38, nullptr},
        {"MthTimeRPE", 1286, Kind::I32, 39, nullptr},
    };
}

TEST(RecordLayout, MethodFieldsLieAtTheirOffsets) {
    const QByteArray b = bytesOf(sampleMethod());
    expectFields(b, methodFields());
    // The older versions are prefixes: they write the fields they have at the same offsets.
    TMethodRec_Ver3 v3;
    // The cast to a base reference assigns just the Ver2 part of the sample. The Orlak times lie
    // beyond that part and are assigned separately; Ver3 has 24 bytes for them, so pInject and
    // pReload, at 1278 and 1282, are not among its bytes.
    static_cast<TMethodRec_Ver2&>(v3) = sampleMethod();
    v3.MthOrlakTime = sampleMethod().MthOrlakTime;
    EXPECT_EQ(bytesOf(v3), b.left(TMethodRec_Ver3::Size));
    // Only the Ver0 part of the sample is taken over. Its bytes must equal the first 1215 of the
    // full record, which ends right behind the notes.
    const TMethodRec_Ver0 v0 = sampleMethod();
    EXPECT_EQ(bytesOf(v0), b.left(TMethodRec_Ver0::Size));
}

// The notes are a plain array of 1024 bytes without a length byte: index 0 stays zero, the text
// starts at index 1, and the first zero byte after that ends it.
TEST(RecordLayout, MethodNotesAreWindows1252AndStopAt1023) {
    TMethodRec m;
    m.setNotes(QString(1100, QChar(u'x')));
    EXPECT_EQ(m.MthNotes[0], 0);
    // With 1023 characters the array is full and no zero byte follows the text, so notes() has to
    // stop at the end of the array as well as at a zero.
    EXPECT_EQ(m.notes().size(), 1023);
    m.setNotes(QStringLiteral("µ\u20AC\u2019"));
    EXPECT_EQ(static_cast<unsigned char>(m.MthNotes[1]), 0xB5);
    EXPECT_EQ(static_cast<unsigned char>(m.MthNotes[2]), 0x80); // the euro sign
    EXPECT_EQ(static_cast<unsigned char>(m.MthNotes[3]), 0x92);
    // A shorter text must be followed by a zero; otherwise the x's of the longer notes set before
    // would be read as part of it.
    EXPECT_EQ(m.MthNotes[4], 0);
    // Every nonzero byte reads as its code page character and is written back unchanged.
    TMethodRec stored;
    // Starts at 1 because a zero byte would end the text. Each byte value is put at the index
    // equal to itself, which makes the checks below easy to follow.
    for (int i = 1; i < 256; ++i)
        stored.MthNotes[size_t(i)] = char(i);
    EXPECT_EQ(stored.notes().left(1), QStringLiteral("\u0001"));
    // The string starts with the byte at index 1, so the character for byte 0x80 is found one
    // place earlier, at 0x7F.
    EXPECT_EQ(stored.notes().at(0x80 - 1), QChar(0x20AC));
    TMethodRec again;
    // The code page leaves a few byte values, such as 0x81, without a character. They have to
    // survive the way through a QString too, or opening and saving a method would alter its notes.
    again.setNotes(stored.notes());
    EXPECT_TRUE(std::equal(again.MthNotes.begin(), again.MthNotes.begin() + 256, stored.MthNotes.begin()));
}

// Point n starts at 33 + (n - 1) * 49: the header is three integers and a text of 21 bytes, and
// each point takes 49 bytes. Point 2 thus starts at 82 and point 11 at 523, the very size of
// TCalibrationRec_Ver0, which ends after ten points.
TEST(RecordLayout, CalibrationAndPointFieldsLieAtTheirOffsets) {
    TCalibrationRec c;
    c.NumPoints = 11;
    c.FitType = 6;
    c.CalUnit = 14;
    c.MeasuredBy = "lab";
    TCalPointRec& p = c.CalPoints[1]; // point 2
    p.cNodeID = 0;
    p.Include = "Yes";
    p.Position = "12";
    p.Runs = "3";
    // Blanks are marked by negative codes in the concentration field, 1000 apart: blank 1 is -1996
    // and blank 2 is -2996. The codes are whole numbers that a float holds exactly, so comparing
    // them with == is reliable.
    p.Conc = BlankConcCode(2);
    p.PkHt = 0.75f;
    p.PkArea = 1.5f;
    p.CDateTime = "01 Jan 2024 10:30";
    c.CalPoints[10].Position = "99"; // point 11
    const QByteArray b = bytesOf(c);
    const int p2 = 33 + 49;
    expectFields(b, {
                        {"NumPoints", 0, Kind::I32, 11, nullptr},
                        {"FitType", 4, Kind::I32, 6, nullptr},
                        {"CalUnit", 8, Kind::I32, 14, nullptr},
                        {"MeasuredBy", 12, Kind::Str, 0, "lab"},
                        {"Include", p2 + 4, Kind::Str, 0, "Yes"},
                        {"Position", p2 + 8, Kind::Str, 0, "12"},
                        {"Runs", p2 + 12, Kind::Str, 0, "3"},
                        {"Conc", p2 + 19, Kind::F32, -2996, nullptr},
                        {"PkHt", p2 + 23, Kind::F32, 0.75, nullptr},
                        {"PkArea", p2 + 27, Kind::F32, 1.5, nullptr},
                        {"CDateTime", p2 + 31, Kind::Str, 0, "01 Jan 2024 10:30"},
                        {"point 11", 33 + 10 * 49 + 8, Kind::Str, 0, "99"},
                    });
    EXPECT_EQ(BlankConcCode(1), -1996.0f);
}

// The calibration comes first, so its size decides where the method begins. Up to Ver2 that is
// 523, after ten points; from Ver3 on it is 572, after eleven. Using the wrong one of the two
// would read the method 49 bytes off.
TEST(RecordLayout, MethodFileRecordHoldsCalibrationThenMethod) {
    TMethodCalRec r;
    r.mCalPoints.NumPoints = 4;
    r.mMethod = sampleMethod();
    const QByteArray b = bytesOf(r);
    EXPECT_EQ(i32At(b, 0), 4);
    EXPECT_EQ(b.mid(572), bytesOf(sampleMethod()));
    EXPECT_EQ(TMethodCalRec_Ver0::MethodOffset, 523);
    EXPECT_EQ(TMethodCalRec_Ver2::MethodOffset, 523);
    EXPECT_EQ(TMethodCalRec_Ver3::MethodOffset, 572);
}

struct SeqCase {
    const char* name;
    // Builds the bytes of one version from the shared sample values, so the rows of the table
    // differ only in their offsets.
    std::function<QByteArray()> make;
    // Offsets of the fields behind the sampler position; -1 in mass2 and volume2 means that the
    // version does not store them.
    int numRuns, runType, runName, runId, mass, volume, dilution, mass2, volume2;
};

// The same values have to fit every version: "3,12" just fills the four characters that the old
// position field holds. Mass2 and Volume2 are set for Ver1 too, whose 74 bytes end after the
// dilution and do not carry them.
template <class S>
QByteArray sampleSequenceBytes() {
    S s;
    s.SamplerPos = "3,12";
    s.NumRuns = 3;
    s.RunType = "QC + IBSUB";
    s.RunName = "Blank1";
    s.RunID = "Repeat from: 2x1";
    s.Mass = 0.25f;
    s.Volume = 50;
    s.DilutionFct = 2;
    s.Mass2 = 0.5f;
    s.Volume2 = 25;
    return bytesOf(s);
}

// The position grew from 4 to 10 characters in the current version, which moves each later field
// by 6: NumRuns from 5 to 11, Mass from 62 to 68. Unlike the method records, an old sequence
// record is therefore no prefix of the new one and has to be read field by field.
TEST(RecordLayout, SequenceFieldsLieAtTheirOffsetsInEveryVersion) {
    const SeqCase cases[] = {
        {"Ver1", sampleSequenceBytes<TSequenceRec_Ver1>, 5, 9, 20, 41, 62, 66, 70, -1, -1},
        {"Ver2", sampleSequenceBytes<TSequenceRec_Ver2>, 5, 9, 20, 41, 62, 66, 70, 74, 78},
        {"current", sampleSequenceBytes<TSequenceRec>, 11, 15, 26, 47, 68, 72, 76, 80, 84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray b = c.make();
        std::vector<FieldAt> f = {
            {"SamplerPos", 0, Kind::Str, 0, "3,12"},
            {"NumRuns", c.numRuns, Kind::I32, 3, nullptr},
            {"RunType", c.runType, Kind::Str, 0, "QC + IBSUB"},
            {"RunName", c.runName, Kind::Str, 0, "Blank1"},
            {"RunID", c.runId, Kind::Str, 0, "Repeat from: 2x1"},
            {"Mass", c.mass, Kind::F32, 0.25, nullptr},
            {"Volume", c.volume, Kind::F32, 50, nullptr},
            {"DilutionFct", c.dilution, Kind::F32, 2, nullptr},
        };
        if (c.mass2 >= 0) {
            f.push_back({"Mass2", c.mass2, Kind::F32, 0.5, nullptr});
            f.push_back({"Volume2", c.volume2, Kind::F32, 25, nullptr});
        }
        expectFields(b, f);
    }
}

// Assigning a text that is too long keeps its beginning and drops the rest without an error.
// Callers that must not lose characters have to check the length beforehand.
TEST(RecordLayout, LongTextsAreCutToTheirCapacity) {
    TSequenceRec s;
    s.SamplerPos = "12345678901234"; // more than 10
    EXPECT_EQ(s.SamplerPos.str(), QStringLiteral("1234567890"));
    TMethodRec m;
    m.MthName = QStringLiteral("ABCDEFGHIJKLMNOPQRSTU"); // 21 characters
    EXPECT_EQ(m.MthName.str(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    TSequenceRec_Ver1 old;
    old.SamplerPos = "M";
    EXPECT_EQ(old.SamplerPos.str(), QStringLiteral("M"));
}

TEST(RecordLayout, TextsAreStoredInWindows1252) {
    TCalibrationRec c;
    c.MeasuredBy = CalUnits[3];
    const QByteArray b = bytesOf(c);
    // One length byte and four characters: the µ takes the single byte B5, where UTF-8 would need
    // two. Lengths and capacities therefore count characters and bytes alike.
    EXPECT_EQ(b.mid(12, 5), QByteArray::fromHex("04B5672F6C")); // "µg/l"
    EXPECT_EQ(recordFromBytes<TCalibrationRec>(b).MeasuredBy.str(), QStringLiteral("µg/l"));
    ShortString<20> euro;
    euro = QStringLiteral("5 \u20AC");
    // data() starts at the length byte, so four bytes cover the 3 and the three characters.
    EXPECT_EQ(QByteArray(euro.data(), 4), QByteArray::fromHex("03352080"));
}

// ---- Result rows of every version ------------------------------------------------

struct ResOffsets {
    int version;
    // All of these are offsets except size and errorCap, the number of characters rError holds.
    // That capacity went from 10 to 20 in version 2, which moves rDate from 101 to 111 and the
    // fields behind it with it. The later offsets follow from the nested records: in version 9 the
    // calibration at 181 takes 572 bytes, so the method starts at 753, and 1290 bytes later the
    // raw count at 2043.
    int size, errorCap, rError, rDate, rSlope, rIntercept, rFlag, rCalFlag, rMass, rVolume, rMass2,
        rVolume2, rDilution, rReslopeFct, rBaseLine, rCalPoints, rMethod, rNumRawData, rRawData;
};

// As the stored layouts give them; -1 where the version lacks the field.
constexpr ResOffsets kResOffsets[] = {
    {0, 30701, 10, 90, 101, 109, 113, 117, 138, 143, 147, -1, -1, 151, 155, -1, 159, 682, 1897, 1901},
    {1, 30734, 10, 90, 101, 109, 113, 117, 138, 143, 147, -1, -1, 151, 155, -1, 159, 682, 1930, 1934},
    {2, 30748, 20, 90, 111, 119, 123, 127, 148, 153, 157, -1, -1, 161, 165, 169, 173, 696, 1944, 1948},
    {3, 30754, 20, 90, 111, 119, 123, 127, 148, 153, 157, -1, -1, 161, 165, 169, 173, 696, 1950, 1954},
    {4, 30762, 20, 90, 111, 119, 123, 127, 148, 153, 157, 161, 165, 169, 173, 177, 181, 704, 1958, 1962},
    {5, 30811, 20, 90, 111, 119, 123, 127, 148, 153, 157, 161, 165, 169, 173, 177, 181, 753, 2007, 2011},
    {6, 30835, 20, 90, 111, 119, 123, 127, 148, 153, 157, 161, 165, 169, 173, 177, 181, 753, 2031, 2035},
    {8, 30843, 20, 90, 111, 119, 123, 127, 148, 153, 157, 161, 165, 169, 173, 177, 181, 753, 2039, 2043},
    {9, 30847, 20, 90, 111, 119, 123, 127, 148, 153, 157, 161, 165, 169, 173, 177, 181, 753, 2043, 2047},
};

template <class R>
void checkResultVersion(const ResOffsets& o) {
    // Checks a result version twice: first the constants of its layout against the table, then the
    // bytes that a filled record really writes. The second part is needed because a correct
    // constant does not prove that the writing code uses it.
    SCOPED_TRACE(o.version);
    using L = typename R::Layout;
    EXPECT_EQ(R::Size, o.size);
    EXPECT_EQ(L::ErrorCap, o.errorCap);
    const int actual[] = {L::rError, L::rDate, L::rSlope, L::rIntercept, L::rFlag, L::rCalFlag, L::rMass,
                          L::rVolume, L::rMass2, L::rVolume2, L::rDilution, L::rReslopeFct, L::rBaseLine,
                          L::rCalPoints, L::rMethod, L::rNumRawData, L::rRawData};
    // Must keep the same order as the list above, since the two are compared by position and a
    // failure gives only the index: "field 8" is rMass2. A layout has to define the fields it
    // lacks as -1 to match the table.
    const int expected[] = {o.rError, o.rDate, o.rSlope, o.rIntercept, o.rFlag, o.rCalFlag, o.rMass,
                            o.rVolume, o.rMass2, o.rVolume2, o.rDilution, o.rReslopeFct, o.rBaseLine,
                            o.rCalPoints, o.rMethod, o.rNumRawData, o.rRawData};
    for (size_t i = 0; i < std::size(actual); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "field " << i;

    // Written values land where the table says.
    R r;
    r.rNodeID = 1;
    r.rAsPos = "M";
    r.rRuns = "2/3";
    r.rType = "Cal";
    r.rName = "BlankM";
    r.rID = "id-7";
    r.rConc = BlankMConcCode;
    r.rPeakHt = 1.25f;
    r.rPeakAr = 2.5f;
    r.rSD = -1;
    r.rRSD = -1;
    // Exactly ten characters, the most that the error text of versions 0 and 1 can hold, so one
    // sample serves all versions.
    r.rError = "Over Range";
    r.rDate = 45123.5;
    r.rSlope = 0.125f;
    r.rIntercept = -0.5f;
    r.rFlag = "B";
    r.rCalFlag = "C12";
    r.rMass = 0.3f;
    r.rVolume = 10;
    r.rMass2 = 0.6f;
    r.rVolume2 = 20;
    r.rDilution = 4;
    r.rReslopeFct = 101;
    r.rBaseLine = 0.01f;
    r.rCalPoints.NumPoints = 7;
    r.rMethod.MthMeasureMode = "Area";
    r.rNumRawData = 3600;
    r.rRawData[0] = {0.5f, 1.5f};
    // The last of the 3600 points. In version 9 it starts at 2047 + 3599 * 8 = 30839, and its
    // eight bytes end at 30847, the size of the record, so the check also proves that the raw data
    // closes the record.
    r.rRawData[3599] = {59.5f, -2.0f};
    const QByteArray b = bytesOf(r);
    std::vector<FieldAt> f = {
        {"rNodeID", 0, Kind::I32, 1, nullptr},       {"rAsPos", 4, Kind::Str, 0, "M"},
        {"rRuns", 9, Kind::Str, 0, "2/3"},          {"rType", 17, Kind::Str, 0, "Cal"},
        {"rName", 28, Kind::Str, 0, "BlankM"},      {"rID", 49, Kind::Str, 0, "id-7"},
        {"rConc", 70, Kind::F32, -6996, nullptr},   {"rPeakHt", 74, Kind::F32, 1.25, nullptr},
        {"rPeakAr", 78, Kind::F32, 2.5, nullptr},   {"rSD", 82, Kind::F32, -1, nullptr},
        {"rRSD", 86, Kind::F32, -1, nullptr},       {"rError", o.rError, Kind::Str, 0, "Over Range"},
        {"rDate", o.rDate, Kind::F64, 45123.5, nullptr},
        {"rSlope", o.rSlope, Kind::F32, 0.125, nullptr},
        {"rIntercept", o.rIntercept, Kind::F32, -0.5, nullptr},
        {"rFlag", o.rFlag, Kind::Str, 0, "B"},      {"rCalFlag", o.rCalFlag, Kind::Str, 0, "C12"},
        {"rMass", o.rMass, Kind::F32, 0.3, nullptr}, {"rVolume", o.rVolume, Kind::F32, 10, nullptr},
        {"rDilution", o.rDilution, Kind::F32, 4, nullptr},
        {"rReslopeFct", o.rReslopeFct, Kind::F32, 101, nullptr},
        {"NumPoints", o.rCalPoints, Kind::I32, 7, nullptr},
        {"MthMeasureMode", o.rMethod + 111, Kind::Str, 0, "Area"},
        {"rNumRawData", o.rNumRawData, Kind::I32, 3600, nullptr},
        {"X[0]", o.rRawData, Kind::F32, 0.5, nullptr}, {"Y[0]", o.rRawData + 4, Kind::F32, 1.5, nullptr},
        {"X[3599]", o.rRawData + 3599 * 8, Kind::F32, 59.5, nullptr},
        {"Y[3599]", o.rRawData + 3599 * 8 + 4, Kind::F32, -2, nullptr},
    };
    // The record types accept these values in every version, but the older layouts have no place
    // for them. Looking them up at offset -1 would read in front of the buffer, hence the
    // condition here and for rBaseLine below.
    if (o.rMass2 >= 0) {
        f.push_back({"rMass2", o.rMass2, Kind::F32, 0.6, nullptr});
        f.push_back({"rVolume2", o.rVolume2, Kind::F32, 20, nullptr});
    }
    if (o.rBaseLine >= 0)
        f.push_back({"rBaseLine", o.rBaseLine, Kind::F32, 0.01, nullptr});
    expectFields(b, f);
    // A record without the optional fields must be shorter by exactly their bytes and must not
    // leave a gap for them.
    EXPECT_EQ(b.size(), o.size);
}

TEST(RecordLayout, ResultFieldsLieAtTheirOffsetsInEveryVersion) {
    checkResultVersion<TResPointRec_Ver0>(kResOffsets[0]);
    checkResultVersion<TResPointRec_Ver1>(kResOffsets[1]);
    checkResultVersion<TResPointRec_Ver2>(kResOffsets[2]);
    checkResultVersion<TResPointRec_Ver3>(kResOffsets[3]);
    checkResultVersion<TResPointRec_Ver4>(kResOffsets[4]);
    checkResultVersion<TResPointRec_Ver5>(kResOffsets[5]);
    checkResultVersion<TResPointRec_Ver6>(kResOffsets[6]);
    // There is no version 7 in the table, so from here on the index is one less than the version:
    // row 7 holds version 8 and row 8 holds version 9.
    checkResultVersion<TResPointRec_Ver8>(kResOffsets[7]);
    checkResultVersion<TResPointRec>(kResOffsets[8]);
}

// Covers the library entries and the small blocks kept in files. Negative numbers are among the
// samples on purpose, such as Instrument -1 and YCoord -20, so that the sign bytes are checked as
// well.
TEST(RecordLayout, LibraryAndFileBlockFieldsLieAtTheirOffsets) {
    TMthLibRec m;
    m.FileName = "/data/Methods/As.mef";
    m.Description = "Arsenic";
    m.Instrument = -1;
    m.DateTime = 44000.5;
    expectFields(bytesOf(m), {{"FileName", 0, Kind::Str, 0, "/data/Methods/As.mef"},
                              {"Description", 128, Kind::Str, 0, "Arsenic"},
                              {"Instrument", 179, Kind::I32, -1, nullptr},
                              {"DateTime", 183, Kind::F64, 44000.5, nullptr}});
    // The old entry differs only in its file name field, 31 bytes instead of 128. The description
    // thus moves from 128 to 31 and the later fields by the same 97 bytes, which is also the
    // difference between the sizes 191 and 94.
    TMthLibRec_Ver0 old;
    old.FileName = "As.mef";
    old.Description = "Arsenic";
    old.Instrument = 3;
    old.DateTime = 1.5;
    expectFields(bytesOf(old), {{"FileName", 0, Kind::Str, 0, "As.mef"},
                                {"Description", 31, Kind::Str, 0, "Arsenic"},
                                {"Instrument", 82, Kind::I32, 3, nullptr},
                                {"DateTime", 86, Kind::F64, 1.5, nullptr}});
    TChkLibRec c;
    c.FileName = "QC-low";
    c.QcType = "Reslope";
    expectFields(bytesOf(c), {{"FileName", 0, Kind::Str, 0, "QC-low"}, {"QcType", 31, Kind::Str, 0, "Reslope"}});
    TCalLibRec l;
    l.NumPoints = 2;
    l.FitType = 3;
    l.CalUnit = 1;
    l.ReslopeFct = 98.5f;
    l.MeasuredBy = "bo";
    l.MthFileName = "As";
    l.MthMeasureMode = "Height";
    l.CalPoints[1].Conc = -2996;
    expectFields(bytesOf(l), {{"NumPoints", 0, Kind::I32, 2, nullptr},
                              {"FitType", 4, Kind::I32, 3, nullptr},
                              {"CalUnit", 8, Kind::I32, 1, nullptr},
                              {"ReslopeFct", 12, Kind::F32, 98.5, nullptr},
                              {"MeasuredBy", 16, Kind::Str, 0, "bo"},
                              {"MthFileName", 37, Kind::Str, 0, "As"},
                              {"MthMeasureMode", 58, Kind::Str, 0, "Height"},
                              {"point 2 Conc", 71 + 49 + 19, Kind::F32, -2996, nullptr}});
    TCheckDefRec d;
    d.QcType = "QC";
    d.QcName = "Low";
    d.SamplerPos = "17";
    d.MinLimit = 0.9f;
    d.MaxLimit = -1;
    d.Spare = 0;
    d.ErrorAction = "Repeat";
    d.NumRepeats = 2;
    d.RepeatFrom = 5;
    expectFields(bytesOf(d), {{"QcType", 0, Kind::Str, 0, "QC"},
                              {"QcName", 11, Kind::Str, 0, "Low"},
                              {"SamplerPos", 32, Kind::Str, 0, "17"},
                              {"MinLimit", 37, Kind::F32, 0.9, nullptr},
                              {"MaxLimit", 41, Kind::F32, -1, nullptr},
                              {"Spare", 45, Kind::I32, 0, nullptr},
                              {"ErrorAction", 49, Kind::Str, 0, "Repeat"},
                              {"NumRepeats", 56, Kind::I32, 2, nullptr},
                              {"RepeatFrom", 60, Kind::I32, 5, nullptr}});
    TXYZRec p{10, -20, 30};
    expectFields(bytesOf(p), {{"XCoord", 0, Kind::I32, 10, nullptr},
                              {"YCoord", 4, Kind::I32, -20, nullptr},
                              {"Radius", 8, Kind::I32, 30, nullptr}});
}

// ---- Byte-for-byte round trips -------------------------------------------------------

template <class R>
void expectRoundTrip(const char* name, int rawFrom = -1) {
    SCOPED_TRACE(name);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // Texts and Booleans start before rawFrom and get only small values, so read() meets no
        // length it has to refuse and any difference below comes from reading or writing.
        const QByteArray in = randomRecordBytes(R::Size, seed, rawFrom);
        R r;
        r.read(in.constData());
        // Compares bytes and not field values. That way Boolean bytes of 2 or 3, characters left
        // behind a text and floats that are not a number, which never equal themselves, must all
        // come back as they were.
        EXPECT_EQ(bytesOf(r), in);
    }
}

// Guards files that are opened and saved again without a change: nothing in them may shift or be
// tidied up. A new record version belongs in this list, or its read and write are compared by no
// round trip here.
TEST(RecordLayout, EveryRecordOfEveryVersionIsWrittenBackByteForByte) {
    expectRoundTrip<TMethodRec_Ver0>("TMethodRec_Ver0");
    expectRoundTrip<TMethodRec_Ver1>("TMethodRec_Ver1");
    expectRoundTrip<TMethodRec_Ver2>("TMethodRec_Ver2");
    expectRoundTrip<TMethodRec_Ver3>("TMethodRec_Ver3");
    expectRoundTrip<TMethodRec_Ver4>("TMethodRec_Ver4");
    expectRoundTrip<TMethodRec>("TMethodRec");
    expectRoundTrip<TMethodCalRec_Ver0>("TMethodCalRec_Ver0");
    expectRoundTrip<TMethodCalRec_Ver1>("TMethodCalRec_Ver1");
    expectRoundTrip<TMethodCalRec_Ver2>("TMethodCalRec_Ver2");
    expectRoundTrip<TMethodCalRec_Ver3>("TMethodCalRec_Ver3");
    expectRoundTrip<TMethodCalRec_Ver4>("TMethodCalRec_Ver4");
    expectRoundTrip<TMethodCalRec_Ver5>("TMethodCalRec_Ver5");
    expectRoundTrip<TMethodCalRec>("TMethodCalRec");
    expectRoundTrip<TSequenceRec_Ver1>("TSequenceRec_Ver1");
    expectRoundTrip<TSequenceRec_Ver2>("TSequenceRec_Ver2");
    expectRoundTrip<TSequenceRec>("TSequenceRec");
    // From the raw data on a record holds nothing but floats, so any byte is valid there. The
    // offset differs from version to version and is taken from the matching layout; one that is
    // too small would put random values into the fields before it.
    expectRoundTrip<TResPointRec_Ver0>("TResPointRec_Ver0", ResLayout<0>::rRawData);
    expectRoundTrip<TResPointRec_Ver1>("TResPointRec_Ver1", ResLayout<1>::rRawData);
    expectRoundTrip<TResPointRec_Ver2>("TResPointRec_Ver2", ResLayout<2>::rRawData);
    expectRoundTrip<TResPointRec_Ver3>("TResPointRec_Ver3", ResLayout<3>::rRawData);
    expectRoundTrip<TResPointRec_Ver4>("TResPointRec_Ver4", ResLayout<4>::rRawData);
    expectRoundTrip<TResPointRec_Ver5>("TResPointRec_Ver5", ResLayout<5>::rRawData);
    expectRoundTrip<TResPointRec_Ver6>("TResPointRec_Ver6", ResLayout<6>::rRawData);
    expectRoundTrip<TResPointRec_Ver8>("TResPointRec_Ver8", ResLayout<8>::rRawData);
    expectRoundTrip<TResPointRec>("TResPointRec", ResLayout<9>::rRawData);
    expectRoundTrip<TMthLibRec>("TMthLibRec");
    expectRoundTrip<TMthLibRec_Ver0>("TMthLibRec_Ver0");
    expectRoundTrip<TChkLibRec>("TChkLibRec");
    expectRoundTrip<TCalLibRec>("TCalLibRec");
    expectRoundTrip<TCheckDefRec>("TCheckDefRec");
    // Three integers and no text, so every byte can be random from the start.
    expectRoundTrip<TXYZRec>("TXYZRec", 0);
}

TEST(RecordLayout, BytesPastATextSurviveAReadAndWriteButNotANewText) {
    QByteArray in(TSequenceRec::Size, '\0');
    // Length 1, so only the '7' is text and the byte at index 2 lies behind it.
    in[0] = 1;
    in[1] = '7';
    in[2] = 'x'; // left over from a longer text
    TSequenceRec s = recordFromBytes<TSequenceRec>(in);
    EXPECT_EQ(s.SamplerPos.str(), QStringLiteral("7"));
    EXPECT_EQ(bytesOf(s), in);
    s.SamplerPos = "8";
    // A new text clears the rest of its field, so nothing of an earlier, longer text goes on into
    // the file once the field has been changed.
    EXPECT_EQ(bytesOf(s)[2], '\0');
}

struct BadLengthCase {
    const char* name;
    // Reads a record of the case's type from a buffer that must hold at least size bytes, since
    // read() is given only a pointer and no length.
    std::function<void(const char*)> read;
    int size;
    int offset;   // of the length byte
    int capacity;
};

// A length above the capacity would make the text run into the fields behind it. Reading has to
// stop with a RecordError instead of cutting the text or carrying on with wrong values.
TEST(RecordLayout, ALengthByteAboveTheCapacityIsAFileError) {
    const BadLengthCase cases[] = {
        {"sequence position", [](const char* b) { TSequenceRec r; r.read(b); }, TSequenceRec::Size, 0, 10},
        {"old sequence position", [](const char* b) { TSequenceRec_Ver1 r; r.read(b); }, TSequenceRec_Ver1::Size, 0, 4},
        {"result error text v0", [](const char* b) { TResPointRec_Ver0 r; r.read(b); }, TResPointRec_Ver0::Size, 90, 10},
        {"result name", [](const char* b) { TResPointRec r; r.read(b); }, TResPointRec::Size, 28, 20},
        {"method title", [](const char* b) { TMethodRec r; r.read(b); }, TMethodRec::Size, 12, 40},
        {"point date", [](const char* b) { TCalPointRec r; r.read(b); }, TCalPointRec::Size, 31, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All other bytes are zero, which reads as empty texts, so only the one length set below
        // can cause the error.
        QByteArray b(c.size, '\0');
        // One more than fits, the smallest wrong length: 11 for a position that holds 10. An
        // off-by-one mistake in the check would let it through.
        b[c.offset] = static_cast<char>(c.capacity + 1);
        try {
            c.read(b.constData());
            ADD_FAILURE() << "no error";
        } catch (const RecordError& e) {
            // The message has to state the length that was found, so that a report about a damaged
            // file tells what was in it.
            EXPECT_TRUE(e.text().contains(QString::number(c.capacity + 1))) << e.text().toStdString();
        }
        b[c.offset] = static_cast<char>(c.capacity); // the full capacity is fine
        EXPECT_NO_THROW(c.read(b.constData()));
    }
}

// Records store an index and not the name, as CalUnit and FitType do. Entries must therefore keep
// their places: one inserted in the middle would show a wrong unit or fit for existing files.
TEST(RecordLayout, NameTablesHoldTheirEntriesInIndexOrder) {
    EXPECT_EQ(CalUnits.size(), 15u);
    EXPECT_EQ(CalUnits[0], QStringLiteral("ppt"));
    EXPECT_EQ(CalUnits[14], QStringLiteral("µg/g"));
    EXPECT_EQ(FitTypeNames.size(), 7u);
    EXPECT_EQ(FitTypeNames[2], QStringLiteral("Method 1631 (EWSA)"));
    EXPECT_EQ(FitTypeNames[6], QStringLiteral("245.7"));
    EXPECT_EQ(InstrumentNames[4], QStringLiteral("Keldermont"));
    EXPECT_EQ(InstrumentTypeNames[4], QStringLiteral("Keldermont"));
    EXPECT_EQ(InstrumentTypeNames[5], QStringLiteral("Default"));
    EXPECT_EQ(ConcUnitNames[3], QStringLiteral("µg/l"));
    EXPECT_EQ(OverRangeActionNames[2], QStringLiteral("Run Wash"));
    // One past the last of the seven entries. An index outside a table, negative ones included,
    // gives an empty name and no access beyond the table, so an index from a file can be looked up
    // directly.
    EXPECT_EQ(NameOf(FitTypeNames, 7), QString());
    EXPECT_EQ(NameOf(CalUnits, -1), QString());
    EXPECT_EQ(NameOf(OverRangeActionNames, 3), QString()); // "Run Quick Wash" has no entry
    // Fixes the numbers behind the enumerators, so inserting one in front of these is noticed.
    EXPECT_EQ(static_cast<int>(mtAA_V3), 5);
    EXPECT_EQ(static_cast<int>(st46460), 6);
    EXPECT_EQ(static_cast<int>(dtA400D170), 3);
}

// The stored count can be any 32-bit number, while the arrays have fixed sizes. Loops over points
// or raw data have to use these bounded counts: 5000 becomes 3600 raw points and 11 calibration
// points, and -3 becomes 0.
TEST(RecordLayout, CountsReadFromAFileAreBoundedBeforeUse) {
    struct Case {
        qint32 stored;
        int raw, points, oldPoints;
    } cases[] = {{0, 0, 0, 0}, {5, 5, 5, 5}, {11, 11, 11, 10}, {3600, 3600, 11, 10}, {5000, 3600, 11, 10}, {-3, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Kept on the heap, as the record takes more than 30,000 bytes.
        auto r = std::make_unique<TResPointRec>();
        r->rNumRawData = c.stored;
        EXPECT_EQ(r->rawCount(), c.raw);
        TCalibrationRec cal;
        cal.NumPoints = c.stored;
        EXPECT_EQ(cal.pointCount(), c.points);
        // The old calibration has room for ten points only, so a stored 11, which is valid in the
        // current record, must come out as 10 here.
        TCalibrationRec_Ver0 old;
        old.NumPoints = c.stored;
        EXPECT_EQ(old.pointCount(), c.oldPoints);
        TCalLibRec lib;
        lib.NumPoints = c.stored;
        EXPECT_EQ(lib.pointCount(), c.points);
    }
}
