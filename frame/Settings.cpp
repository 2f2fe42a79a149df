/*
 * Moves the program's settings between memory and Tavorine.ini, and keeps the sorted list of
 * sample names. The constructor fills in defaults, and LoadSettings falls back on several of them
 * for missing keys, so it builds on a constructed object. SaveSettings writes a different set of
 * keys from the one that is read: most of the instrument set-up is only read here, while the
 * method IDs and the results and sequence files are only written. The column helpers turn grid
 * layouts into comma lists and back. SampleNamesList works apart from the settings; its searches
 * depend on the order that Add and LoadFromFile keep.
 */
#include "frame/Settings.h"

#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/OwnLocks.h"
#include "platform/OwnFiles.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/Win1252.h"
#include "records/GlobalProcedures.h"
#include "review/export/ResultsExport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

namespace tav {

namespace {

// These section names serve both loading and saving; with one changed, values in existing files
// would no longer be found.
const QString kRecent = QStringLiteral("Recent File List");
const QString kAutoOn = QStringLiteral("AutoOn");
const QString kLanguages = QStringLiteral("Languages");
const QString kGrids = QStringLiteral("Grids Setup");
const QString kColours = QStringLiteral("Colours");
const QString kExport = QStringLiteral("Export");

QTime timeFromDateTime(TDateTime value) {
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(value, h, m, s, ms);
    return QTime(h, m, s, ms);
}

// Milliseconds are dropped: 08:15:30.250 becomes 08:15:30.
TDateTime timeToDateTime(const QTime& t) { return EncodeTime(t.hour(), t.minute(), t.second(), 0); }

// The system's long time format first, then the common short forms.
bool parseTime(const QString& text, QTime& time) {
    const QString patterns[] = {DateFormat().longTimeFormat, QStringLiteral("hh:nn:ss"), QStringLiteral("hh:nn")};
    for (const QString& p : patterns) {
        TDateTime v = 0;
        if (!p.isEmpty() && TryParseDateTime(text.trimmed(), p, v)) {
            // Only the part of the day counts: 45000.75 less its floor 45000 leaves 0.75, which is
            // 18:00. The first pattern that parses decides; later ones are not tried.
            time = timeFromDateTime(v - std::floor(v));
            return time.isValid();
        }
    }
    return false;
}

// A missing key takes the same way as a stored one: def is written as text and parsed back.
TColor readColour(const IniFile& ini, const QString& key, TColor def) {
    TColor c = def;
    // A colour text that is neither a name nor a number keeps the default.
    if (!TryStringToColor(ini.ReadString(kColours, key, ColorToString(def)), c))
        return def;
    return c;
}

} // namespace

// The order is that of AutoOnDays, with Monday at index 0. The texts are keys in the ini file, so
// they must not be translated.
const char* const TavorineSettings::DayKeys[7] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

// Without a program folder the current folder stands in. Slots count from 0 in the arrays, but
// Number is 1 or 2.
TavorineSettings::TavorineSettings(const QString& appDir) {
    for (int i = 0; i < 2; ++i) {
        Setup[size_t(i)].Number = i + 1;
        WorkingDir[size_t(i)] = JoinPath(appDir.isEmpty() ? QDir::currentPath() : appDir, QStringLiteral("\\Results"));
    }
    // A folder ending in its separator: the export appends the proposed file name.
    dataFolder_ = appDir.isEmpty() ? QDir::currentPath() : appDir;
    ExportPath = ExportFolderSetting(QString(), dataFolder_);
    ResGridStatus.resize(2);
    // Each column starts with width 74, visible, and with an index one above its position: column
    // 0 gets 1. A saved column text replaces these on loading.
    for (auto& row : ResGridStatus) {
        row.resize(AttributeCount);
        for (int j = 0; j < AttributeCount; ++j)
            row[j] = TGridStatus{QString(), 74, true, j + 1};
    }
}

// The result is the place in the list counted from 1, or 0 for a text not in it, such as "None".
// loadSetup tests these numbers, so the order of the names must stay. "46.440" is at i = 4 and
// gives 5; only "CETAC" is matched without regard to case.
int SamplerTypeFromText(const QString& text) {
    static const char* const names[] = {"46.110", "46.220", "46.330", "CETAC", "46.440", "46.450", "46.460"};
    for (int i = 0; i < 7; ++i) {
        const QLatin1String name(names[i]);
        if (i == 3 ? text.compare(name, Qt::CaseInsensitive) == 0 : text == name)
            return i + 1;
    }
    return 0;
}

// slot is 0 or 1 and picks the ini section, the TSetup and the driver settings together. Some
// values depend on others read earlier, so the order of the lines matters.
void TavorineSettings::loadSetup(const IniFile& ini, int slot) {
    const QString sec = SectionName(slot);
    TSetup& s = Setup[size_t(slot)];
    SlotDriverSettings& d = Driver[size_t(slot)];

    // The default differs by slot: 0 for the first, -1 for the second.
    s.InstType = ini.ReadInteger(sec, "Instrument", slot == 0 ? 0 : -1);
    s.InstPort = ini.ReadInteger(sec, "InstrumentPort", 1);
    s.SampType = 0;
    s.SampType = SamplerTypeFromText(ini.ReadString(sec, "Sampler", "None"));
    // Zposition is read only for sampler types 4 to 7, with 140 as default for type 4 and 160 for
    // the others. For another sampler the value already in s stays.
    if (s.SampType == 4)
        s.Zposition = ini.ReadInteger(sec, "Zposition", 140);
    else if (s.SampType >= 5 && s.SampType <= 7)
        s.Zposition = ini.ReadInteger(sec, "Zposition", 160);
    s.SampPort = ini.ReadInteger(sec, "SamplerPort", 2);
    s.TrayFile = ini.ReadString(sec, "Tray", "None");
    s.Sensor = ini.ReadBool(sec, "Sensor", true);
    s.MaxHeat = ini.ReadInteger(sec, "HeatMax", 4);
    d.OverRangeCountMax = ini.ReadInteger(sec, "OverRangeCountMax", 4);
    s.RacksInUse = ini.ReadBool(sec, "RacksInUse", false);
    s.Racks = ini.ReadString(sec, "Racks", QString());
    // The flag in the file is not enough: the sampler must also be of type 4 to 7. With "46.220"
    // (type 2) a stored true still ends as false. SampType has to be set before this line.
    s.UseDilutor = ini.ReadBool(sec, "UseDilutor", false) && s.SampType >= 4 && s.SampType <= 7;
    s.PrimingPos = ini.ReadString(sec, "PrimingPos", "10");
    s.DilutorRack = ini.ReadString(sec, "DilutorRack", "4");
    s.DilutorTray = ini.ReadString(sec, "DilutorTray", "60");
    s.SyringeSize = ini.ReadString(sec, "SyringeSize", "10 ml");
    s.SyringeSpeedA = ini.ReadString(sec, "SyringeSpeedA", "50");
    s.SyringeSpeedD = ini.ReadString(sec, "SyringeSpeedD", "50");
    s.DiluentRack = ini.ReadString(sec, "DiluentRack", "4");
    // A stored infinity or NaN would pass through the cast to float, so anything that is not
    // finite becomes 1.0.
    const double volume = ini.ReadFloat(sec, "SampleVolume", 1.0);
    s.SampleVolume = std::isfinite(volume) ? float(volume) : 1.0f;
    s.DiluentVolume = ini.ReadInteger(sec, "DiluentVolume", 10);
    s.DilutorModel = ini.ReadString(sec, "DilutorModel", "A400D170");
    s.dilDelay = ini.ReadInteger(sec, "Delay", 20);
    // The set-up offers 1 to 5 ml; a flush of 0 would fail each dilution with the sample already in the pot.
    s.extraVol = std::clamp(ini.ReadInteger(sec, "ExtraVol", 4), 1, 5);
    s.WashPumpInUse = ini.ReadBool(sec, "WashPumpInUse", false);
    s.TurnASpumpOff = ini.ReadBool(sec, "TurnASpumpOff", false);
    d.ViewPumpCtrl = ini.ReadBool(sec, "ViewPumpCtrl", false);
    d.PulsedFrequency = ini.ReadInteger(sec, "PulsedFrequency", 55);
    d.DutyCycle = ini.ReadInteger(sec, "DutyCycle", 4);
    d.AllowModulation = ini.ReadBool(sec, "Modulation", true);
    // Needs UseDilutor and DilutorModel from above. When the test fails, AuxPort keeps its earlier
    // value.
    if (s.UseDilutor && s.DilutorModel == QLatin1String("A400D170"))
        s.AuxPort = ini.ReadInteger(sec, "DilutorPort", 3);
    s.LeftAxiMaxOption = ini.ReadInteger(sec, "LeftAxiMaxOption", 1);
    s.LeftAxiMaxValue = ini.ReadInteger(sec, "LeftAxiMaxValue", 2100);
}

// Loads both slots and the program-wide values. now is the fallback for the switch-on time. Where
// a member is its own default, a missing key leaves it as it was.
void TavorineSettings::LoadSettings(const IniFile& ini, const QTime& now) {
    loadSetup(ini, 0);
    loadSetup(ini, 1);

    CurrentMthFile[0] = ini.ReadString(kRecent, "Method1", QString());
    CurrentMthFile[1] = ini.ReadString(kRecent, "Method2", QString());

    AutoOnActive = ini.ReadBool(kAutoOn, "Active", false);
    // Set first, so a missing or unreadable time leaves now in place.
    AutoOnTime = now;
    if (ini.ValueExists(kAutoOn, "Time")) {
        QTime t;
        if (parseTime(ini.ReadString(kAutoOn, "Time", QString()), t))
            AutoOnTime = t;
    }
    for (int d = 0; d < 7; ++d)
        AutoOnDays[size_t(d)] = ini.ReadBool(kAutoOn, DayKeys[d], false);

    // The first key has no digit, unlike Method1 and Method2; SaveSettings writes the same two
    // spellings.
    WorkingDir[0] = ini.ReadString(kRecent, "WorkingDir", WorkingDir[0]);
    WorkingDir[1] = ini.ReadString(kRecent, "WorkingDir2", WorkingDir[1]);

    for (int i = 0; i < ResGridStatus.size(); ++i) {
        for (int j = 0; j < ResGridStatus[i].size(); ++j) {
            const QString value = ini.ReadString(ResGridSection(i), QStringLiteral("Column%1").arg(j), QString());
            TGridStatus& st = ResGridStatus[i][j];
            // The locals start from the present state, so a field absent from the text keeps its
            // value when all three are copied back. An empty or unreadable text leaves the column
            // unchanged.
            int width = st.ColWidth, index = st.ColIndex;
            bool visible = st.Visible;
            if (!value.isEmpty() && ParseColumnState(value, width, visible, index)) {
                st.ColWidth = width;
                st.Visible = visible;
                st.ColIndex = index;
            }
        }
    }

    DefaultPrintFile[0] = ini.ReadString(kRecent, "DefaultPrintFile1", "Default");
    DefaultPrintFile[1] = ini.ReadString(kRecent, "DefaultPrintFile2", "Default");

    GridQualityCheck = ini.ReadString(kGrids, "QualityCheck", QString());
    GridCalibration = ini.ReadString(kGrids, "Calibration", QString());
    GridEditor = ini.ReadString(kGrids, "Editor", QString());

    SignalGraphColour[0] = readColour(ini, "SignalGraph1Colour", clAqua);
    SignalGraphColour[1] = readColour(ini, "SignalGraph2Colour", 0x00FF8080);
    CalGraphColour = readColour(ini, "CalGraphColour", clWhite);

    // The stored folder goes through the same ExportFolderSetting as in the constructor, and the
    // path set there is the default for a missing key.
    ExportPath = ExportFolderSetting(ini.ReadString(kExport, "FilePath", ExportPath), dataFolder_);
    ExportDelimiter = ini.ReadInteger(kExport, "Delimiter", ExportDelimiter);

    Language = ini.ReadString(kLanguages, "Default", "English");
}

// Sets only its own keys in ini and writes no file; SaveSettingsFile does that. Each key must
// match the spelling in LoadSettings, or the value is lost at the next start.
void TavorineSettings::SaveSettings(IniFile& ini) const {
    for (int i = 0; i < 2; ++i) {
        // Slot 0 is stored with the digit 1 and slot 1 with 2, so CurrentMthFile[1] goes to
        // "Method2".
        const QString n = QString::number(i + 1);
        ini.WriteString(kRecent, "Method" + n, CurrentMthFile[size_t(i)]);
        ini.WriteInteger(kRecent, "MethodID" + n, MethodID[size_t(i)]);
        ini.WriteString(kRecent, "Results" + n, ResultsFile[size_t(i)]);
        ini.WriteString(kRecent, "Sequence" + n, SequenceFile[size_t(i)]);
    }
    ini.WriteString(kRecent, "WorkingDir", WorkingDir[0]);
    ini.WriteString(kRecent, "WorkingDir2", WorkingDir[1]);
    ini.WriteString(kRecent, "DefaultPrintFile1", DefaultPrintFile[0]);
    ini.WriteString(kRecent, "DefaultPrintFile2", DefaultPrintFile[1]);

    ini.WriteBool(kAutoOn, "Active", AutoOnActive);
    // An invalid QTime returns -1 for its hour, which is no time to encode, so midnight is written
    // instead.
    const QTime t = AutoOnTime.isValid() ? AutoOnTime : QTime(0, 0);
    // Written in the long time format, the first one parseTime tries. If the system's format
    // changes between two runs, its two fixed patterns remain as a fallback.
    ini.WriteString(kAutoOn, "Time", FormatDateTime(DateFormat().longTimeFormat, timeToDateTime(t)));
    for (int d = 0; d < 7; ++d)
        ini.WriteBool(kAutoOn, DayKeys[d], AutoOnDays[size_t(d)]);

    ini.WriteString(kLanguages, "Default", Language);

    for (int i = 0; i < ResGridStatus.size(); ++i)
        for (int j = 0; j < ResGridStatus[i].size(); ++j)
            ini.WriteString(ResGridSection(i), QStringLiteral("Column%1").arg(j), ColumnStateText(ResGridStatus[i][j]));

    ini.WriteString(kGrids, "QualityCheck", GridQualityCheck);
    ini.WriteString(kGrids, "Calibration", GridCalibration);
    ini.WriteString(kGrids, "Editor", GridEditor);

    ini.WriteString(kColours, "SignalGraph1Colour", ColorToString(SignalGraphColour[0]));
    ini.WriteString(kColours, "SignalGraph2Colour", ColorToString(SignalGraphColour[1]));
    ini.WriteString(kColours, "CalGraphColour", ColorToString(CalGraphColour));

    ini.WriteString(kExport, "FilePath", ExportPath);
    ini.WriteInteger(kExport, "Delimiter", ExportDelimiter);

    // Of the instrument set-up only these values are written back; others, such as Sampler or
    // Tray, are not touched here.
    for (int i = 0; i < 2; ++i) {
        const QString sec = SectionName(i);
        ini.WriteInteger(sec, "PulsedFrequency", Driver[size_t(i)].PulsedFrequency);
        ini.WriteInteger(sec, "DutyCycle", Driver[size_t(i)].DutyCycle);
        ini.WriteBool(sec, "TurnASpumpOff", Setup[size_t(i)].TurnASpumpOff);
        ini.WriteInteger(sec, "LeftAxiMaxOption", Setup[size_t(i)].LeftAxiMaxOption);
        ini.WriteInteger(sec, "LeftAxiMaxValue", Setup[size_t(i)].LeftAxiMaxValue);
    }
}

void TavorineSettings::LoadSettingsFile(const QString& appDir, const QTime& now) {
    const IniFile ini(JoinPath(appDir, QStringLiteral("\\Tavorine.ini")));
    LoadSettings(ini, now);
}

// Opens the ini file anew, puts the settings over it and returns what UpdateFile reports.
bool TavorineSettings::SaveSettingsFile(const QString& appDir) const {
    IniFile ini(JoinPath(appDir, QStringLiteral("\\Tavorine.ini")));
    SaveSettings(ini);
    return ini.UpdateFile();
}

// All or nothing: the results are assigned only after the fields found have parsed. "80,0,3" gives
// width 80, hidden, index 3, while "80,x,3" returns false with the three arguments unchanged. A
// second or third field that is not found leaves its argument as it was.
bool ParseColumnState(const QString& value, int& width, bool& visible, int& index) {
    QString s = value, token;
    int w = 0, v = 0, x = 0;
    SplitToken(s, token, QLatin1Char(','));
    if (!TryStrToInt(token, w))
        return false;
    const bool hasVisible = SplitToken(s, token, QLatin1Char(','));
    if (hasVisible && !TryStrToInt(token, v))
        return false;
    const bool hasIndex = hasVisible && SplitToken(s, token, QLatin1Char(','));
    if (hasIndex && !TryStrToInt(token, x))
        return false;
    width = w;
    // Only the low byte counts: 1 and -1 mean visible, 0 and 256 mean hidden.
    if (hasVisible)
        visible = (v & 0xFF) != 0;
    if (hasIndex)
        index = x;
    return true;
}

// Must stay in the form ParseColumnState reads: width 74, visible, index 1 gives "74,1,1".
QString ColumnStateText(const TGridStatus& status) {
    return QStringLiteral("%1,%2,%3").arg(status.ColWidth).arg(status.Visible ? 1 : 0).arg(status.ColIndex);
}

// Widths 64 and 80 give "64,80". No columns give an empty text, which SetGridColWidths ignores.
QString GetGridColWidths(const QList<int>& widths) {
    QStringList parts;
    for (int w : widths)
        parts << QString::number(w);
    return parts.join(QLatin1Char(','));
}

// The number of columns stays as it is: surplus numbers are ignored, and a column without a
// readable number keeps its width. Widths 50, 50, 50 with "80,x" become 80, 50, 50.
void SetGridColWidths(QList<int>& widths, const QString& list) {
    if (list.isEmpty())
        return;
    QString rest = list, token;
    for (int col = 0; col < widths.size(); ++col) {
        SplitToken(rest, token, QLatin1Char(','));
        int w = 0;
        if (TryStrToInt(token, w))
            widths[col] = w;
    }
}

// A binary search, correct only while items_ is sorted by this same comparison without regard to
// case. Returns -1 when the name is absent.
int SampleNamesList::IndexOf(const QString& name) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), name, [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    if (it != items_.end() && it->compare(name, Qt::CaseInsensitive) == 0)
        return int(it - items_.begin());
    return -1;
}

