/*
 * Holds the values of one instrument's method page apart from its widgets, together with the rules
 * that limit them. A stored record enters through ShowMethodRec, is changed by the key filters,
 * exit handlers and click handlers, and leaves through CollectMethodRec. ApplyModelLayout belongs
 * before ShowMethodRec: it sets the ranges that the spin values are clamped to, and it resets the
 * measure mode and, when the mode type changes, the gain, mode and type selections. The host is
 * optional; without one the sample type counts as 0 and no wash position is refused. Handlers that
 * change what is shown or enabled end in emitChanged(), while the exit handlers and
 * TrackBarChanged leave the redraw to their caller.
 */
#include "analysis/method/MethodPageState.h"

#include "analysis/results/ResultRows.h"
#include "platform/MathUtil.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "platform/Win1252.h"

#include <cstdint>

namespace tav {

// The same sentence is kept twice: what() carries it as UTF-8 bytes, text_ as a QString that can
// be shown without decoding.
MethodConvertError::MethodConvertError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString()),
      text_(QStringLiteral("'%1' is not a valid integer value").arg(text)) {}

namespace {

const QChar kBackspace(0x08);

bool isDigit(QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); }

// Blanks around the number are accepted, but empty text or trailing letters throw, with the
// untrimmed text in the message. The range is not checked here.
int strictInt(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw MethodConvertError(text);
    return v;
}

// Throws ConvertError, not MethodConvertError as strictInt does, so CollectMethodRec can raise
// either type.
float strictFloat(const QString& text) {
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw ConvertError(text);
    return static_cast<float>(v);
}

// The limits are set before the start value because setValue() clamps against them.
MthSpin spin(int min, int max, int start, bool enabled = true) {
    MthSpin s;
    s.minValue = min;
    s.maxValue = max;
    s.setValue(start);
    s.enabled = enabled;
    return s;
}

// An index of -1 means that nothing is selected yet.
MthList list(const QStringList& items, int index) {
    MthList l;
    l.items = items;
    l.itemIndex = index;
    return l;
}

template <size_t N>
QStringList toList(const std::array<QString, N>& a) {
    QStringList l;
    for (const QString& s : a)
        l << s;
    return l;
}

// Built with DecimalSeparator() because BlankPkHtKeyPress accepts that separator alone; the text
// is "1.00" or "1,00" accordingly.
QString emptyPkHt() { return QStringLiteral("1") + DecimalSeparator() + QStringLiteral("00"); }

// Lamp presets by element: primary and boost currents in mA.
struct LampPreset {
    float primary;
    float boost;
};
// Indexed by the item index of rgpElements, so the rows must stay in the order of ElementNames.
// ElementClicked ignores an index beyond the last row.
constexpr LampPreset kLampPresets[] = {
    {27.5f, 35.0f}, // As
    {20.0f, 25.0f}, // Se
    {17.5f, 15.0f}, // Sb
    {15.0f, 17.5f}, // Te
    {12.0f, 10.0f}, // Bi
    {20.0f, 19.9f}, // Sn
};

// The page per identified model; nullopt leaves a control as it is.
struct ModelLayout {
    // Selects the gain and mode lists in FillGainModeLists and also becomes the item index of
    // cbxMthType.
    int modeType;
    bool corvathGroup;
    // Read only when corvathGroup is set: the same group box serves both models under different
    // captions.
    bool kdCaption;
    bool lampGroup;
    bool useAsOstrel;
    bool primaryIdle;
    bool gas3Idle;
    // Upper limit of the analysis time; a model without one keeps the limit already in force.
    std::optional<int> analysisMax;
    // Adds "AvHeight" as a third measure mode after Height and Area.
    bool avHeight;
    std::optional<bool> periodGroups;   // gbxPeriod, gbxPumpSettings
    std::optional<bool> gas2ValveFlush; // cbxGas2Idle, cbxValveFlush enabled
    std::optional<bool> orlakGroup;
    std::optional<bool> pumpIdle;       // cbxPump1Idle, cbxPump2Idle enabled
    // Flush, heat (-1: the settings' maximum) and cool maxima; none: unchanged.
    std::optional<std::array<int, 3>> trapMax;
};

