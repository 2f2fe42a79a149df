/*
 * Checks how settings and the sample names list are read, written and read again. Most settings
 * tests feed INI text held in memory through one helper and compare the loaded fields with tables
 * of expected values, while the round-trip tests save to a temporary folder and compare bytes. The
 * fixture fixes the decimal separator and the date format before each settings test, because both
 * are shared by the whole process and decide how numbers and times are parsed. The sample names
 * tests stand outside the fixture and cover order, repeats, speed and the size limit.
 */
#include "frame/Settings.h"

#include "common/TempDir.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/NumText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <functional>

using namespace tav;

// The overload has to sit in the namespace of QString, which may be one chosen when Qt was built,
// because GoogleTest finds printers by argument-dependent lookup. With it a failed comparison
// shows the text itself.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Fixed number and time formats, whatever the machine's locale.
class SettingsTest : public ::testing::Test {
protected:
    // DecimalSeparator() and DateFormat() hand out references to shared values, so the old ones
    // are copied before they are overwritten, and TearDown puts them back for whichever test runs
    // next.
    void SetUp() override {
        savedSep_ = DecimalSeparator();
        savedFormat_ = DateFormat();
        DecimalSeparator() = QLatin1Char('.');
        DateFormat() = EnglishDateFormat();
    }
    void TearDown() override {
        DecimalSeparator() = savedSep_;
        DateFormat() = savedFormat_;
    }
    // The text is handed over with setContent, so the path serves as a name and no file has to
    // exist behind it.
    static IniFile iniOf(const QByteArray& text) {
        IniFile ini(QStringLiteral("/nonexistent/Tavorine.ini"));
        ini.setContent(text);
        return ini;
    }
    // The folder "/data" and the time 09:15 surface as defaults: a missing WorkingDir becomes
    // "/data/Results", a missing export path "/data/", and a missing AutoOn time 09:15:00.
    static TavorineSettings load(const QByteArray& text, const QTime& now = QTime(9, 15, 0)) {
        TavorineSettings s(QStringLiteral("/data"));
        s.LoadSettings(iniOf(text), now);
        return s;
    }

private:
    QChar savedSep_;
    DateFormatSettings savedFormat_;
};

// One row per setting. The getter turns whatever type the field has into text, so that numbers,
// flags, colours and paths can share one table and one comparison.
struct FieldCase {
    const char* name;
    std::function<QString(const TavorineSettings&)> get;
    const char* missing; // value with an empty file
    const char* filled;  // value with fullFile below
};

QString b(bool v) { return v ? "1" : "0"; }
// QString::number keeps six significant digits for a double: 2.5 gives "2.5" and 3000 gives
// "3000", but 1234567 would give "1.23457e+06". Table values must stay short enough for that.
QString n(double v) { return QString::number(v); }

// Nearly all values differ from their defaults, so a key that is not read shows up as a mismatch.
// Some lines depend on each other: Zposition and UseDilutor count because Sampler=46.440 allows
// them, and DilutorPort=8 is kept because the dilutor is in use and its model is A400D170.
// Changing one of these can alter the expected value of another row.
const QByteArray fullFile =
    "[Setup1]\r\nInstrument=3\r\nInstrumentPort=5\r\nSampler=46.440\r\nZposition=150\r\nSamplerPort=6\r\n"
    "Tray=Rack60\r\nSensor=0\r\nHeatMax=9\r\nOverRangeCountMax=7\r\nRacksInUse=1\r\nRacks=6,21,24,40,6\r\n"
    "UseDilutor=1\r\nPrimingPos=3\r\nDilutorRack=2\r\nDilutorTray=90\r\nSyringeSize=25 ml\r\nSyringeSpeedA=70\r\n"
    "SyringeSpeedD=80\r\nDiluentRack=1\r\nSampleVolume=2.5\r\nDiluentVolume=30\r\nDilutorModel=A400D170\r\n"
    "Delay=12\r\nExtraVol=3\r\nWashPumpInUse=1\r\nTurnASpumpOff=1\r\nViewPumpCtrl=1\r\nPulsedFrequency=60\r\n"
    "DutyCycle=6\r\nModulation=0\r\nDilutorPort=8\r\nProbeSpeed=2\r\nLeftAxiMaxOption=2\r\nLeftAxiMaxValue=3000\r\n"
    "[Setup2]\r\nInstrument=1\r\nSampler=CETAC\r\n"
    "[Recent File List]\r\nMethod1=/m/a.mef\r\nMethod2=/m/b.mef\r\nWorkingDir=/w1\r\nWorkingDir2=/w2\r\n"
    "DefaultPrintFile1=As Viewed\r\nDefaultPrintFile2=Mine\r\n"
    "[AutoOn]\r\nActive=1\r\nTime=07:30:00\r\nMonday=1\r\nSunday=1\r\n"
    "[Languages]\r\nDefault=German\r\n"
    "[Grids Setup]\r\nQualityCheck=10,20\r\nCalibration=30,40\r\nEditor=50,60\r\n"
    "[Colours]\r\nSignalGraph1Colour=clRed\r\nSignalGraph2Colour=$00123456\r\nCalGraphColour=clBtnFace\r\n"
    "[Export]\r\nFilePath=/exports\r\nDelimiter=1\r\n";

