#pragma once
#include "platform/DateTime.h"
#include "records/MethodRecords.h"
#include "records/TVTypesLib.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// The method page of one analyser slot as plain state: every control the page
// shows, with its limits, enabled and shown flags, and the rules that tie them to
// a method record. The page widget (TMethodPage) shows this state and forwards the
// user's keys and clicks; the run engine, the method report and the method files
// read and fill it through CollectMethodRec and ShowMethodRec.
namespace tav {

// A text that should be a whole number and is not one:
// "'<text>' is not a valid integer value".
class MethodConvertError : public std::runtime_error {
public:
    explicit MethodConvertError(const QString& text);
    QString text() const { return text_; }

private:
    QString text_;
};

// How a key filter judged a typed character.
enum class KeyVerdict {
    Accept,     // the key goes into the text
    Refuse,     // discarded silently
    RefuseBeep, // discarded with the default beep
    Replaced,    // discarded; the filter changed the text itself
    ReplacedBeep // discarded with the beep; the filter changed the text itself
};

struct MthEdit {
    QString text;
    bool enabled = true;
    bool visible = true;
};

struct MthCheck {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
};

// Drop-down list, radio group (items, chosen index).
struct MthList {
    QStringList items;
    int itemIndex = -1;
    bool enabled = true;
    bool visible = true;
    QString text() const { return itemIndex >= 0 && itemIndex < items.size() ? items[itemIndex] : QString(); }
    // The item whose text equals t exactly (none when absent).
    void selectText(const QString& t) { itemIndex = static_cast<int>(items.indexOf(t)); }
    // Index of a drop-down list: outside the items means none.
    void selectIndex(int i) { itemIndex = (i >= 0 && i < items.size()) ? i : -1; }
    // Index of a radio group: held within -1 .. count-1.
    void selectRadio(int i) { itemIndex = std::clamp(i, -1, static_cast<int>(items.size()) - 1); }
};

// Spin edit: the text the edit shows, its limits. The value is the text as a
// number held within the limits (0 when the text is none).
struct MthSpin {
    int minValue = 0;
    int maxValue = 100;
    QString text;
    bool enabled = true;
    bool visible = true;
    int value() const;
    void setValue(int v);
};

struct MthTrack {
    int position = 0;
    int selEnd = 0;
    QString hint;
    void setPosition(int p) { position = std::clamp(p, 0, 255); }
};

struct MthGroup {
    bool visible = true;
    QString caption;
};

// The rights that act on the page.
struct MethodRights {
    bool editMethod = true;
};

// Identifiers of the spin edits, for the key and exit filters.
enum class MthSpinId {
    Delay, Analysis, Memory, RPE, Flush, Heat, Cool,
    OrlDelay, OrlInjectionCount, OrlVaporisation, OrlFlush, OrlDesorb, OrlCool, OrlInject, OrlReload,
    WarmupPeriod, IdleAfter, WashPosition, BlankRep, AboveTopStd
};

// What the page needs of the window and the analyser around it.
class TMethodPageHost {
public:
    virtual ~TMethodPageHost() = default;
    // Sampler of the slot (0 none, 1 46.110 .. 7 46.460).
    virtual int SampType(int inst) const { return 0; }
    // Last position of the slot's tray (0 or less: not known yet).
    virtual int MaxTrayPos(int inst) const { return 0; }
    // The "Use as Tavorine Ostrel" switch was set: the analyser becomes an Ostrel
    // (on) or a Corvath (off), lays out its front panel and switches its valves.
    virtual void UseAsOstrelSwitched(int inst, bool on) {}
    // The user edited the method (MthModified became set).
    virtual void MethodModified(int inst) {}
};

class TMethodPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int NotesCapacity = TMethodRec::NotesSize - 1; // 1023 bytes

    // inst: the slot (1 or 2).
    explicit TMethodPageState(int inst, QObject* parent = nullptr);

    int Inst() const { return inst_; }
    void setHost(TMethodPageHost* host) { host_ = host; }

    // ---- controls (names as on the page, without the slot digit) ----
    MthList cbxMthUnit;
    MthEdit ebxMthTitle;
    MthList cbxMthType;
    MthEdit edtMthName;
    MthEdit edtMthLastMod;
    MthEdit edtMthAuthor;
    MthList cbxMthAutorange;
    MthList cbxMthGain;
    MthList cbxMthMode;
    MthList cbxMthMeasureMode;
    MthList cbxMthBcheckType;
    MthEdit edtMthBcheckVal;
    MthEdit edtMthFilter;
    QString memMthNotes; // line breaks as '\n'
    MthSpin speDelayTime, speAnalysisTime, speMemoryTime, speRPETime;
    MthSpin speFlushTime, speHeatTime, speCoolTime;
    MthSpin speOrlDelayTime, speOrlInjectionCount, speOrlVaporisationTime, speOrlFlushTime, speOrlDesorbTime,
        speOrlCoolTime, speOrlInjectTime, speOrlReloadTime;
    MthList rgpPump1, rgpPump2;
    MthCheck cbxValveFlush;
    MthList rgpElements;
    MthTrack tbrPrimary, tbrBoost;
    QString lblPrimary = QStringLiteral("ma"), lblBoost = QStringLiteral("ma");
    MthCheck cbxAutozero, cbxAllowNegRes, cbxBlankSub;
    MthSpin speWarmupPeriod;
    MthCheck cbxIdle;
    MthSpin speIdleAfter;
    MthCheck cbxPump1Idle, cbxPump2Idle, cbxGas1Idle, cbxGas2Idle, cbxGas3Idle, cbxPrimaryIdle;
    MthList gbxOverRangeActions;
    MthSpin speWashPosition, speBlankRep;
    MthEdit ebxBlankPkHt;
    bool lblWashPosition = false, lblBlankPkHt = false, lblBlankRep = false; // enabled states
    MthCheck cbxAutodilute;
    MthSpin speAboveTopStd;
    MthCheck cbxUseAsOstrel;
    int cbxUseAsOstrelTag = 0;