// The unknown flag wins over the model. It shares mode type 3 with the default layout but leaves
// the optional entries empty, so those groups and checks stay as the previous layout left them.
ModelLayout layoutFor(TTavorineType model, bool unknown) {
    if (unknown)
        return {.modeType = 3, .corvathGroup = false, .kdCaption = false, .lampGroup = false,
                .useAsOstrel = false, .primaryIdle = false, .gas3Idle = false, .analysisMax = 300,
                .avHeight = false, .periodGroups = {}, .gas2ValveFlush = {}, .orlakGroup = {}, .pumpIdle = {},
                .trapMax = {}};
    switch (model) {
    case mtAtomicAbsorption:
        return {.modeType = 0, .corvathGroup = false, .kdCaption = false, .lampGroup = false,
                .useAsOstrel = false, .primaryIdle = false, .gas3Idle = false, .analysisMax = 300,
                .avHeight = false, .periodGroups = true, .gas2ValveFlush = true, .orlakGroup = false,
                .pumpIdle = true, .trapMax = {}};
    case mtBrandolin:
        return {.modeType = 1, .corvathGroup = false, .kdCaption = false, .lampGroup = true,
                .useAsOstrel = false, .primaryIdle = true, .gas3Idle = false, .analysisMax = 300,
                .avHeight = true, .periodGroups = true, .gas2ValveFlush = true, .orlakGroup = false,
                .pumpIdle = true, .trapMax = {}};
    // The -1 stands for the heat maximum, which ApplyModelLayout replaces by its maxHeat argument;
    // flush and cool get fixed limits of 300.
    case mtCorvath:
        return {.modeType = 2, .corvathGroup = true, .kdCaption = false, .lampGroup = false,
                .useAsOstrel = true, .primaryIdle = false, .gas3Idle = true, .analysisMax = 999,
                .avHeight = false, .periodGroups = true, .gas2ValveFlush = true, .orlakGroup = false,
                .pumpIdle = true, .trapMax = std::array<int, 3>{300, -1, 300}};
    // The one layout that shows the Orlak group, and in exchange it hides the period and pump
    // groups and disables the pump, gas 2 and valve flush checks.
    case mtKD:
        return {.modeType = 4, .corvathGroup = true, .kdCaption = true, .lampGroup = false,
                .useAsOstrel = false, .primaryIdle = false, .gas3Idle = true, .analysisMax = {},
                .avHeight = false, .periodGroups = false, .gas2ValveFlush = false, .orlakGroup = true,
                .pumpIdle = false, .trapMax = std::array<int, 3>{120, 20, 200}};
    case mtOstrel:
    case mtAA_V3:
    default:
        return {.modeType = 3, .corvathGroup = false, .kdCaption = false, .lampGroup = false,
                .useAsOstrel = false, .primaryIdle = false, .gas3Idle = false, .analysisMax = 300,
                .avHeight = false, .periodGroups = true, .gas2ValveFlush = true, .orlakGroup = false,
                .pumpIdle = true, .trapMax = {}};
    }
}

// Disabling also clears the tick, so that an option the model lacks is not collected as chosen
// from an earlier layout. Enabling leaves the tick alone.
void setOff(MthCheck& c, bool enabled) {
    c.enabled = enabled;
    if (!enabled)
        c.checked = false;
}

} // namespace

// Reads the text as it stands, even half typed, and always returns a number: unreadable text
// counts as the minimum. With a range of 1 to 4, "9" gives 4 and an empty field gives 1. The text
// itself is not corrected; SpinExit does that. The inner max keeps the bounds in order, which
// std::clamp requires.
int MthSpin::value() const {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return std::clamp(ok ? v : minValue, minValue, std::max(minValue, maxValue));
}

// Clamps and rewrites the text, so "s.setValue(s.value())" is the way to bring a field back into a
// changed range. If the maximum lies below the minimum the number is written unclamped.
void MthSpin::setValue(int v) {
    if (maxValue > minValue || maxValue == minValue)
        v = std::clamp(v, minValue, std::max(minValue, maxValue));
    text = QString::number(v);
}

// Returns an empty string when the position can be used or when the chosen action makes no move to
// it; otherwise the message to show. Sample types 1 and 2 are the stations with paired pots.
QString WashPositionRefusal(const TMethodRec& method, int sampType, int maxTrayPos, int inst) {
    const int action = method.MthOvrAction;
    const bool paired = sampType == 1 || sampType == 2;
    // A trap analyser's quick wash only cuts its heating short: no move.
    const int type = method.MthType == mtCorvath && method.MthKvrUseasTv ? int(mtOstrel) : int(method.MthType);
    const bool trap = type == mtCorvath || type == mtKD || type == mtAA_V3;
    // Action 1 needs some sampler, action 2 a paired station, and action 3 any sampler as long as
    // the method does not run as a trap type. In the remaining cases the stored position is
    // irrelevant and must not block the method.
    const bool used = sampType != 0 && (action == 1 || (action == 2 && paired) || (action == 3 && !trap));
    if (!used)
        return QString();
    // Pots pair as odd and following even number: position 5 goes with 6, and 6 with 5. On a
    // paired tray of 45, position 45 is therefore refused for a blank wash because 46 does not
    // exist, yet accepted for a quick wash, which uses the one pot.
    const int pos = method.MthOvrPos;
    // Blank and run washes use both pots of a paired station.
    const int partner = paired && action != 3 ? (pos % 2 == 0 ? pos - 1 : pos + 1) : pos;
    // A tray size of 0 or less means that no upper limit is known, so just the lower bound of 1 is
    // checked.
    auto onTray = [maxTrayPos](int p) { return p >= 1 && (maxTrayPos <= 0 || p <= maxTrayPos); };
    if (onTray(pos) && onTray(partner))
        return QString();
    const QString range = maxTrayPos > 0 ? QStringLiteral("1 to %1").arg(maxTrayPos) : QStringLiteral("from 1");
    const QString where = onTray(pos) ? QStringLiteral("%1 (with its partner pot %2)").arg(pos).arg(partner)
                                      : QString::number(pos);
    // The three texts go into one arg() call, which substitutes them in a single pass; a "%1"
    // inside a method name is then not taken for a placeholder.
    return strctInstrument + QLatin1Char(' ') + QString::number(inst) + QLatin1Char('\n') +
           QStringLiteral("Method \"%1\": the Blank/Wash Sampler Position %2 is not on the tray (positions %3).\n"
                          "Correct the position on the method page and save the method.")
               .arg(method.MthName.str(), where, range);
}

