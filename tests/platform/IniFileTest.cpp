/*
 * Checks that IniFile edits settings text in place: it keeps the original lines, answers reads
 * from the first matching section and key regardless of case, and changes just the lines a write
 * or delete concerns. Tests on unused.ini work in memory through setContent, writes and content(),
 * and never call UpdateFile; the ones with a TempDir load in the constructor and save with
 * UpdateFile. A successful save clears isModified. Number reads parse the stored text and fall
 * back to the caller's default.
 */
#include "platform/IniFile.h"
#include "platform/NumText.h"

#include "common/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using tav::IniFile;

namespace {

// Comments, odd spacing, a key before any section, repeated keys and sections,
// blanks in section names, LF and CR LF mixed, no line end at the very end.
const QByteArray kSample =
    "; Tavorine settings\r\n"
    "orphan=1\r\n"
    "\r\n"
    "[Setup1]\r\n"
    "  SamplerType =  3  \r\n"
    "Port=COM1\r\n"
    "Port=COM9\r\n"
    "Racks=R1,R2, R3\r\n"
    "Quoted=\"a b\"\r\n"
    "; comment inside\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ Auto On ]\n"
    "Instrument 1=1\n"
    "\n"
    "[setup1]\r\n"
    "Port=COM5\r\n"
    "Extra=x\r\n"
    "[Units]\r\n"
    "Unit=\xB5g/l";

// A null expected also means that ValueExists must say no, so one table drives both calls.
struct ReadCase {
    const char* section;
    const char* key;
    const char* expected; // nullptr: the default comes back
};

} // namespace

TEST(IniFile, UntouchedFileIsWrittenBackByteForByte) {
    TempDir dir;
    dir.write("Tavorine.ini", kSample);
    IniFile ini(dir.file("Tavorine.ini"));
    EXPECT_EQ(ini.content(), kSample);
    // Writing an unchanged value changes nothing either.
    ini.WriteString("SETUP1", "samplertype", "3");
    // The new value is compared with the trimmed old one, 3 against a 3 padded with blanks, so the
    // line keeps its blanks and counts as unchanged.
    EXPECT_FALSE(ini.isModified());
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(dir.read("Tavorine.ini"), kSample);
}