// The two texts are the values for an empty file and for fullFile. Index 0 of Setup belongs to
// section Setup1 and index 1 to Setup2. The defaults of the two slots are not the same: a missing
// Instrument gives 0 in the first and -1 in the second. The second Zposition is 140 although
// fullFile has no such key for it, because the CETAC sampler brings its own default.
const FieldCase fieldCases[] = {
    {"Instrument1", [](auto& s) { return n(s.Setup[0].InstType); }, "0", "3"},
    {"Instrument2", [](auto& s) { return n(s.Setup[1].InstType); }, "-1", "1"},
    {"InstrumentPort", [](auto& s) { return n(s.Setup[0].InstPort); }, "1", "5"},
    {"Sampler", [](auto& s) { return n(s.Setup[0].SampType); }, "0", "5"},
    {"Sampler2", [](auto& s) { return n(s.Setup[1].SampType); }, "0", "4"},
    {"Zposition", [](auto& s) { return n(s.Setup[0].Zposition); }, "0", "150"},
    {"Zposition2 CETAC default", [](auto& s) { return n(s.Setup[1].Zposition); }, "0", "140"},
    {"SamplerPort", [](auto& s) { return n(s.Setup[0].SampPort); }, "2", "6"},
    {"Tray", [](auto& s) { return s.Setup[0].TrayFile; }, "None", "Rack60"},
    {"Sensor", [](auto& s) { return b(s.Setup[0].Sensor); }, "1", "0"},
    {"HeatMax", [](auto& s) { return n(s.Setup[0].MaxHeat); }, "4", "9"},
    {"OverRangeCountMax", [](auto& s) { return n(s.Driver[0].OverRangeCountMax); }, "4", "7"},
    {"RacksInUse", [](auto& s) { return b(s.Setup[0].RacksInUse); }, "0", "1"},
    {"Racks", [](auto& s) { return s.Setup[0].Racks; }, "", "6,21,24,40,6"},
    {"UseDilutor", [](auto& s) { return b(s.Setup[0].UseDilutor); }, "0", "1"},
    {"PrimingPos", [](auto& s) { return s.Setup[0].PrimingPos; }, "10", "3"},
    {"DilutorRack", [](auto& s) { return s.Setup[0].DilutorRack; }, "4", "2"},
    {"DilutorTray", [](auto& s) { return s.Setup[0].DilutorTray; }, "60", "90"},
    {"SyringeSize", [](auto& s) { return s.Setup[0].SyringeSize; }, "10 ml", "25 ml"},
    {"SyringeSpeedA", [](auto& s) { return s.Setup[0].SyringeSpeedA; }, "50", "70"},
    {"SyringeSpeedD", [](auto& s) { return s.Setup[0].SyringeSpeedD; }, "50", "80"},
    {"DiluentRack", [](auto& s) { return s.Setup[0].DiluentRack; }, "4", "1"},
    {"SampleVolume", [](auto& s) { return n(s.Setup[0].SampleVolume); }, "1", "2.5"},
    {"DiluentVolume", [](auto& s) { return n(s.Setup[0].DiluentVolume); }, "10", "30"},
    {"DilutorModel", [](auto& s) { return s.Setup[0].DilutorModel; }, "A400D170", "A400D170"},
    {"Delay", [](auto& s) { return n(s.Setup[0].dilDelay); }, "20", "12"},
    {"ExtraVol", [](auto& s) { return n(s.Setup[0].extraVol); }, "4", "3"},
    {"WashPumpInUse", [](auto& s) { return b(s.Setup[0].WashPumpInUse); }, "0", "1"},
    {"TurnASpumpOff", [](auto& s) { return b(s.Setup[0].TurnASpumpOff); }, "0", "1"},
    {"ViewPumpCtrl", [](auto& s) { return b(s.Driver[0].ViewPumpCtrl); }, "0", "1"},
    {"PulsedFrequency", [](auto& s) { return n(s.Driver[0].PulsedFrequency); }, "55", "60"},
    {"DutyCycle", [](auto& s) { return n(s.Driver[0].DutyCycle); }, "4", "6"},
    {"Modulation", [](auto& s) { return b(s.Driver[0].AllowModulation); }, "1", "0"},
    {"DilutorPort", [](auto& s) { return n(s.Setup[0].AuxPort); }, "0", "8"},
    {"ProbeSpeed (not read)", [](auto& s) { return n(s.Setup[0].ProbeSpeed); }, "0", "0"},
    {"LeftAxiMaxOption", [](auto& s) { return n(s.Setup[0].LeftAxiMaxOption); }, "1", "2"},
    {"LeftAxiMaxValue", [](auto& s) { return n(s.Setup[0].LeftAxiMaxValue); }, "2100", "3000"},
    {"Method1", [](auto& s) { return s.CurrentMthFile[0]; }, "", "/m/a.mef"},
    {"Method2", [](auto& s) { return s.CurrentMthFile[1]; }, "", "/m/b.mef"},
    {"WorkingDir", [](auto& s) { return s.WorkingDir[0]; }, "/data/Results", "/w1"},
    {"WorkingDir2", [](auto& s) { return s.WorkingDir[1]; }, "/data/Results", "/w2"},
    {"DefaultPrintFile1", [](auto& s) { return s.DefaultPrintFile[0]; }, "Default", "As Viewed"},
    {"DefaultPrintFile2", [](auto& s) { return s.DefaultPrintFile[1]; }, "Default", "Mine"},
    {"AutoOn Active", [](auto& s) { return b(s.AutoOnActive); }, "0", "1"},
    {"AutoOn Time", [](auto& s) { return s.AutoOnTime.toString("HH:mm:ss"); }, "09:15:00", "07:30:00"},
    {"Monday", [](auto& s) { return b(s.AutoOnDays[0]); }, "0", "1"},
    {"Tuesday", [](auto& s) { return b(s.AutoOnDays[1]); }, "0", "0"},
    {"Sunday", [](auto& s) { return b(s.AutoOnDays[6]); }, "0", "1"},
    {"Language", [](auto& s) { return s.Language; }, "English", "German"},
    {"QualityCheck", [](auto& s) { return s.GridQualityCheck; }, "", "10,20"},
    {"Calibration", [](auto& s) { return s.GridCalibration; }, "", "30,40"},
    {"Editor", [](auto& s) { return s.GridEditor; }, "", "50,60"},
    {"SignalGraph1Colour", [](auto& s) { return ColorToString(s.SignalGraphColour[0]); }, "clAqua", "clRed"},
    {"SignalGraph2Colour", [](auto& s) { return ColorToString(s.SignalGraphColour[1]); }, "$00FF8080", "$00123456"},
    {"CalGraphColour", [](auto& s) { return ColorToString(s.CalGraphColour); }, "clWhite", "clBtnFace"},
    {"Export FilePath", [](auto& s) { return s.ExportPath; }, "/data/", "/exports"},
    {"Export Delimiter", [](auto& s) { return n(s.ExportDelimiter); }, "2", "1"},
};

} // namespace