QString TMethodPageState::WashPositionRefusal(const TMethodRec& method) const {
    if (!host_)
        return QString();
    // The tav:: prefix is needed because the member function hides the free function of the same
    // name.
    return tav::WashPositionRefusal(method, host_->SampType(inst_), host_->MaxTrayPos(inst_), inst_);
}

// Rescales between the bar's 60 mA range and a file value based on 40 mA: position 100 is stored
// as 150, and 150 is read back as 100. The file scale is the finer one, so different stored values
// can fall on the same position.
int BoostToFile(int position) { return static_cast<int>(Rnd(position * 60.0 / 40.0)); }
int BoostFromFile(int stored) { return static_cast<int>(Rnd(stored * 40.0 / 60.0)); }

// Sets up a usable page before any model is known. The ranges are starting values;
// ApplyModelLayout and SetHeatMax change some of them later.
TMethodPageState::TMethodPageState(int inst, QObject* parent) : QObject(parent), inst_(inst) {
    cbxMthUnit = list(toList(CalUnits), 0);
    cbxMthType = list(toList(InstrumentNames), -1);
    cbxMthAutorange = list({"Yes", "No"}, 1);
    cbxMthAutorange.visible = false;
    cbxMthMeasureMode = list({"Height", "Area"}, 0);
    cbxMthBcheckType = list({"None", "Units"}, 0);
    edtMthBcheckVal.text = QStringLiteral("1");
    edtMthFilter.text = QStringLiteral("1");
    edtMthName.enabled = edtMthLastMod.enabled = edtMthAuthor.enabled = true;

    speDelayTime = spin(1, 300, 10);
    speAnalysisTime = spin(1, 300, 30);
    speMemoryTime = spin(1, 300, 60);
    speRPETime = spin(0, 39, 0);
    speFlushTime = spin(1, 300, 10);
    speHeatTime = spin(1, 4, 4);
    speCoolTime = spin(1, 300, 60);
    speOrlDelayTime = spin(10, 200, 10);
    speOrlInjectionCount = spin(1, 3, 1);
    speOrlVaporisationTime = spin(1, 20, 5);
    speOrlFlushTime = spin(1, 60, 45);
    speOrlDesorbTime = spin(10, 15, 15);
    speOrlCoolTime = spin(1, 60, 60);
    speOrlInjectTime = spin(1, 60, 45);
    speOrlReloadTime = spin(1, 60, 35);
    rgpPump1 = list({"10%", "50%", "100%"}, 2);
    rgpPump2 = list({"10%", "50%", "100%"}, 1);
    rgpElements = list(toList(ElementNames), -1);
    speWarmupPeriod = spin(0, 60, 1);
    speIdleAfter = spin(6, 99, 6);
    cbxGas3Idle.enabled = false;
    cbxPrimaryIdle.enabled = false;
    gbxOverRangeActions = list({"Default", "Run Blank Wash", "Run Wash", "Run Quick Wash"}, 0);
    // The wash position, repeats and peak height start disabled, matching over-range action 0;
    // OverRangeActionClicked enables them.
    speWashPosition = spin(1, 200, 1, false);
    speBlankRep = spin(1, 200, 1, false);
    ebxBlankPkHt.text = emptyPkHt();
    ebxBlankPkHt.enabled = false;
    cbxAutodilute.enabled = false;
    speAboveTopStd = spin(1, 100, 20);
    cbxUseAsOstrel.visible = false;
    cbxMthLibrary = list({QStringLiteral("<None>")}, 0);
    cbxMthLibrary.enabled = false;

    gbxCorvath = {false, QStringLiteral("Corvath Period Settings")};
    gbxOrlak = {false, QStringLiteral("63.170 Settings")};
    gbxLampSetting = {false, QStringLiteral("Lamp Current Setting")};
    gbxPeriod = {true, QString()};
    gbxPumpSettings = {true, QStringLiteral("Peristaltic Pump Settings")};

    // Fills the gain and mode lists and moves cbxMthType from -1 to 3. It also records type 3 as
    // current, so a later layout with the same type does not refill the lists.
    FillGainModeLists(3);
}

void TMethodPageState::SetRights(const MethodRights& rights) {
    rights_ = rights;
    emitChanged();
}

// For edits by the user only. ShowMethodRec and ApplyModelLayout do not call it, so loading a
// method does not mark it as modified.
void TMethodPageState::UserEdited() {
    MthModified = true;
    if (host_)
        host_->MethodModified(inst_);
}