TEST(IniFile, ReadsAsTheWindowsProfileFunctions) {
    IniFile ini("unused.ini");
    ini.setContent(kSample);
    const ReadCase cases[] = {
        {"Setup1", "SamplerType", "3"},          // blanks around key and value dropped
        {"SETUP1", "samplertype", "3"},          // names without regard to case
        {"Setup1", "Port", "COM1"},              // repeated key: the first one
        {"Setup1", "Extra", nullptr},            // repeated section: only the first is read
        {"Setup1", "Racks", "R1,R2, R3"},        // no list splitting
        {"Setup1", "Quoted", "\"a b\""},         // no quote stripping
        {"Setup1", "NoEquals", nullptr},
        {"Setup1", "; comment inside", nullptr},
        {"Auto On", "Instrument 1", "1"},        // blanks inside names
        {"auto on", "INSTRUMENT 1", "1"},
        {"", "orphan", nullptr},                 // before any section: nobody's
        {"Missing", "Port", nullptr},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The default is a text absent from the sample, so a fallback cannot pass for a stored
        // value.
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected ? QString(c.expected) : QString("<def>"));
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != nullptr);
    }
    // The sample holds the micro sign as the single byte B5, which is not valid UTF-8 by itself,
    // so reading must decode it from a one-byte code page.
    EXPECT_EQ(ini.ReadString("Units", "Unit", ""), QString::fromUtf8("µg/l"));
    // Port appears once although two lines carry it, and Extra is absent because it stands in the
    // second setup1 section.
    EXPECT_EQ(ini.ReadSection("setup1"), QStringList({"SamplerType", "Port", "Racks", "Quoted"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Setup1", "Auto On", "Units"}));
    EXPECT_EQ(ini.ReadSectionValues("Auto On"), QStringList({"Instrument 1=1"}));
    EXPECT_TRUE(ini.SectionExists("AUTO ON"));
    EXPECT_FALSE(ini.SectionExists("Auto"));
}

TEST(IniFile, WritesChangeOnlyTheirOwnLines) {
    IniFile ini("unused.ini");
    ini.setContent(kSample);
    ini.WriteString("setup1", "PORT", "COM2");          // first of the repeated keys, spacing kept
    // The text from the value to the line end is replaced: the blanks before the 3 stay and the
    // two after it go.
    ini.WriteInteger("Setup1", "samplertype", 4);
    ini.WriteString("Setup1", "NewKey", "v");            // before the blank line ending the section
    // Inserted after the last key, before the blank line, and with CR LF although its neighbours
    // end in LF.
    ini.WriteString("Auto On", "Instrument 2", "0");
    // The unfinished last line first gets a CR LF, or the new key would run on from the Unit
    // value.
    ini.WriteString("Units", "Unit2", QString::fromUtf8("mg/l"));   // after a last line without end
    ini.WriteString("Export", "Delimiter", ";");         // new section at the end
    EXPECT_TRUE(ini.isModified());
    const QByteArray expected =
        "; Tavorine settings\r\n"
        "orphan=1\r\n"
        "\r\n"
        "[Setup1]\r\n"
        "  SamplerType =  4\r\n"
        "Port=COM2\r\n"
        "Port=COM9\r\n"
        "Racks=R1,R2, R3\r\n"
        "Quoted=\"a b\"\r\n"
        "; comment inside\r\n"
        "NoEquals\r\n"
        "NewKey=v\r\n"
        "\r\n"
        "[ Auto On ]\n"
        "Instrument 1=1\n"
        "Instrument 2=0\r\n"
        "\n"
        "[setup1]\r\n"
        "Port=COM5\r\n"
        "Extra=x\r\n"
        "[Units]\r\n"
        "Unit=\xB5g/l\r\n"
        "Unit2=mg/l\r\n"
        "\r\n"
        "[Export]\r\n"
        "Delimiter=;\r\n";
    EXPECT_EQ(ini.content(), expected);
}

TEST(IniFile, EraseSectionAndDeleteKeyRemoveEveryRepetition) {
    IniFile ini("unused.ini");
    ini.setContent(kSample);
    // Both Port lines of the section must go; removing just COM1 would bring COM9 into view.
    ini.DeleteKey("SETUP1", "port");
    EXPECT_FALSE(ini.ValueExists("Setup1", "Port"));
    EXPECT_EQ(ini.ReadString("Setup1", "Racks", ""), "R1,R2, R3");
    // With only the first of the two sections removed, reads would find the second setup1 instead.
    ini.EraseSection("setup1");
    EXPECT_FALSE(ini.SectionExists("Setup1"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Auto On", "Units"}));
    // The section goes with its comment and closing blank line, while everything above its heading
    // stays.
    EXPECT_TRUE(ini.content().startsWith("; Tavorine settings\r\norphan=1\r\n\r\n[ Auto On ]\n"));
    ini.DeleteKey("Nowhere", "x"); // no such section: nothing happens
}

TEST(IniFile, IntegersAndBooleansAsTheClassicReaders) {
    // Decimal text must fit a signed 32-bit int, while hex may fill all 32 bits and wraps:
    // $FFFFFFFF is 4294967295 and reads as -1, yet 2147483648 is refused.
    struct Case {
        const char* text;
        int value; // when ok
        bool ok;
    } cases[] = {
        {"12", 12, true},         {"-7", -7, true},          {"+5", 5, true},
        {"$1F", 31, true},        {"$1f", 31, true},         {"0x1f", 31, true},
        {"$FFFFFFFF", -1, true},  {"-$10", -16, true},       {"2147483647", 2147483647, true},
        {"-2147483648", INT_MIN, true},
        {"2147483648", 0, false}, {"$100000000", 0, false},  {"12abc", 0, false},
        {"1.5", 0, false},        {"", 0, false},            {"$", 0, false},
        {"true", 0, false},       {"- 1", 0, false},
    };
    IniFile ini("unused.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ini.WriteString("S", "K", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "K", -99), c.ok ? c.value : -99);
        // ReadBool is ReadInteger <> 0 with the default as 0/1.
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.ok ? c.value != 0 : true);
        // Asking with both defaults shows that unreadable text gives the default rather than a
        // fixed false.
        EXPECT_EQ(ini.ReadBool("S", "K", false), c.ok ? c.value != 0 : false);
    }
    ini.WriteBool("S", "B", true);
    EXPECT_EQ(ini.ReadString("S", "B", ""), "1");
    ini.WriteBool("S", "B", false);
    EXPECT_EQ(ini.ReadString("S", "B", ""), "0");
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 42), 42);
}

TEST(IniFile, FloatsUseTheDecimalSeparator) {
    const QChar saved = tav::DecimalSeparator();
    IniFile ini("unused.ini");
    tav::DecimalSeparator() = ',';
    ini.WriteFloat("S", "F", 1.5);
    EXPECT_EQ(ini.ReadString("S", "F", ""), "1,5");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "F", 0), 1.5);
    ini.WriteString("S", "G", "2.25");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "G", -1), -1); // not a number with ','
    tav::DecimalSeparator() = '.';
    // The same stored 2.25 now reads as a number, since the separator is applied at each read and
    // not when the text is stored.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "G", -1), 2.25);
    ini.WriteFloat("S", "H", 0.1);
    EXPECT_EQ(ini.ReadString("S", "H", ""), "0.1");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Missing", 3.5), 3.5);
    tav::DecimalSeparator() = saved;
}