// Returns the place of the name, or -1 for an empty one. With "Blank" and "Std 1" in the list,
// "blank" returns 0 and changes nothing, while "QC" goes in at 1. An insertion moves the later
// names up, so indexes kept from before may no longer fit.
int SampleNamesList::Add(const QString& name) {
    if (name.isEmpty())
        return -1;
    const auto it = std::lower_bound(items_.begin(), items_.end(), name, [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Taken before the insertion, which makes the iterator invalid.
    const int at = int(it - items_.begin());
    if (it != items_.end() && it->compare(name, Qt::CaseInsensitive) == 0)
        return at;
    items_.insert(at, name);
    return at;
}

// The old list is emptied first, whatever follows. False with an empty loadError_ means the file
// is missing; false with a text there means it could not be taken, and its path is remembered for
// SaveToFile.
bool SampleNamesList::LoadFromFile(const QString& path) {
    items_.clear();
    loadError_.clear();
    refusedPath_.clear();
    bool missing = false;
    QByteArray bytes = ReadOwnFileWhole(path, kMaxNamesBytes, QStringLiteral("list of sample names"), &missing, &loadError_);
    if (missing)
        return false;
    if (!loadError_.isEmpty()) {
        refusedPath_ = path;
        return false;
    }
    // All line ends come down to "\n": "A\r\nB\rC" yields the three names A, B and C.
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    // Sorted once, not name by name: a long list loads in a moment. Of names equal
    // but for case the first one stays, as Add() keeps it.
    QStringList names;
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.isEmpty())
            names << fromWin1252(line);
    // The comparison must be the one IndexOf and Add use. Being stable, the sort leaves "qc"
    // before "QC" if the file had them so, and the loop below keeps "qc". Equal names are now
    // neighbours, so looking at the last one taken is enough.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& name : names)
        if (items_.isEmpty() || items_.constLast().compare(name, Qt::CaseInsensitive) != 0)
            items_ << name;
    return true;
}

// A file that LoadFromFile refused is not written over: the list was emptied then, and saving
// would replace names that were never read. The block lasts until the next load and holds only for
// the same path text.
bool SampleNamesList::SaveToFile(const QString& path) const {
    if (!refusedPath_.isEmpty() && refusedPath_ == path)
        return false;
    OwnSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString& name : items_)
        bytes += toWin1252(name) + "\r\n";
    // A short write is cancelled and not committed. The bytes are Windows-1252 with "\r\n" after
    // each name, the form LoadFromFile reads back.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace tav