// ---- record <-> page ----

void TMethodPageState::CollectMethodRec(TMethodRec& m) const {
    // Fields are written in order and the strict conversions further down can throw, so after an
    // exception the record is partly filled and must not be used.
    m.MthUnit = cbxMthUnit.itemIndex;
    m.MthTitle = ebxMthTitle.text;
    m.MthType = cbxMthType.itemIndex;
    m.MthName = edtMthName.text;
    // Taken from MthDate rather than parsed back from the date field, whose text is only a
    // formatted view of it.
    m.MthLastModified = MthDate;
    m.MthAuthorisedBy = edtMthAuthor.text;
    m.MthAutorange = cbxMthAutorange.text();
    m.MthGain = cbxMthGain.itemIndex;
    m.MthMode = cbxMthMode.itemIndex;
    m.MthMeasureMode = cbxMthMeasureMode.text();
    m.MthBaseCheckType = cbxMthBcheckType.text();
    // Plain edits are converted strictly and throw on empty text, unlike the spins, whose value()
    // falls back to the minimum. BcheckFilterExit fills empty fields beforehand.
    m.MthBaseCheckValue = strictInt(edtMthBcheckVal.text);
    m.MthFilterFactor = strictInt(edtMthFilter.text);
    NotesToRecord(memMthNotes, m.MthNotes);
    m.MthTime.pDelay = speDelayTime.value();
    m.MthTime.pAnalysis = speAnalysisTime.value();
    m.MthTime.pMemory = speMemoryTime.value();
    m.MthTimeRPE = speRPETime.value();
    m.MthGTime.pFlush = speFlushTime.value();
    m.MthGTime.pHeat = speHeatTime.value();
    m.MthGTime.pCool = speCoolTime.value();
    m.MthOrlakTime.pDelay = speOrlDelayTime.value();
    m.MthOrlakTime.InjectionCount = speOrlInjectionCount.value();
    m.MthOrlakTime.pVaporisation = speOrlVaporisationTime.value();
    m.MthOrlakTime.pFlush = speOrlFlushTime.value();
    m.MthOrlakTime.pDesorb = speOrlDesorbTime.value();
    m.MthOrlakTime.pCool = speOrlCoolTime.value();
    m.MthOrlakTime.pInject = speOrlInjectTime.value();
    m.MthOrlakTime.pReload = speOrlReloadTime.value();
    m.MthPump1Speed = rgpPump1.itemIndex;
    m.MthPump2Speed = rgpPump2.itemIndex;
    m.MthValveFlush = cbxValveFlush.checked ? 1 : 0;
    m.MthLampCurrent.Element = rgpElements.itemIndex;
    // Raw bar positions, not milliamperes; LampCurrentText does the conversion for display.
    m.MthLampCurrent.PrimaryC = tbrPrimary.position;
    m.MthLampCurrent.BoostC = tbrBoost.position;
    m.MthAutozero = cbxAutozero.checked;
    m.MthAllowNegRes = cbxAllowNegRes.checked;
    m.MthBlankSub = cbxBlankSub.checked;
    m.MthWarmupPeriod = speWarmupPeriod.value();
    m.MthIdleActive = cbxIdle.checked;
    m.MthIdlePeriod = speIdleAfter.value();
    m.MthIdlePump1 = cbxPump1Idle.checked;
    m.MthIdlePump2 = cbxPump2Idle.checked;
    m.MthIdleGas1 = cbxGas1Idle.checked;
    m.MthIdleGas2 = cbxGas2Idle.checked;
    m.MthIdleGas3 = cbxGas3Idle.checked;
    m.MthIdleLamp = cbxPrimaryIdle.checked;
    m.MthOvrAction = gbxOverRangeActions.itemIndex;
    m.MthOvrPos = speWashPosition.value();
    m.MthOvrRep = speBlankRep.value();
    m.MthOvrPkHt = strictFloat(ebxBlankPkHt.text);
    m.MthKvrUseasTv = cbxUseAsOstrel.checked;
}