TEST(IniFile, LineBreaksInWrittenTextsCannotAddKeysOrSections) {
    IniFile ini("unused.ini");
    // CR and LF each become a blank, so a line break in the text leaves two blanks and the value
    // stays on one line.
    ini.WriteString("S", "Name", "x\r\n[Evil]\r\nPort=COM9");
    IniFile again("unused.ini");
    again.setContent(ini.content());
    EXPECT_FALSE(again.SectionExists("Evil"));
    EXPECT_EQ(again.ReadSection("S"), QStringList({"Name"}));
    EXPECT_EQ(again.ReadString("S", "Name", ""), "x  [Evil]  Port=COM9");
}

TEST(IniFile, UpdateFileCreatesReplacesAndFailsWithoutHarm) {
    TempDir dir;
    {
        IniFile ini(dir.file("new.ini")); // missing file reads as empty
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteString("Setup 1", "Port", "COM1");
        ASSERT_TRUE(ini.UpdateFile()) << ini.errorString().toStdString();
        EXPECT_FALSE(ini.isModified());
    }
    // In an empty file the heading comes first, with no blank line before it.
    EXPECT_EQ(dir.read("new.ini"), QByteArray("[Setup 1]\r\nPort=COM1\r\n"));
    IniFile reread(dir.file("new.ini"));
    reread.WriteString("setup 1", "port", "COM2");
    ASSERT_TRUE(reread.UpdateFile());
    EXPECT_EQ(dir.read("new.ini"), QByteArray("[Setup 1]\r\nPort=COM2\r\n"));
    // No stray temporary files beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"new.ini"}));

    IniFile nowhere(dir.file("missing/folder/x.ini"));
    nowhere.WriteString("S", "K", "V");
    // The missing parent folders are not created; the save fails and errorString says why.
    EXPECT_FALSE(nowhere.UpdateFile());
    EXPECT_FALSE(nowhere.errorString().isEmpty());

    // The target is a folder: the rename fails and the folder stays.
    QDir(dir.path()).mkdir("busy.ini");
    IniFile busy(dir.file("busy.ini"));
    busy.WriteString("S", "K", "V");
    EXPECT_FALSE(busy.UpdateFile());
    EXPECT_TRUE(QFileInfo(dir.file("busy.ini")).isDir());
}