// Both files are loaded once and each row is checked against both. The row's name is added to the
// message, as the loop would otherwise not tell which key failed.
TEST_F(SettingsTest, EveryKeyReadsItsDefaultWhenMissingAndItsValueWhenPresent) {
    const TavorineSettings empty = load("");
    const TavorineSettings full = load(fullFile);
    for (const FieldCase& c : fieldCases) {
        EXPECT_EQ(c.get(empty), c.missing ? QString::fromUtf8(c.missing) : QDir::homePath() + "/") << c.name;
        EXPECT_EQ(c.get(full), QString::fromUtf8(c.filled)) << c.name;
    }
}

// An export folder of a Windows drive cannot be written here: the data folder's.
TEST_F(SettingsTest, ExportFolderOfADriveIsTheDataFolder) {
    EXPECT_EQ(load("[Export]\r\nFilePath=C:\\\r\n").ExportPath, "/data/");
    EXPECT_EQ(load("[Export]\r\nFilePath=d:\\Exports\\\r\n").ExportPath, "/data/");
    // A path without a drive letter is taken as written. Its closing slash stays, and none is
    // added where it is missing, as the "/exports" row of the table above shows.
    EXPECT_EQ(load("[Export]\r\nFilePath=/data/Exports/\r\n").ExportPath, "/data/Exports/");
}