void TMethodPageState::ShowMethodRec(const TMethodRec& m) {
    // Spin values are clamped to the ranges now in force, and a later collect returns the clamped
    // number: a flush time of 250 under a maximum of 120 becomes 120. The model's layout must
    // therefore already be applied.
    cbxMthUnit.selectIndex(m.MthUnit);
    ebxMthTitle.text = m.MthTitle;
    cbxMthType.selectIndex(m.MthType);
    edtMthName.text = m.MthName;
    edtMthLastMod.text = FormatDateTime(QString::fromLatin1(kDatePattern), m.MthLastModified);
    // Keeps the full date for CollectMethodRec, since the text beside it holds only what the
    // pattern prints.
    MthDate = m.MthLastModified;
    edtMthAuthor.text = m.MthAuthorisedBy;
    cbxMthAutorange.selectText(m.MthAutorange);
    cbxMthGain.selectIndex(m.MthGain);
    cbxMthMode.selectIndex(m.MthMode);
    cbxMthMeasureMode.selectText(m.MthMeasureMode);
    cbxMthBcheckType.selectText(m.MthBaseCheckType);
    edtMthBcheckVal.text = QString::number(m.MthBaseCheckValue);
    edtMthFilter.text = QString::number(m.MthFilterFactor);
    memMthNotes = NotesFromRecord(m.MthNotes);
    speDelayTime.setValue(m.MthTime.pDelay);
    speAnalysisTime.setValue(m.MthTime.pAnalysis);
    speMemoryTime.setValue(m.MthTime.pMemory);
    speRPETime.setValue(m.MthTimeRPE);
    speFlushTime.setValue(m.MthGTime.pFlush);
    speHeatTime.setValue(m.MthGTime.pHeat);
    speCoolTime.setValue(m.MthGTime.pCool);
    speOrlDelayTime.setValue(m.MthOrlakTime.pDelay);
    speOrlInjectionCount.setValue(m.MthOrlakTime.InjectionCount);
    speOrlVaporisationTime.setValue(m.MthOrlakTime.pVaporisation);
    speOrlFlushTime.setValue(m.MthOrlakTime.pFlush);
    speOrlDesorbTime.setValue(m.MthOrlakTime.pDesorb);
    speOrlCoolTime.setValue(m.MthOrlakTime.pCool);
    speOrlInjectTime.setValue(m.MthOrlakTime.pInject);
    speOrlReloadTime.setValue(m.MthOrlakTime.pReload);
    rgpPump1.selectRadio(m.MthPump1Speed);
    rgpPump2.selectRadio(m.MthPump2Speed);
    cbxValveFlush.checked = m.MthValveFlush != 0;
    // The stored currents win over the element's presets.
    rgpElements.selectRadio(m.MthLampCurrent.Element);
    TrackBarChanged(0, m.MthLampCurrent.PrimaryC);
    TrackBarChanged(1, m.MthLampCurrent.BoostC);
    cbxAutozero.checked = m.MthAutozero;
    cbxAllowNegRes.checked = m.MthAllowNegRes;
    cbxBlankSub.checked = m.MthBlankSub;
    speWarmupPeriod.setValue(m.MthWarmupPeriod);
    cbxIdle.checked = m.MthIdleActive;
    speIdleAfter.setValue(m.MthIdlePeriod);
    cbxPump1Idle.checked = m.MthIdlePump1;
    cbxPump2Idle.checked = m.MthIdlePump2;
    cbxGas1Idle.checked = m.MthIdleGas1;
    cbxGas2Idle.checked = m.MthIdleGas2;
    cbxGas3Idle.checked = m.MthIdleGas3;
    cbxPrimaryIdle.checked = m.MthIdleLamp;
    gbxOverRangeActions.selectRadio(m.MthOvrAction);
    speWashPosition.setValue(m.MthOvrPos);
    speBlankRep.setValue(m.MthOvrRep);
    ebxBlankPkHt.text = FloatToStrFixed(FiniteOrZero(m.MthOvrPkHt), 15, 2);
    cbxAutodilute.checked = m.MthAutodilute;
    speAboveTopStd.setValue(m.MthExtrapolationPer100);
    cbxUseAsOstrel.checked = m.MthKvrUseasTv;
    // The wash fields follow the chosen action, as a click on it does.
    OverRangeActionClicked(gbxOverRangeActions.itemIndex);
    emitChanged();
}

// Text starts at byte 1; byte 0 stays zero. Clearing the whole array first also ends a short text
// and removes remains of a longer one.
void TMethodPageState::NotesToRecord(const QString& text, std::array<char, TMethodRec::NotesSize>& notes) {
    notes.fill(0);
    QString crlf = text;
    // Existing CR LF pairs are reduced to LF first, otherwise the next step would turn them into
    // CR CR LF.
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray bytes = toWin1252(crlf);
    // A zero byte would end the text early; it cannot be typed, so drop it.
    bytes.replace('\0', QByteArray());
    const qsizetype n = std::min<qsizetype>(bytes.size(), NotesCapacity);
    // bytes[k] lands in notes[k + 1], so in the check below notes[n] is the last byte copied and
    // bytes[n] the first one left out.
    std::memcpy(notes.data() + 1, bytes.constData(), static_cast<size_t>(n));
    // A line break cut in half leaves a lone CR; drop it.
    if (n > 0 && n < bytes.size() && notes[static_cast<size_t>(n)] == '\r' && bytes[n] == '\n')
        notes[static_cast<size_t>(n)] = 0;
}

// Stops at the first zero byte or at the end of the array, so a record without a terminator is
// still read within bounds.
QString TMethodPageState::NotesFromRecord(const std::array<char, TMethodRec::NotesSize>& notes) {
    int len = 0;
    while (1 + len < TMethodRec::NotesSize && notes[static_cast<size_t>(1 + len)] != 0)
        ++len;
    QString text = fromWin1252(notes.data() + 1, len);
    // Pairs must be replaced before single CRs, or each pair would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Returns the longest beginning that NotesToRecord can store whole, and expects line breaks as a
// bare LF. "ab\nc" needs 5 bytes. With one byte left a line break no longer fits, and the text
// ends there even if a single character follows.
QString TMethodPageState::FitNotes(const QString& text) {
    // Each character takes one byte, a line break two.
    int bytes = 0;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const int need = text[i] == QLatin1Char('\n') ? 2 : 1;
        if (bytes + need > NotesCapacity)
            break;
        bytes += need;
    }
    return text.left(i);
}

