#pragma once
#include "review/GridStatus.h"
#include "frame/VclColor.h"
#include "records/Setup.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>

// The acquisition program's settings in "Tavorine.ini" of the data folder, and
// the sample-name list "Names.lst" beside it. TavorineSettings holds what the
// main window reads once at start-up and writes back on closing; the window
// moves the values to and from its controls and drivers.
namespace tav {

class IniFile;

// Values of a slot that go to the drivers rather than into TSetup.
struct SlotDriverSettings {
    int OverRangeCountMax = 4;    // analyser driver
    bool ViewPumpCtrl = false;    // call the analyser driver's ViewPumpCtrl
    int PulsedFrequency = 55;     // analyser driver; read back for saving
    int DutyCycle = 4;            // analyser driver; read back for saving
    bool AllowModulation = true;  // analyser driver ("Modulation")
};

struct TavorineSettings {
    static constexpr int AttributeCount = 24;

    // Working folders default to appDir + "\Results".
    explicit TavorineSettings(const QString& appDir = QString());

    // "Setup1", "Setup2". Before saving, the window puts the autosampler driver's
    // TurnASpumpOff into Setup[i].TurnASpumpOff and the analyser driver's
    // PulsedFrequency and DutyCycle into Driver[i].
    std::array<TSetup, 2> Setup;
    std::array<SlotDriverSettings, 2> Driver; // "Setup1", "Setup2"

    // "Recent File List"
    std::array<QString, 2> CurrentMthFile;    // "Method1/2": read and written
    std::array<int, 2> MethodID{0, 0};        // "MethodID1/2": written only
    std::array<QString, 2> ResultsFile;       // "Results1/2": written only
    std::array<QString, 2> SequenceFile;      // "Sequence1/2": written only
    std::array<QString, 2> WorkingDir;        // "WorkingDir", "WorkingDir2"
    std::array<QString, 2> DefaultPrintFile{QStringLiteral("Default"), QStringLiteral("Default")};

    // "AutoOn"
    bool AutoOnActive = false;
    QTime AutoOnTime;                         // default: the time of reading
    std::array<bool, 7> AutoOnDays{};         // Monday .. Sunday

    QString Language = QStringLiteral("English"); // "Languages" "Default"

    // "ResGrid n Properties": built by the window from its grid, then loaded over.
    TResGridStatus ResGridStatus;

    // "Grids Setup": column widths joined by ","; Calibration and Editor go to both
    // slots' grids on reading and are taken from slot 1's grids on writing.
    QString GridQualityCheck, GridCalibration, GridEditor;

    // "Colours": chart backgrounds.
    std::array<TColor, 2> SignalGraphColour{clAqua, 0x00FF8080};
    TColor CalGraphColour = clWhite;

    // "Export"
    QString ExportPath;                       // default: the data folder + "/"
    int ExportDelimiter = 2;

    // Reads every key the main window reads; absent or unparseable values keep
    // their defaults. `now` is the default of "AutoOn" "Time".
    void LoadSettings(const IniFile& ini, const QTime& now = QTime::currentTime());
    // Writes every key the main window writes (the file is not saved here).
    void SaveSettings(IniFile& ini) const;

    // Reads and writes "Tavorine.ini" of appDir; false when the file could not be written.
    void LoadSettingsFile(const QString& appDir, const QTime& now = QTime::currentTime());
    bool SaveSettingsFile(const QString& appDir) const;

    static QString SectionName(int slot) { return QStringLiteral("Setup%1").arg(slot + 1); }
    static QString ResGridSection(int slot) { return QStringLiteral("ResGrid %1 Properties").arg(slot + 1); }
    static const char* const DayKeys[7];

private:
    void loadSetup(const IniFile& ini, int slot);
    QString dataFolder_; // where an export goes without a stored folder
};

// "Sampler" text to SampType: "46.110" 1 .. "46.460" 7, "CETAC" (any case) 4, else 0.
int SamplerTypeFromText(const QString& text);

// "width[,visible[,index]]"; false (outputs untouched) when an item is not an
// integer. Missing items leave their outputs; only the low byte of visible counts.
bool ParseColumnState(const QString& value, int& width, bool& visible, int& index);
QString ColumnStateText(const TGridStatus& status);

// Column widths from column 0 on, joined by ",".
QString GetGridColWidths(const QList<int>& widths);
// Takes the list item by item for columns 0 .. widths.size() - 1; an item that is
// not an integer (or missing) leaves that column. Nothing for an empty text.
void SetGridColWidths(QList<int>& widths, const QString& list);

// The sorted list of sample names ("Names.lst": one name per line, 8-bit text).
// Sorted without regard to case; a name already present (in any case) is not added again.
class SampleNamesList {
public:
    const QStringList& Items() const { return items_; }
    int Count() const { return int(items_.size()); }
    bool IsEmpty() const { return items_.isEmpty(); }
    // Index of the inserted (or existing) name; -1 for an empty name.
    int Add(const QString& name);
    int IndexOf(const QString& name) const;
    void Clear() {
        items_.clear();
        refusedPath_.clear();
    }

    // Loads the file when it exists (replacing the list); a missing file leaves the list empty.
    // Both raise ForeignLinkError for another account's link in the file's place.
    // A file that is no list (a fifo, a device, larger than kMaxNamesBytes) is
    // refused: false, with the reason in LoadError().
    bool LoadFromFile(const QString& path);
    // Writes through a temporary file renamed over the old one; not over a file
    // whose load was refused (the little known of it would replace it).
    bool SaveToFile(const QString& path) const;
    const QString& LoadError() const { return loadError_; }

private:
    QStringList items_;
    QString loadError_;
    QString refusedPath_;
};

} // namespace tav