// Names are tried in capitals as well as in small letters, for sections with and without blanks.
TEST_F(SettingsTest, SectionAndKeyNamesHaveNoCase) {
    const TavorineSettings s =
        load("[SETUP1]\r\nINSTRUMENT=2\r\nsamplerport=9\r\n[recent file list]\r\nmethod1=x.mef\r\n"
             "[colours]\r\ncalgraphcolour=clNavy\r\n");
    EXPECT_EQ(s.Setup[0].InstType, 2);
    EXPECT_EQ(s.Setup[0].SampPort, 9);
    EXPECT_EQ(s.CurrentMthFile[0], "x.mef");
    EXPECT_EQ(s.CalGraphColour, clNavy);
}

// Three rules build on each other. The sampler decides whether there is a depth and whether a
// dilutor is possible: types 0, 1 and 3 give depth 0 even with Zposition=100, CETAC defaults to
// 140 and the types from 5 to 7 to 160. A port is kept just when the dilutor is in use and its
// model is A400D170, so Aim1310 with DilutorPort=7 ends with port 0.
TEST_F(SettingsTest, SlotRulesOfSamplerZpositionDilutorAndPort) {
    struct Case {
        const char* section;
        int sampType, zposition, auxPort;
        bool useDilutor;
    };
    const Case cases[] = {
        // Sampler names: CETAC in any case; others exactly.
        {"Sampler=cetac\r\nZposition=100", 4, 100, 0, false},
        {"Sampler=46.110\r\nZposition=100\r\nUseDilutor=1", 1, 0, 0, false},  // no depth, no dilutor
        {"Sampler=46.330\r\nZposition=100", 3, 0, 0, false},
        {"Sampler=None\r\nZposition=100", 0, 0, 0, false},
        {"Sampler=46.450", 6, 160, 0, false},
        {"Sampler=46.460\r\nUseDilutor=1", 7, 160, 3, true},                 // A400D170 default: port 3
        {"Sampler=46.440\r\nUseDilutor=1\r\nDilutorModel=Aim1310\r\nDilutorPort=7", 5, 160, 0, true},
        {"Sampler=CETAC\r\nUseDilutor=0\r\nDilutorPort=7", 4, 140, 0, false},
        {"Sampler=CETAC\r\nUseDilutor=5\r\nDilutorPort=7", 4, 140, 7, true},  // any non-zero is True
        {"Sampler=Other", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The second slot is used, whose section holds nothing but the lines of the case, so
        // whatever the case leaves out takes its default.
        const TavorineSettings s = load(QByteArray("[Setup2]\r\n") + c.section + "\r\n");
        EXPECT_EQ(s.Setup[1].SampType, c.sampType) << c.section;
        EXPECT_EQ(s.Setup[1].Zposition, c.zposition) << c.section;
        EXPECT_EQ(s.Setup[1].AuxPort, c.auxPort) << c.section;
        EXPECT_EQ(s.Setup[1].UseDilutor, c.useDilutor) << c.section;
        // Number counts from one while the array counts from zero.
        EXPECT_EQ(s.Setup[1].Number, 2);
    }
}

// A value that cannot be parsed counts as missing, not as zero: the empty HeatMax gives 4. "1,5"
// is refused because the fixture sets the decimal separator to a point, so the volume stays 1 and
// does not become 1.5 or 15. The AutoOn time falls back to the time passed to load.
TEST_F(SettingsTest, UnparseableValuesKeepDefaults) {
    const TavorineSettings s = load(
        "[Setup1]\r\nInstrumentPort=abc\r\nHeatMax=\r\nSampleVolume=1,5\r\nSensor=yes\r\n"
        "[AutoOn]\r\nTime=half past\r\n[Colours]\r\nSignalGraph1Colour=bright\r\n[Export]\r\nDelimiter=tab\r\n");
    EXPECT_EQ(s.Setup[0].InstPort, 1);
    EXPECT_EQ(s.Setup[0].MaxHeat, 4);
    EXPECT_FLOAT_EQ(s.Setup[0].SampleVolume, 1.0f);
    EXPECT_TRUE(s.Setup[0].Sensor);
    EXPECT_EQ(s.AutoOnTime, QTime(9, 15));
    EXPECT_EQ(s.SignalGraphColour[0], clAqua);
    EXPECT_EQ(s.ExportDelimiter, 2);
}

// Loading clamps the value to 1 through 5, so "-3" becomes 1 and "9" becomes 5, while a value
// inside the range such as "5" is kept.
TEST_F(SettingsTest, FlushVolumeIsTakenIntoTheSetUpRange) {
    const struct { const char* text; int extraVol; } cases[] = {{"0", 1}, {"-3", 1}, {"1", 1}, {"5", 5}, {"9", 5}};
    for (const auto& c : cases) {
        const TavorineSettings s = load(QByteArray("[Setup1]\r\nExtraVol=") + c.text + "\r\n");
        EXPECT_EQ(s.Setup[0].extraVol, c.extraVol) << c.text;
    }
}

// Texts may be names in any case, decimal numbers or hexadecimal ones with "$". Writing prefers a
// name where the value has one: "$00FFFF00" comes back as "clAqua" and 16777215, which is
// 0xFFFFFF, as "clWhite". Other values are written as eight capital hex digits.
TEST_F(SettingsTest, ColourTexts) {
    struct Case { const char* text; bool ok; TColor value; const char* written; };
    const Case cases[] = {
        {"$00FF8080", true, 0x00FF8080, "$00FF8080"}, {"clAqua", true, clAqua, "clAqua"},
        {"CLAQUA", true, clAqua, "clAqua"},           {"$00FFFF00", true, clAqua, "clAqua"},
        {"16777215", true, clWhite, "clWhite"},       {"clBtnFace", true, 0xFF00000F, "clBtnFace"},
        {"$00abcdef", true, 0x00ABCDEF, "$00ABCDEF"}, {"clMoneyGreen", true, 0xC0DCC0, "clMoneyGreen"},
        {"bright", false, 0, nullptr},                {"", false, 0, nullptr},
        {"$GG", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The start value equals none of the expected colours, so a parse that reports success
        // without storing a result is caught.
        TColor v = 0x12345678;
        EXPECT_EQ(TryStringToColor(c.text, v), c.ok) << c.text;
        // Refused rows carry no value and a null written text, so there is nothing further to
        // compare.
        if (!c.ok)
            continue;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(ColorToString(v), c.written) << c.text;
    }
    // A TColor holds blue, green and red from high to low byte, the reverse of the usual RGB
    // order: in 0x00FF8080 blue is FF and the other two are 80. Swapping the ends would turn this
    // blue into a red.
    EXPECT_EQ(ColorToQColor(0x00FF8080), QColor(0x80, 0x80, 0xFF));
    EXPECT_EQ(QColorToColor(QColor(0x80, 0x80, 0xFF)), 0x00FF8080u);
}

// The text is width, visible, index. Fields missing at the end leave their outputs alone, but an
// empty field between commas refuses the whole text. The flag is cut to a byte before it is
// tested: 256 leaves 0 and hides the column, 257 leaves 1 and shows it.
TEST_F(SettingsTest, ColumnStates) {
    struct Case { const char* text; bool ok; int width; bool visible; int index; };
    // Outputs start as 74, visible, 5.
    const Case cases[] = {
        {"120,1,3", true, 120, true, 3},   {"120", true, 120, true, 5},
        {"120,0", true, 120, false, 5},    {"120,0,7", true, 120, false, 7},
        {" 80 , 1 , 2 ", true, 80, true, 2}, {"120,256,1", true, 120, false, 1}, // low byte only
        {"120,257", true, 120, true, 5},   {"$10,1,2", true, 16, true, 2},
        {"abc,1,3", false, 74, true, 5},   {"120,x", false, 74, true, 5},
        {"120,1,z", false, 74, true, 5},   {"120,,3", false, 74, true, 5},
        {",1,3", false, 74, true, 5},
    };
    for (const Case& c : cases) {
        // Set anew for each row, because refused texts must leave all three as they were.
        // "120,1,z" has a good width, yet 74 has to remain, so nothing may be stored before the
        // last field is parsed.
        int w = 74, x = 5;
        bool v = true;
        EXPECT_EQ(ParseColumnState(c.text, w, v, x), c.ok) << c.text;
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(v, c.visible) << c.text;
        EXPECT_EQ(x, c.index) << c.text;
    }
}

// Entries are built first, with width 74, visible, and an index one above the column's own number,
// and each Column line then changes just the fields it gives. "Column1=90" sets the width and
// keeps index 2.
TEST_F(SettingsTest, ColumnStatesLoadOverTheBuiltEntries) {
    const TavorineSettings s = load("[ResGrid 1 Properties]\r\nColumn0=120,0,3\r\nColumn1=90\r\nColumn2=bad\r\n"
                                    "Column23=10,1,24\r\n[ResGrid 2 Properties]\r\nColumn5=33,0\r\n");
    // The sizes are asserted, not merely expected, because the lines below index into both lists
    // up to column 23.
    ASSERT_EQ(s.ResGridStatus.size(), 2);
    ASSERT_EQ(s.ResGridStatus[0].size(), 24);
    const TGridStatus& c0 = s.ResGridStatus[0][0];
    EXPECT_EQ(c0.ColWidth, 120);
    EXPECT_FALSE(c0.Visible);
    EXPECT_EQ(c0.ColIndex, 3);
    EXPECT_EQ(s.ResGridStatus[0][1].ColWidth, 90);
    EXPECT_TRUE(s.ResGridStatus[0][1].Visible);
    EXPECT_EQ(s.ResGridStatus[0][1].ColIndex, 2);
    EXPECT_EQ(s.ResGridStatus[0][2].ColWidth, 74); // refused: as built
    EXPECT_EQ(s.ResGridStatus[0][23].ColIndex, 24);
    EXPECT_EQ(s.ResGridStatus[1][5].ColWidth, 33);
    EXPECT_FALSE(s.ResGridStatus[1][5].Visible);
    // The neighbour of the hidden column checks that the line for Column5 touched no other entry.
    EXPECT_TRUE(s.ResGridStatus[1][4].Visible);
}

// Widths are matched by position. Unlike a column state, one bad item costs only its own place:
// "10,x,30,40,50" keeps the 2 in second place, still takes 30 and 40, and drops the fifth because
// there are four columns. The list neither grows nor shrinks.
TEST_F(SettingsTest, GridColumnWidthLists) {
    struct Case { const char* list; QList<int> expected; };
    const Case cases[] = {
        {"", {1, 2, 3, 4}},                  {"10,20", {10, 20, 3, 4}},
        {"10,x,30,40,50", {10, 2, 30, 40}},  {"10,,30", {10, 2, 30, 4}},
        {" 7 , 8 ,9,10", {7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        QList<int> widths{1, 2, 3, 4};
        SetGridColWidths(widths, c.list);
        EXPECT_EQ(widths, c.expected) << c.list;
    }
    EXPECT_EQ(GetGridColWidths({64, 0, 120}), "64,0,120");
    EXPECT_EQ(GetGridColWidths({}), "");
}

// Loads a deliberately untidy file, saves over the same IniFile and checks that foreign lines
// survive byte for byte. Rewriting the file from the parsed values alone would lose the comment,
// the odd blanks and the second PulsedFrequency line.
TEST_F(SettingsTest, SavingWritesItsKeysAndLeavesEveryOtherLine) {
    // Comments, odd spacing, a repeated key, a repeated section and blanks in names.
    const QByteArray original =
        "; Tavorine settings\r\n"
        "[Setup1]\r\n"
        "  Instrument = 2 \r\n"
        "ProbeSpeed=3\r\n"
        "Sensor=0\r\n"
        "PulsedFrequency=40\r\n"
        "PulsedFrequency=41\r\n"
        "\r\n"
        "[Auto On Extra]\r\n"
        "Some Key = some value\r\n"
        "[Setup1]\r\n"
        "HeatMax=8\r\n"
        "[Recent File List]\r\n"
        "Method1=/m/a.mef\r\n";
    IniFile ini(QStringLiteral("/nonexistent/Tavorine.ini"));
    ini.setContent(original);
    TavorineSettings s(QStringLiteral("/data"));
    s.LoadSettings(ini, QTime(9, 15));
    EXPECT_EQ(s.Setup[0].InstType, 2);
    EXPECT_EQ(s.Driver[0].PulsedFrequency, 40); // the first of a repeated key
    EXPECT_EQ(s.Setup[0].MaxHeat, 4);           // the repeated section is not read
    s.SaveSettings(ini);

    const QByteArray saved = ini.content();
    // Method1 belongs here although saving writes that key: the value is the one that was loaded,
    // so the line comes out the same.
    const QList<QByteArray> untouched = {"; Tavorine settings\r\n", "  Instrument = 2 \r\n", "ProbeSpeed=3\r\n",
                                         "Sensor=0\r\n", "PulsedFrequency=41\r\n", "[Auto On Extra]\r\n",
                                         "Some Key = some value\r\n", "HeatMax=8\r\n", "Method1=/m/a.mef\r\n"};
    for (const QByteArray& line : untouched)
        EXPECT_TRUE(saved.contains(line)) << line.toStdString();

    // The saved bytes are parsed afresh, so the checks below see what a later start would read and
    // not the state left in the first object.
    IniFile again(QStringLiteral("/nonexistent/Tavorine.ini"));
    again.setContent(saved);
    // Keys the main window never writes are not added.
    for (const char* key : {"Sensor", "HeatMax", "OverRangeCountMax", "ViewPumpCtrl", "Modulation", "ProbeSpeed"})
        EXPECT_FALSE(again.ValueExists("Setup2", key)) << key;
    // Only the first of the two repeated lines is read and written, so 40 is the answer here while
    // the line with 41 is still in the file.
    EXPECT_EQ(again.ReadString("Setup1", "PulsedFrequency", ""), "40");
    EXPECT_EQ(again.ReadString("Setup2", "PulsedFrequency", ""), "55");
    EXPECT_EQ(again.ReadString("Languages", "Default", ""), "English");
    EXPECT_EQ(again.ReadString("ResGrid 2 Properties", "Column23", ""), "74,1,24");
    EXPECT_EQ(again.ReadString("AutoOn", "Time", ""), "09:15:00");
    EXPECT_EQ(again.ReadString("Colours", "SignalGraph2Colour", ""), "$00FF8080");

    // Loading and saving again changes nothing.
    TavorineSettings s2(QStringLiteral("/data"));
    // The time differs from the first load on purpose. The first save stored 09:15:00, and that
    // must win over 10:00, or the content compared below would change.
    s2.LoadSettings(again, QTime(10, 0));
    s2.SaveSettings(again);
    EXPECT_EQ(again.content(), saved);
}

// A full cycle through a real file: load, change, save, load into a new object, save again, with
// the second save giving the same bytes. The changed fields are in the second slot or the second
// grid, so mixing up the two slots would show.
TEST_F(SettingsTest, EveryWrittenKeyComesBackUnchanged) {
    TavorineSettings s = load(fullFile);
    s.MethodID = {3, 4};
    s.ResultsFile = {"/r/1.rsf", "/r/2.rsf"};
    s.SequenceFile = {"/s/1.sqf", "/s/2.sqf"};
    // The text "x" is not part of what is saved: the line becomes Column7=33,0,9, holding width,
    // flag and index.
    s.ResGridStatus[1][7] = TGridStatus{"x", 33, false, 9};
    s.Driver[1].PulsedFrequency = 70;
    s.Setup[1].LeftAxiMaxValue = 1234;
    TempDir dir;
    // The file the settings came from stays underneath: the set-up dialog's keys remain.
    dir.write("Tavorine.ini", fullFile);
    ASSERT_TRUE(s.SaveSettingsFile(dir.path()));
    const QByteArray onDisk = dir.read("Tavorine.ini");
    EXPECT_TRUE(onDisk.contains("MethodID1=3\r\n"));
    EXPECT_TRUE(onDisk.contains("Results2=/r/2.rsf\r\n"));
    EXPECT_TRUE(onDisk.contains("Column7=33,0,9\r\n"));

    TavorineSettings back(dir.path());
    // The folder and the time differ from those of the first load, so a default slipping in would
    // stand out, for example 01:02:03 in place of 07:30:00.
    back.LoadSettingsFile(dir.path(), QTime(1, 2, 3));
    // Compared with s rather than with the table, so the getters serve for both sides. HeatMax,
    // which saving does not write, still has to be 9 here and not the default 4.
    for (const FieldCase& c : fieldCases)
        EXPECT_EQ(c.get(back), c.get(s)) << c.name;
    EXPECT_EQ(back.Driver[1].PulsedFrequency, 70);
    EXPECT_EQ(back.Setup[1].LeftAxiMaxValue, 1234);
    EXPECT_EQ(back.ResGridStatus[1][7].ColWidth, 33);
    EXPECT_FALSE(back.ResGridStatus[1][7].Visible);
    // Written but never read: the window fills them from its state before saving.
    back.MethodID = s.MethodID;
    back.ResultsFile = s.ResultsFile;
    back.SequenceFile = s.SequenceFile;
    ASSERT_TRUE(back.SaveSettingsFile(dir.path()));
    EXPECT_EQ(dir.read("Tavorine.ini"), onDisk);
}

// Loading from an empty folder gives the defaults and no error. The first save creates the file,
// and an empty value is still written as "Method1=" with nothing after it.
TEST_F(SettingsTest, MissingFileReadsDefaultsAndIsCreatedByTheFirstWrite) {
    TempDir dir;
    TavorineSettings s(dir.path());
    s.LoadSettingsFile(dir.path(), QTime(8, 0));
    EXPECT_EQ(s.Setup[1].InstType, -1);
    EXPECT_EQ(s.WorkingDir[0], dir.path() + "/Results");
    ASSERT_TRUE(s.SaveSettingsFile(dir.path()));
    EXPECT_TRUE(dir.read("Tavorine.ini").startsWith("[Recent File List]\r\nMethod1=\r\n"));
}

// The input mixes CRLF with a bare LF, has an empty line and a repeat in other case, and stores µ
// as the single byte B5, not as the two bytes of UTF-8. Saving writes CRLF throughout and the same
// single byte.
TEST(SampleNamesTest, SortedWithoutCaseNoRepeatsAndSaved) {
    TempDir dir;
    dir.write("Names.lst", QByteArray("zinc\r\nAlpha\r\n\r\nbeta\nALPHA\r\nm\xB5g water\r\n"));
    SampleNamesList names;
    ASSERT_TRUE(names.LoadFromFile(dir.file("Names.lst")));
    EXPECT_EQ(names.Items(), QStringList({"Alpha", "beta", QString::fromUtf8("mµg water"), "zinc"}));
    // Add returns the place where the name sorts: after Alpha and beta that is 2. A repeat in
    // other case returns the place of the name already there, and an empty name is refused with
    // -1.
    EXPECT_EQ(names.Add("Gamma"), 2);
    EXPECT_EQ(names.Add("GAMMA"), 2);
    EXPECT_EQ(names.Add(""), -1);
    EXPECT_EQ(names.IndexOf("ZINC"), 4);
    EXPECT_EQ(names.IndexOf("delta"), -1);
    ASSERT_TRUE(names.SaveToFile(dir.file("Names.lst")));
    EXPECT_EQ(dir.read("Names.lst"), QByteArray("Alpha\r\nbeta\r\nGamma\r\nm\xB5g water\r\nzinc\r\n"));

    // A file that is not there makes loading fail but does not block saving afterwards. An empty
    // list gives an empty file, without even a line break.
    SampleNamesList missing;
    EXPECT_FALSE(missing.LoadFromFile(dir.file("Nothing.lst")));
    EXPECT_TRUE(missing.IsEmpty());
    ASSERT_TRUE(missing.SaveToFile(dir.file("Empty.lst")));
    EXPECT_EQ(dir.read("Empty.lst"), QByteArray());
}

// A long list loads at once (it was sorted in name by name, which took hours for
// one near its size limit), in the order and without the repeats of Add().
TEST(SampleNamesTest, ALongListLoadsQuicklyAsAddWouldBuildIt) {
    TempDir dir;
    QByteArray bytes;
    QStringList sample;
    quint32 x = 12345;
    while (bytes.size() < (8 << 20)) {
        // A fixed start value gives the same names on every run, and unsigned arithmetic wraps
        // without undefined behaviour. A line takes at most 16 bytes, so 8 MiB hold at least
        // 524288 lines for 400000 possible numbers, which makes repeats certain. Bit 20 picks the
        // case of the last letter.
        x = x * 1103515245u + 12345u;
        const QByteArray name = "Sample " + QByteArray::number(x % 400000u) + ((x >> 20) & 1 ? "a" : "A");
        bytes += name + "\r\n";
        // The sample has to be the first lines of the file. The first spelling of a name wins, so
        // with lines from the middle an earlier "A" could beat the "a" kept from the sample.
        if (sample.size() < 2000)
            sample << QString::fromLatin1(name);
    }
    dir.write("Names.lst", bytes);
    QElapsedTimer t;
    t.start();
    SampleNamesList names;
    ASSERT_TRUE(names.LoadFromFile(dir.file("Names.lst")));
    // A generous limit, meant to tell a bulk sort from inserting one by one and not to measure the
    // machine.
    EXPECT_LT(t.elapsed(), 60000);
    // The first of names equal but for case stays, sorted without case.
    for (qsizetype i = 1; i < names.Items().size(); ++i)
        ASSERT_LT(names.Items()[i - 1].compare(names.Items()[i], Qt::CaseInsensitive), 0) << i;
    SampleNamesList added;
    for (const QString& name : sample)
        added.Add(name);
    for (const QString& name : added.Items())
        EXPECT_EQ(names.Items().value(names.IndexOf(name)), name);
}

// A file too large to be a list is refused by name and size, and not replaced by
// the names of this run.
TEST(SampleNamesTest, AListOverItsSizeIsRefusedAndKept) {
    TempDir dir;
    const QString path = dir.file("Names.lst");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing sets the length to 16777217 bytes, one over 16 MiB, without the test having to
        // write them.
        ASSERT_TRUE(f.resize((qint64(16) << 20) + 1));
    }
    SampleNamesList names;
    EXPECT_FALSE(names.LoadFromFile(path));
    EXPECT_TRUE(names.LoadError().contains(path) && names.LoadError().contains("16777217 bytes"))
        << names.LoadError().toStdString();
    // Adding works after the refusal, but the list remembers that its file was not read and will
    // not save, since that would replace the whole file with this one name. Clear ends that state.
    names.Add("Zn standard");
    EXPECT_FALSE(names.SaveToFile(path));
    EXPECT_EQ(QFileInfo(path).size(), (qint64(16) << 20) + 1);
    // Emptied by the user: the next save writes the list.
    names.Clear();
    names.Add("Zn standard");
    EXPECT_TRUE(names.SaveToFile(path));
    EXPECT_EQ(dir.read("Names.lst"), QByteArray("Zn standard\r\n"));
}