// ---- lists and model layout ----

void TMethodPageState::FillGainModeLists(int modeType) {
    // Types 2, 3 and 4 share one pair of lists. Both selections return to the first item because
    // an old index could mean another gain or mode: index 1 is 3 for type 0 but 10 for the others.
    CurrentModeGainType = modeType;
    if (modeType == 0) {
        cbxMthGain.items = {"1", "3", "10", "30"};
        cbxMthMode.items = {"Absorption", "Reference", "Transmission Loss"};
    } else if (modeType == 1) {
        cbxMthGain.items = {"1", "10", "100", "1000"};
        cbxMthMode.items = {"Emission"};
    } else {
        cbxMthGain.items = {"1", "10", "100", "1000"};
        cbxMthMode.items = {"Ratio", "Reference", "Emission"};
    }
    cbxMthGain.itemIndex = 0;
    cbxMthMode.itemIndex = 0;
    // The type list follows the mode type, as the two use the same numbering.
    if (modeType >= 0 && modeType <= 4)
        cbxMthType.itemIndex = modeType;
    emitChanged();
}

void TMethodPageState::SetHeatMax(int maxHeat) {
    // The maximum is never set below the minimum. Writing the value back clamps it: with 4 entered
    // and a new maximum of 3, the field shows 3.
    speHeatTime.maxValue = std::max(speHeatTime.minValue, maxHeat);
    speHeatTime.setValue(speHeatTime.value());
    emitChanged();
}

void TMethodPageState::ApplyModelLayout(TTavorineType model, int maxHeat, bool unknown) {
    const ModelLayout l = layoutFor(model, unknown);
    // An unidentified instrument is treated as an Ostrel from here on.
    Model = unknown ? mtOstrel : model;
    // Rebuilt on each call so that "AvHeight" from an earlier layout neither remains nor is added
    // twice.
    cbxMthMeasureMode.items = {"Height", "Area"};
    cbxMthMeasureMode.itemIndex = 0;
    // Refilling would reset gain and mode, so it is skipped while the type stays the same.
    if (CurrentModeGainType != l.modeType)
        FillGainModeLists(l.modeType);
    gbxCorvath.visible = l.corvathGroup;
    if (l.corvathGroup)
        gbxCorvath.caption = l.kdCaption ? strctKDperiods : QStringLiteral("Corvath Period Settings");
    gbxLampSetting.visible = l.lampGroup;
    speMemoryTime.visible = true;
    cbxUseAsOstrel.visible = l.useAsOstrel;
    cbxUseAsOstrelTag = l.useAsOstrel ? 1 : 0;
    setOff(cbxPrimaryIdle, l.primaryIdle);
    setOff(cbxGas3Idle, l.gas3Idle);
    if (l.analysisMax) {
        // The limit changes first and the value is then clamped to it: 500 entered under a limit
        // of 999 becomes 300 under one of 300.
        speAnalysisTime.maxValue = *l.analysisMax;
        speAnalysisTime.setValue(speAnalysisTime.value());
    }
    if (l.avHeight)
        cbxMthMeasureMode.items << QStringLiteral("AvHeight");
    if (l.periodGroups)
        gbxPeriod.visible = gbxPumpSettings.visible = *l.periodGroups;
    if (l.gas2ValveFlush) {
        setOff(cbxGas2Idle, *l.gas2ValveFlush);
        setOff(cbxValveFlush, *l.gas2ValveFlush);
    }
    if (l.orlakGroup)
        gbxOrlak.visible = *l.orlakGroup;
    if (l.pumpIdle) {
        setOff(cbxPump1Idle, *l.pumpIdle);
        setOff(cbxPump2Idle, *l.pumpIdle);
    }
    if (l.trapMax) {
        const auto& t = *l.trapMax;
        speFlushTime.maxValue = t[0];
        // A negative entry takes the caller's maximum, raised to at least 1 so that the range is
        // not empty.
        speHeatTime.maxValue = t[1] < 0 ? std::max(1, maxHeat) : t[1];
        speCoolTime.maxValue = t[2];
        for (MthSpin* s : {&speFlushTime, &speHeatTime, &speCoolTime})
            s->setValue(s->value());
    }
    emitChanged();
}

// ---- lamp currents ----

QString TMethodPageState::LampCurrentText(int value, int scale) {
    // Wide: a stored value from a damaged or foreign file may be any 32-bit number,
    // and is shown as the current it stands for, however far off the bar's range.
    const float x = value == 255 ? static_cast<float>(scale)
                                 : static_cast<float>(static_cast<double>(int64_t{value} * scale) / 256.0);
    // A position is a fraction of 256 of the scale: 128 on the 40 scale gives "20.0 ma". The end
    // position 255 is shown as the full scale, since the plain formula would give 39.8 there.
    return QString::asprintf("%2.1f", static_cast<double>(x)) + QStringLiteral(" ma");
}