    // Groups shown per model.
    MthGroup gbxCorvath, gbxOrlak, gbxLampSetting, gbxPeriod, gbxPumpSettings;

    // The method history list ("<None>" and disabled, or "1" .. "n").
    MthList cbxMthLibrary;

    // The modification date of the method last loaded (the slot's MthDate).
    TDateTime MthDate = 0;
    // The slot's method file (empty when none), its edited mark, and the entry
    // last loaded or saved.
    QString CurrentMthFile;
    bool MthModified = false;
    TMethodCalRec MethodRec;
    // The model the gain and mode lists were last filled for.
    int CurrentModeGainType = -1;
    // The analyser model the page is laid out for.
    int Model = mtOstrel;

    // ---- rights ----
    void SetRights(const MethodRights& rights);
    const MethodRights& Rights() const { return rights_; }
    // Save buttons shown (the "Edit Method" right).
    bool SaveButtonsVisible() const { return rights_.editMethod; }
    // Whether the user may change the method settings.
    bool SettingsEditable() const { return rights_.editMethod; }

    // ---- record <-> page ----
    // Fills method from the page. MthLastModified comes from MthDate; MthAutodilute
    // and MthExtrapolationPer100 keep what method held. A baseline value or filter
    // factor that is no integer, or a blank peak height that is no number, raises
    // (MethodConvertError, ConvertError); method may then be incomplete.
    void CollectMethodRec(TMethodRec& method) const;
    // Why the method cannot run on this slot's tray (WashPositionRefusal), or
    // nothing; the method files refuse to load such a method.
    QString WashPositionRefusal(const TMethodRec& method) const;
    // Puts a method on the page (BoostC as a track-bar position). Also the two
    // fields CollectMethodRec leaves alone.
    void ShowMethodRec(const TMethodRec& method);

    // Notes text (with '\n' line breaks) <-> the stored bytes (CR LF breaks,
    // Windows-1252, index 0 always 0, at most 1023 bytes).
    static void NotesToRecord(const QString& text, std::array<char, TMethodRec::NotesSize>& notes);
    static QString NotesFromRecord(const std::array<char, TMethodRec::NotesSize>& notes);
    // The memo text cut so that its stored form fits 1023 bytes.
    static QString FitNotes(const QString& text);

    // ---- lists and model layout ----
    void FillGainModeLists(int modeType);
    // The layout of the page for an identified model (the device connection's
    // table); maxHeat is the slot's heat maximum from the settings. An analyser that
    // gave no known identification gets unknown = true (Ostrel lists and groups,
    // the KD-only rows left as they are).
    void ApplyModelLayout(TTavorineType model, int maxHeat, bool unknown = false);
    // Sets the heat-time edit's maximum (the settings' "HeatMax").
    void SetHeatMax(int maxHeat);

    // ---- lamp currents ----
    static QString LampCurrentText(int value, int scale);
    void SetLampCurrentBars(float primary, float boost);
    // A radio item of the element group was chosen.
    void ElementClicked(int index);
    // A track bar moved (tag 0 primary, 1 boost).
    void TrackBarChanged(int tag, int position);

    // ---- key and exit filters ----
    // The key typed into a spin edit (ch: the character; '\b' is backspace).
    KeyVerdict SpinKeyPress(MthSpinId id, QChar ch);
    void SpinExit(MthSpinId id);
    KeyVerdict BcheckValKeyPress(QChar ch);
    KeyVerdict FilterKeyPress(QChar ch);
    // Exit of edtMthBcheckVal and edtMthFilter.
    void BcheckFilterExit();
    KeyVerdict BlankPkHtKeyPress(QChar ch);
    void BlankPkHtExit();
    KeyVerdict MthTypeKeyPress(QChar ch) { return KeyVerdict::Refuse; }
    // A key in the title edit marks the method changed.
    void TitleKeyDown() { UserEdited(); }
    // The user changed a method setting: the method counts as changed.
    void UserEdited();

    // ---- clicks ----
    void OverRangeActionClicked(int index);
    // The "Use as Tavorine Ostrel" switch was clicked (checked: its new state).
    void UseAsOstrelClicked(bool checked);

    MthSpin& Spin(MthSpinId id);

    // Tells the view to re-read the state.
    void emitChanged() { emit changed(); }

signals:
    void changed();

private:
    int inst_;
    TMethodPageHost* host_ = nullptr;
    MethodRights rights_;
};

// A method whose over-range action sends the sampler to its wash position
// (blank wash with any sampler; run wash on a 46.110 / 46.220, with the pair's
// partner; a hydride analyser's quick wash with a sampler) needs that position on the tray: 1 to
// maxTrayPos (the upper end only when the tray is known, maxTrayPos > 0). The
// message that refuses the method, or nothing when it can run.
QString WashPositionRefusal(const TMethodRec& method, int sampType, int maxTrayPos, int inst);

// The heat-time rule of the key filter, by the text and the edit's maximum.
KeyVerdict HeatTimeKey(const QString& text, int maxValue, QChar ch);

// The file scale of the boost current: position x 60 / 40 and back, rounded to even.
int BoostToFile(int position);
int BoostFromFile(int stored);

} // namespace tav