// Converts milliamperes to positions, the reverse of LampCurrentText. The first preset, 27.5 and
// 35.0, gives 176 and 149; because positions are whole numbers, 149 then reads "34.9 ma".
void TMethodPageState::SetLampCurrentBars(float primary, float boost) {
    TrackBarChanged(0, static_cast<int>(Rnd(primary * 256.0 / 40.0)));
    TrackBarChanged(1, static_cast<int>(Rnd(boost * 256.0 / 60.0)));
}

// Choosing an element overwrites both currents with its presets. An index outside the table
// changes the selection but leaves the currents. ShowMethodRec calls selectRadio directly to avoid
// this overwrite.
void TMethodPageState::ElementClicked(int index) {
    rgpElements.selectRadio(index);
    if (index >= 0 && index < static_cast<int>(std::size(kLampPresets)))
        SetLampCurrentBars(kLampPresets[index].primary, kLampPresets[index].boost);
    emitChanged();
}

// Tag 0 is the primary bar with a scale of 40, any other tag the boost bar with 60. Hint,
// selection end and label are all derived from the position the bar holds after setPosition(), so
// they agree with each other.
void TMethodPageState::TrackBarChanged(int tag, int position) {
    MthTrack& bar = tag == 0 ? tbrPrimary : tbrBoost;
    bar.setPosition(position);
    const QString text = LampCurrentText(bar.position, tag == 0 ? 40 : 60);
    bar.hint = text;
    bar.selEnd = bar.position;
    (tag == 0 ? lblPrimary : lblBoost) = text;
}

// ---- key and exit filters ----

MthSpin& TMethodPageState::Spin(MthSpinId id) {
    switch (id) {
    case MthSpinId::Delay: return speDelayTime;
    case MthSpinId::Analysis: return speAnalysisTime;
    case MthSpinId::Memory: return speMemoryTime;
    case MthSpinId::RPE: return speRPETime;
    case MthSpinId::Flush: return speFlushTime;
    case MthSpinId::Heat: return speHeatTime;
    case MthSpinId::Cool: return speCoolTime;
    case MthSpinId::OrlDelay: return speOrlDelayTime;
    case MthSpinId::OrlInjectionCount: return speOrlInjectionCount;
    case MthSpinId::OrlVaporisation: return speOrlVaporisationTime;
    case MthSpinId::OrlFlush: return speOrlFlushTime;
    case MthSpinId::OrlDesorb: return speOrlDesorbTime;
    case MthSpinId::OrlCool: return speOrlCoolTime;
    case MthSpinId::OrlInject: return speOrlInjectTime;
    case MthSpinId::OrlReload: return speOrlReloadTime;
    case MthSpinId::WarmupPeriod: return speWarmupPeriod;
    case MthSpinId::IdleAfter: return speIdleAfter;
    case MthSpinId::WashPosition: return speWashPosition;
    case MthSpinId::BlankRep: return speBlankRep;
    case MthSpinId::AboveTopStd: return speAboveTopStd;
    }
    // Reached only by a value outside the enumeration; the function returns a reference and so
    // needs some field to name.
    return speDelayTime;
}

// Checks the digit as if it were appended to the text, so that a number above the maximum cannot
// be typed. With a maximum of 20, "2" may be followed by "0" but not by "1", and "3" is accepted
// alone but takes no second digit.
KeyVerdict HeatTimeKey(const QString& text, int maxValue, QChar ch) {
    if (ch == kBackspace)
        return KeyVerdict::Accept;
    if (!isDigit(ch))
        return KeyVerdict::RefuseBeep;
    const QString maxText = QString::number(maxValue);
    // With a one-digit maximum the field takes a single digit from 1 up to it, and it must be
    // emptied before another is typed.
    if (maxValue < 10) {
        if (ch < QLatin1Char('1') || ch > maxText[0] || !text.isEmpty())
            return KeyVerdict::RefuseBeep;
        return KeyVerdict::Accept;
    }
    if (text.isEmpty())
        return ch == QLatin1Char('0') ? KeyVerdict::RefuseBeep : KeyVerdict::Accept;
    if (text.size() >= 2)
        return KeyVerdict::RefuseBeep;
    const QChar first = text[0];
    if (first > maxText[0])
        return KeyVerdict::RefuseBeep;
    if (first == maxText[0] && ch > maxText[1])
        return KeyVerdict::RefuseBeep;
    return KeyVerdict::Accept;
}

// Only the heat time is limited while typing. The other fields take any digits, and SpinExit
// brings the number into range.
KeyVerdict TMethodPageState::SpinKeyPress(MthSpinId id, QChar ch) {
    if (id == MthSpinId::AboveTopStd)
        return KeyVerdict::Refuse; // typing disabled
    if (id == MthSpinId::Heat)
        return HeatTimeKey(speHeatTime.text, speHeatTime.maxValue, ch);
    if (ch == kBackspace || isDigit(ch))
        return KeyVerdict::Accept;
    return KeyVerdict::RefuseBeep;
}

// Tidies the field when it is left. An empty field becomes 1, clamped to the range, so the Orlak
// delay with its minimum of 10 shows 10. Other text is read and rewritten: "007" becomes "7".
void TMethodPageState::SpinExit(MthSpinId id) {
    MthSpin& s = Spin(id);
    if (s.text.trimmed().isEmpty())
        s.setValue(1);
    else
        s.setValue(s.value());
}

// Lets only 1 to 100 be typed from left to right: no leading zero, a third digit only after "10",
// and that digit only a 0. Non-digits beep, while a digit that breaks the range is dropped
// silently.
KeyVerdict TMethodPageState::BcheckValKeyPress(QChar ch) {
    if (ch == kBackspace)
        return KeyVerdict::Accept;
    if (!isDigit(ch))
        return KeyVerdict::RefuseBeep;
    const QString& t = edtMthBcheckVal.text;
    if (t.isEmpty() && ch == QLatin1Char('0'))
        return KeyVerdict::Refuse;
    if (t == QLatin1String("10") && ch != QLatin1Char('0'))
        return KeyVerdict::Refuse;
    if (t.size() == 2 && t.toInt() > 10)
        return KeyVerdict::Refuse;
    if (t.size() >= 3)
        return KeyVerdict::Refuse;
    return KeyVerdict::Accept;
}

// Lets only 1 to 64 be typed: "6" takes a second digit up to 4, and "7", "8" and "9" take none.
// The digit is judged as if added at the end of the text.
KeyVerdict TMethodPageState::FilterKeyPress(QChar ch) {
    if (ch == kBackspace)
        return KeyVerdict::Accept;
    if (!isDigit(ch))
        return KeyVerdict::RefuseBeep;
    const QString& t = edtMthFilter.text;
    if (t.isEmpty() && ch == QLatin1Char('0'))
        return KeyVerdict::Refuse;
    if (t.size() >= 2)
        return KeyVerdict::Refuse;
    if (t == QLatin1String("6") && ch >= QLatin1Char('5'))
        return KeyVerdict::Refuse;
    if (t == QLatin1String("7") || t == QLatin1String("8") || t == QLatin1String("9"))
        return KeyVerdict::Refuse;
    return KeyVerdict::Accept;
}

// Backspace can empty either field, and strictInt would then throw on collecting.
void TMethodPageState::BcheckFilterExit() {
    if (edtMthBcheckVal.text.isEmpty())
        edtMthBcheckVal.text = QStringLiteral("1");
    if (edtMthFilter.text.isEmpty())
        edtMthFilter.text = QStringLiteral("1");
}

KeyVerdict TMethodPageState::BlankPkHtKeyPress(QChar ch) {
    if (ch == kBackspace || isDigit(ch))
        return KeyVerdict::Accept;
    // Accepts one separator at most; a second would make the text unreadable for strictFloat.
    if (ch == DecimalSeparator() && !ebxBlankPkHt.text.contains(DecimalSeparator()))
        return KeyVerdict::Accept;
    return KeyVerdict::RefuseBeep;
}

void TMethodPageState::BlankPkHtExit() {
    if (ebxBlankPkHt.text.isEmpty())
        ebxBlankPkHt.text = emptyPkHt();
}

// ---- clicks ----

void TMethodPageState::OverRangeActionClicked(int i) {
    // ShowMethodRec calls this too, after filling the fields, because which of them are enabled
    // depends on both the action and the sampler.
    gbxOverRangeActions.selectRadio(i);
    const int samp = host_ ? host_->SampType(inst_) : 0;
    bool wash = i == 1 || i == 2 || i == 3;
    // Action 2 uses the position only on the paired stations, types 1 and 2, and action 3 on types
    // 1 to 7. Action 1 enables it for every sample type.
    if (i == 2)
        wash = samp == 1 || samp == 2;
    else if (i == 3)
        wash = samp >= 1 && samp <= 7;
    speWashPosition.enabled = wash;
    lblWashPosition = wash;
    ebxBlankPkHt.enabled = lblBlankPkHt = i == 1;
    // Repeats stay available for all three washes, even where the position is disabled.
    speBlankRep.enabled = lblBlankRep = i == 1 || i == 2 || i == 3;
    emitChanged();
}

// Indexes 3 and 2 are the mode types of the Ostrel and Corvath layouts. The gain and mode lists
// need no refill because both types use the same ones, so the user's choice there survives the
// switch.
void TMethodPageState::UseAsOstrelClicked(bool checked) {
    cbxUseAsOstrel.checked = checked;
    gbxCorvath.visible = !checked;
    cbxMthType.itemIndex = checked ? 3 : 2;
    Model = checked ? mtOstrel : mtCorvath;
    if (host_)
        host_->UseAsOstrelSwitched(inst_, checked);
    emitChanged();
}

} // namespace tav
