/*
 * Tests the page state of a method without a window: records go in through ShowMethodRec and come
 * out through CollectMethodRec, while key presses, exits and clicks are called as plain methods.
 * Layout comes first where a model matters, because ApplyModelLayout sets the limits, lists and
 * visible groups that the later calls work within. Tables of cases hold the expected results, and
 * SCOPED_TRACE names the failing row. Several tests use both slots to show that one page's edits,
 * limits and rights do not reach the other, although the two share one host.
 */
#include "MethodFixture.h"

#include "analysis/results/ResultRows.h"

#include <limits>

using namespace tav;
using namespace tav::test;

namespace {

using MethodPage = MethodFixture;

// Compares records in their file form, so a difference in any stored field shows without listing
// the fields here.
QByteArray bytesOf(const TMethodRec& m) { return recordToBytes(m); }

const TTavorineType kModels[] = {mtAtomicAbsorption, mtBrandolin, mtCorvath, mtOstrel, mtKD, mtAA_V3};

TEST_F(MethodPage, RecordToPageAndBackForEveryModel) {
    for (TTavorineType model : kModels) {
        SCOPED_TRACE(int(model));
        TMethodPageState page(1);
        page.setHost(&host);
        page.ApplyModelLayout(model, 20);
        const TMethodRec in = SampleMethod(model);
        page.ShowMethodRec(in);
        TMethodRec out;
        // CollectMethodRec leaves these two fields as it finds them, so they are preset to the
        // sample's values; without that the byte comparison below would fail.
        out.MthAutodilute = true;
        out.MthExtrapolationPer100 = 35;
        page.CollectMethodRec(out);
        EXPECT_EQ(bytesOf(out), bytesOf(in));
        // Shown as the page shows them.
        EXPECT_EQ(page.edtMthLastMod.text, "05 Mar 2024");
        // The text shows the day alone, but the page keeps the full value, here with 14:07, so
        // collecting does not lose the time.
        EXPECT_EQ(page.MthDate, in.MthLastModified);
        EXPECT_EQ(page.cbxMthUnit.text(), QString::fromUtf8("µg/g"));
        EXPECT_EQ(page.ebxBlankPkHt.text, "2.50");
        // A bar step is 1/256 of the scale, 40 for primary and 60 for boost: 201 * 40 / 256 is
        // 31.4, and 149 * 60 / 256 is 34.9.
        EXPECT_EQ(page.lblPrimary, "31.4 ma");
        EXPECT_EQ(page.lblBoost, "34.9 ma");
    }
}

// The controls are set to differ from the record, so a collect that read them would be noticed.
// Whoever collects for a save has to fill in these two fields from the controls separately.
TEST_F(MethodPage, CollectKeepsAutodiluteAndExtrapolationOfTheRecord) {
    slot1.cbxAutodilute.checked = false;
    slot1.speAboveTopStd.setValue(50);
    TMethodRec m;
    m.MthAutodilute = true;
    m.MthExtrapolationPer100 = 77;
    slot1.CollectMethodRec(m);
    EXPECT_TRUE(m.MthAutodilute);
    EXPECT_EQ(m.MthExtrapolationPer100, 77);
    // The date is the loaded method's, not the clock's; index 0 of the notes is 0.
    EXPECT_EQ(m.MthLastModified, 0.0);
    EXPECT_EQ(m.MthNotes[0], 0);
}

// The slot has had neither a layout nor a record, so these are the values it is built with. They
// include type 3 and, with no lamp element picked yet, element -1.
TEST_F(MethodPage, StartValuesOfTheForm) {
    TMethodRec m;
    slot1.CollectMethodRec(m);
    EXPECT_EQ(m.MthTime.pDelay, 10);
    EXPECT_EQ(m.MthTime.pAnalysis, 30);
    EXPECT_EQ(m.MthTime.pMemory, 60);
    EXPECT_EQ(m.MthGTime.pHeat, 4);
    EXPECT_EQ(m.MthOrlakTime.pInject, 45);
    EXPECT_EQ(m.MthOrlakTime.pReload, 35);
    EXPECT_EQ(m.MthPump1Speed, 2);
    EXPECT_EQ(m.MthPump2Speed, 1);
    EXPECT_EQ(m.MthAutorange.str(), "No");
    EXPECT_EQ(m.MthMeasureMode.str(), "Height");
    EXPECT_EQ(m.MthBaseCheckType.str(), "None");
    EXPECT_EQ(m.MthType, 3);
    EXPECT_EQ(m.MthIdlePeriod, 6);
    EXPECT_FLOAT_EQ(m.MthOvrPkHt, 1.0f);
    EXPECT_EQ(m.MthLampCurrent.Element, -1);
}

TEST_F(MethodPage, NonNumbersStopCollecting) {
    TMethodRec m;
    slot1.edtMthFilter.text = "x";
    EXPECT_THROW(slot1.CollectMethodRec(m), MethodConvertError);
    // The filter is made valid again so that the second exception can come from the peak height
    // alone. Setting a text directly bypasses the key filter, which would have refused the second
    // point.
    slot1.edtMthFilter.text = "8";
    slot1.ebxBlankPkHt.text = "1.2.3";
    EXPECT_THROW(slot1.CollectMethodRec(m), ConvertError);
}

TEST_F(MethodPage, LampPresetsPerElement) {
    struct Case {
        int element;
        int primary, boost;
        const char *primaryText, *boostText;
    };
    // The texts follow from the positions: 176 * 40 / 256 is 27.5 for the first primary, and 107 *
    // 60 / 256 is 25.08, shown as 25.1, for the second boost. A changed preset needs its text
    // changed too.
    const Case cases[] = {
        {0, 176, 149, "27.5 ma", "34.9 ma"}, {1, 128, 107, "20.0 ma", "25.1 ma"},
        {2, 112, 64, "17.5 ma", "15.0 ma"},  {3, 96, 75, "15.0 ma", "17.6 ma"},
        {4, 77, 43, "12.0 ma", "10.1 ma"},   {5, 128, 85, "20.0 ma", "19.9 ma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        slot1.ElementClicked(c.element);
        EXPECT_EQ(slot1.rgpElements.itemIndex, c.element);
        EXPECT_EQ(slot1.tbrPrimary.position, c.primary);
        EXPECT_EQ(slot1.tbrBoost.position, c.boost);
        EXPECT_EQ(slot1.lblPrimary, c.primaryText);
        EXPECT_EQ(slot1.lblBoost, c.boostText);
        EXPECT_EQ(slot1.tbrBoost.hint, c.boostText);
        EXPECT_EQ(slot1.tbrBoost.selEnd, c.boost);
    }
    // The other slot's bars are its own.
    EXPECT_EQ(slot2.tbrPrimary.position, 0);
    // The top of a bar reads the full scale.
    EXPECT_EQ(TMethodPageState::LampCurrentText(255, 40), "40.0 ma");
    // The plain rule would give 255 * 60 / 256, or 59.8, so the top position is a case of its own.
    EXPECT_EQ(TMethodPageState::LampCurrentText(255, 60), "60.0 ma");
    // One step lower the plain rule holds again: 254 * 40 / 256 is 39.69.
    EXPECT_EQ(TMethodPageState::LampCurrentText(254, 40), "39.7 ma");
    // Stored values far off the bars' range (a damaged or foreign file) show the
    // current they stand for.
    EXPECT_EQ(TMethodPageState::LampCurrentText(std::numeric_limits<int>::max(), 60), "503316480.0 ma");
    EXPECT_EQ(TMethodPageState::LampCurrentText(std::numeric_limits<int>::min(), 40), "-335544320.0 ma");
    // 40000000 * 60 is 2400000000, more than a 32-bit int holds, so the product must not be formed
    // in int. Divided by 256 it gives the expected 9375000.
    EXPECT_EQ(TMethodPageState::LampCurrentText(40000000, 60), "9375000.0 ma");
    EXPECT_EQ(TMethodPageState::LampCurrentText(-256, 60), "-60.0 ma");
}

TEST_F(MethodPage, BoostFileScaleRoundsToEven) {
    // The file holds one and a half times the bar position. Odd positions land on a half, which
    // goes to the even neighbour: up for 149, down for 255.
    EXPECT_EQ(BoostToFile(149), 224); // 223.5
    EXPECT_EQ(BoostFromFile(224), 149);
    EXPECT_EQ(BoostToFile(255), 382); // 382.5
    EXPECT_EQ(BoostFromFile(382), 255);
    // Rounding moves the file value by at most a half, which is a third of a bar step on the way
    // back. The nearest whole position is therefore the one that was saved, and repeated saves
    // cannot make the bar drift.
    for (int p = 0; p <= 255; ++p)
        ASSERT_EQ(BoostFromFile(BoostToFile(p)), p) << p;
}

TEST_F(MethodPage, HeatTimeKeysByEachSlotsOwnTextAndMaximum) {
    const QChar bs(0x08);
    struct Case {
        int max;
        const char* text;
        QChar key;
        KeyVerdict want;
    };
    // A digit is judged by the number it would make, which must lie within 1 and the maximum. With
    // a maximum of 20, '0' after "2" makes 20 and passes, while '1' makes 21 and beeps. A leading
    // 0 is refused, and backspace passes even when a further digit would not.
    const Case cases[] = {
        {4, "", '1', KeyVerdict::Accept},       {4, "", '4', KeyVerdict::Accept},
        {4, "", '5', KeyVerdict::RefuseBeep},   {4, "", '0', KeyVerdict::RefuseBeep},
        {4, "3", '1', KeyVerdict::RefuseBeep},  {4, "3", bs, KeyVerdict::Accept},
        {20, "", '3', KeyVerdict::Accept},      {20, "3", '0', KeyVerdict::RefuseBeep},
        {20, "2", '0', KeyVerdict::Accept},     {20, "2", '1', KeyVerdict::RefuseBeep},
        {20, "1", '9', KeyVerdict::Accept},     {20, "", '0', KeyVerdict::RefuseBeep},
        {20, "20", '0', KeyVerdict::RefuseBeep}, {20, "1", 'a', KeyVerdict::RefuseBeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 '%2' + %3").arg(c.max).arg(c.text).arg(c.key).toStdString());
        EXPECT_EQ(HeatTimeKey(c.text, c.max, c.key), c.want);
    }
    // Each slot judges by its own edit.
    slot1.SetHeatMax(20);
    slot2.SetHeatMax(4);
    slot1.speHeatTime.text = "2";
    slot2.speHeatTime.text = "";
    // The same key gets opposite verdicts: it makes 20 in slot 1, whose maximum is 20, but a
    // leading 0 in the empty edit of slot 2.
    EXPECT_EQ(slot1.SpinKeyPress(MthSpinId::Heat, '0'), KeyVerdict::Accept);
    EXPECT_EQ(slot2.SpinKeyPress(MthSpinId::Heat, '0'), KeyVerdict::RefuseBeep);
    EXPECT_EQ(slot2.SpinKeyPress(MthSpinId::Heat, '3'), KeyVerdict::Accept);
}

TEST_F(MethodPage, KeyFiltersOfTheEdits) {
    const QChar bs(0x08);
    struct Case {
        const char* control;
        const char* text;
        QChar key;
        KeyVerdict want;
    };
    // The base check value runs from 1 to 100 and the filter from 1 to 64. A digit that leads out
    // of the range is refused silently: '0' after "10" makes 100 and passes, '1' makes 101 and
    // does not. A key that is no digit beeps. The peak height takes one decimal separator, the
    // current one, so a comma beeps while the separator is a point.
    const Case cases[] = {
        {"bcheck", "", '0', KeyVerdict::Refuse},      {"bcheck", "", '5', KeyVerdict::Accept},
        {"bcheck", "10", '0', KeyVerdict::Accept},    {"bcheck", "10", '1', KeyVerdict::Refuse},
        {"bcheck", "11", '0', KeyVerdict::Refuse},    {"bcheck", "100", '0', KeyVerdict::Refuse},
        {"bcheck", "9", '9', KeyVerdict::Accept},     {"bcheck", "9", 'x', KeyVerdict::RefuseBeep},
        {"bcheck", "100", bs, KeyVerdict::Accept},
        {"filter", "", '0', KeyVerdict::Refuse},      {"filter", "6", '4', KeyVerdict::Accept},
        {"filter", "6", '5', KeyVerdict::Refuse},     {"filter", "7", '0', KeyVerdict::Refuse},
        {"filter", "64", '1', KeyVerdict::Refuse},    {"filter", "5", '9', KeyVerdict::Accept},
        {"filter", "", '-', KeyVerdict::RefuseBeep},
        {"pkht", "1", '.', KeyVerdict::Accept},       {"pkht", "1.0", '.', KeyVerdict::RefuseBeep},
        {"pkht", "1.0", '5', KeyVerdict::Accept},     {"pkht", "1", ',', KeyVerdict::RefuseBeep},
        {"spin", "12", '3', KeyVerdict::Accept},      {"spin", "12", '-', KeyVerdict::RefuseBeep},
        {"type", "", 'a', KeyVerdict::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 '%2' + %3").arg(c.control, c.text).arg(c.key).toStdString());
        const QString control = c.control;
        KeyVerdict got{};
        if (control == "bcheck") {
            slot1.edtMthBcheckVal.text = c.text;
            got = slot1.BcheckValKeyPress(c.key);
        } else if (control == "filter") {
            slot1.edtMthFilter.text = c.text;
            got = slot1.FilterKeyPress(c.key);
        } else if (control == "pkht") {
            slot1.ebxBlankPkHt.text = c.text;
            got = slot1.BlankPkHtKeyPress(c.key);
        } else if (control == "spin") {
            slot1.speDelayTime.text = c.text;
            got = slot1.SpinKeyPress(MthSpinId::Delay, c.key);
        } else {
            got = slot1.MthTypeKeyPress(c.key);
        }
        EXPECT_EQ(got, c.want);
    }
    // Unlike the delay edit, this one turns down a typed digit, and does so without a beep.
    EXPECT_EQ(slot1.SpinKeyPress(MthSpinId::AboveTopStd, '5'), KeyVerdict::Refuse);
}

TEST_F(MethodPage, EmptyEditsAreRefilledOnExit) {
    slot1.speRPETime.text = "";
    slot1.SpinExit(MthSpinId::RPE);
    EXPECT_EQ(slot1.speRPETime.text, "1");
    slot1.speOrlDelayTime.text = "";
    // The refill value 1 is below this edit's minimum, so the range check has to come after the
    // refill.
    slot1.SpinExit(MthSpinId::OrlDelay); // 1, held within 10..200
    EXPECT_EQ(slot1.speOrlDelayTime.text, "10");
    slot1.speDelayTime.text = "999";
    slot1.SpinExit(MthSpinId::Delay);
    EXPECT_EQ(slot1.speDelayTime.text, "300");
    slot1.edtMthBcheckVal.text = "";
    slot1.edtMthFilter.text = "";
    // One exit handler serves both edits, so leaving either of them refills the other as well.
    slot1.BcheckFilterExit();
    EXPECT_EQ(slot1.edtMthBcheckVal.text, "1");
    EXPECT_EQ(slot1.edtMthFilter.text, "1");
    slot1.ebxBlankPkHt.text = "";
    // Changed after the slot was built, to show that the refill uses the separator in force at
    // that moment. SetUp sets the point again for the next test.
    DecimalSeparator() = ',';
    slot1.BlankPkHtExit();
    EXPECT_EQ(slot1.ebxBlankPkHt.text, "1,00");
}

TEST_F(MethodPage, NotesOf1023CharactersWithLineBreaks) {
    // 20 lines: each line break takes two bytes in the record.
    QString text;
    while (text.size() < 2000)
        text += QString::fromUtf8("Zeile ä € %1 ....................................\n").arg(text.size());
    // The record has 1024 bytes with the text starting at index 1, which leaves 1023. FitNotes has
    // to count a line break as two of them, although the page holds it as one character.
    const QString fitted = TMethodPageState::FitNotes(text);
    slot1.memMthNotes = fitted;
    TMethodRec m;
    slot1.CollectMethodRec(m);
    EXPECT_EQ(m.MthNotes[0], 0);
    const int breaks = static_cast<int>(fitted.count('\n'));
    EXPECT_GT(breaks, 10);
    // One byte may stay unused: when a line break comes next and a single byte is left, the break
    // is dropped whole.
    EXPECT_GE(fitted.size() + breaks, 1022);
    EXPECT_LE(fitted.size() + breaks, 1023);
    // CR LF in the record, one byte per character (Windows-1252).
    const QByteArray stored(m.MthNotes.data() + 1, 1023);
    EXPECT_EQ(stored.count("\r\n"), breaks);
    EXPECT_TRUE(stored.contains("\xe4 \x80"));

    slot2.ShowMethodRec(m);
    EXPECT_EQ(slot2.memMthNotes, fitted);
    TMethodRec back;
    slot2.CollectMethodRec(back);
    // Compares the whole field, including index 0 and whatever follows the text, so showing and
    // collecting again must not change a byte.
    EXPECT_EQ(QByteArray(back.MthNotes.data(), 1024), QByteArray(m.MthNotes.data(), 1024));

    // A text longer than the record holds is cut, never a line break in half.
    QString longText = QString(1022, 'a') + "\nb";
    // The 1022 letters fill indexes 1 to 1022. The line break would need 1023 and 1024, and the
    // latter is past the end, so the break and the "b" after it are left out and index 1023
    // becomes 0.
    TMethodPageState::NotesToRecord(longText, m.MthNotes);
    EXPECT_EQ(m.MthNotes[1022], 'a');
    EXPECT_EQ(m.MthNotes[1023], 0);
    EXPECT_EQ(TMethodPageState::FitNotes(longText), QString(1022, 'a'));
}

TEST_F(MethodPage, GainAndModeListsPerModel) {
    struct Case {
        int type;
        QStringList gain, mode;
        int mthType;
    };
    const Case cases[] = {
        {0, {"1", "3", "10", "30"}, {"Absorption", "Reference", "Transmission Loss"}, 0},
        {1, {"1", "10", "100", "1000"}, {"Emission"}, 1},
        {2, {"1", "10", "100", "1000"}, {"Ratio", "Reference", "Emission"}, 2},
        {4, {"1", "10", "100", "1000"}, {"Ratio", "Reference", "Emission"}, 4},
        {5, {"1", "10", "100", "1000"}, {"Ratio", "Reference", "Emission"}, 4}, // 5 leaves the type
    };
    // The order of the rows matters: type 5 does not touch the type box, so its row expects the 4
    // left by the row before it.
    for (const Case& c : cases) {
        // Moved off the first entry so that the return to index 0 after refilling can be seen.
        slot1.cbxMthGain.itemIndex = 2;
        slot1.FillGainModeLists(c.type);
        EXPECT_EQ(slot1.cbxMthGain.items, c.gain);
        EXPECT_EQ(slot1.cbxMthMode.items, c.mode);
        EXPECT_EQ(slot1.cbxMthGain.itemIndex, 0);
        EXPECT_EQ(slot1.cbxMthType.itemIndex, c.mthType);
        EXPECT_EQ(slot1.CurrentModeGainType, c.type);
    }
}

TEST_F(MethodPage, EnabledAndShownControlsPerModel) {
    struct Case {
        TTavorineType model;
        bool corvath, lamp, ostrelSwitch, primaryIdle, gas3Idle, period, gas2, orlak, pumpIdle;
        int analysisMax, flushMax, heatMax, coolMax;
        QStringList measure;
    };
    const Case cases[] = {
        {mtAtomicAbsorption, false, false, false, false, false, true, true, false, true, 300, 300, 4, 300, {"Height", "Area"}},
        {mtBrandolin, false, true, false, true, false, true, true, false, true, 300, 300, 4, 300, {"Height", "Area", "AvHeight"}},
        {mtCorvath, true, false, true, false, true, true, true, false, true, 999, 300, 12, 300, {"Height", "Area"}},
        {mtOstrel, false, false, false, false, false, true, true, false, true, 300, 300, 4, 300, {"Height", "Area"}},
        {mtKD, true, false, false, false, true, false, false, true, false, 300, 120, 20, 200, {"Height", "Area"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.model));
        TMethodPageState p(1);
        // Ticked before the layout, because an unticked box could not show that switching it off
        // also clears it.
        for (MthCheck* b : {&p.cbxPrimaryIdle, &p.cbxGas3Idle, &p.cbxGas2Idle, &p.cbxValveFlush, &p.cbxPump1Idle})
            b->checked = true;
        p.ApplyModelLayout(c.model, 12);
        EXPECT_EQ(p.gbxCorvath.visible, c.corvath);
        EXPECT_EQ(p.gbxLampSetting.visible, c.lamp);
        EXPECT_EQ(p.cbxUseAsOstrel.visible, c.ostrelSwitch);
        EXPECT_EQ(p.cbxPrimaryIdle.enabled, c.primaryIdle);
        EXPECT_EQ(p.cbxPrimaryIdle.checked, c.primaryIdle); // "off" also unticks
        EXPECT_EQ(p.cbxGas3Idle.enabled, c.gas3Idle);
        EXPECT_EQ(p.gbxPeriod.visible, c.period);
        // The pump settings share the period column since both groups appear and vanish together;
        // in the same way the valve flush box below follows the gas 2 column.
        EXPECT_EQ(p.gbxPumpSettings.visible, c.period);
        EXPECT_EQ(p.cbxGas2Idle.enabled, c.gas2);
        EXPECT_EQ(p.cbxValveFlush.enabled, c.gas2);
        EXPECT_EQ(p.gbxOrlak.visible, c.orlak);
        EXPECT_EQ(p.cbxPump1Idle.enabled, c.pumpIdle);
        EXPECT_EQ(p.cbxPump2Idle.enabled, c.pumpIdle);
        EXPECT_EQ(p.speAnalysisTime.maxValue, c.analysisMax);
        EXPECT_EQ(p.speFlushTime.maxValue, c.flushMax);
        EXPECT_EQ(p.speHeatTime.maxValue, c.heatMax);
        EXPECT_EQ(p.speCoolTime.maxValue, c.coolMax);
        EXPECT_EQ(p.cbxMthMeasureMode.items, c.measure);
        // A KD page uses the Corvath group for its own periods, so the caption has to change with
        // the model.
        if (c.model == mtKD) {
            EXPECT_EQ(p.gbxCorvath.caption, "Keldermont Period Settings");
        }
    }
    // No identification after a KD: Ostrel lists, the KD-only rows stay.
    TMethodPageState p(1);
    p.ApplyModelLayout(mtKD, 4);
    // Both layouts must run on the same page, as the group still visible below is left over from
    // the first call.
    p.ApplyModelLayout(mtOstrel, 4, true);
    EXPECT_EQ(p.CurrentModeGainType, 3);
    EXPECT_FALSE(p.gbxCorvath.visible);
    EXPECT_TRUE(p.gbxOrlak.visible);
}

TEST_F(MethodPage, RightsDecideSaveButtonsAndSettings) {
    EXPECT_TRUE(slot1.SaveButtonsVisible());
    // Rights belong to one slot: this call withdraws them from slot 1, and slot 2 stays editable.
    slot1.SetRights({.editMethod = false});
    EXPECT_FALSE(slot1.SaveButtonsVisible());
    EXPECT_FALSE(slot1.SettingsEditable());
    EXPECT_TRUE(slot2.SettingsEditable());
}

TEST_F(MethodPage, OverRangeActionsBySampler) {
    struct Case {
        int samp, action;
        bool wash, pkHt, rep;
    };
    // Action 1 enables all three edits, even without a sampler, and it alone needs the peak
    // height. For action 2 the wash position is off with sampler types 0 and 3 but on with 1 and
    // 2; for action 3 it is off just for type 0, so an unfamiliar type such as 7 counts as a
    // sampler. The repeat count is needed for actions 1 to 3.
    const Case cases[] = {
        {0, 0, false, false, false}, {0, 1, true, true, true},   {3, 2, false, false, true},
        {1, 2, true, false, true},   {2, 2, true, false, true},  {3, 3, true, false, true},
        {0, 3, false, false, true},  {7, 3, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("sampler %1 action %2").arg(c.samp).arg(c.action).toStdString());
        // Set before the click, because the page asks the host for the sampler while it handles
        // the action.
        host.sampType = c.samp;
        slot1.OverRangeActionClicked(c.action);
        EXPECT_EQ(slot1.speWashPosition.enabled, c.wash);
        EXPECT_EQ(slot1.lblWashPosition, c.wash);
        EXPECT_EQ(slot1.ebxBlankPkHt.enabled, c.pkHt);
        EXPECT_EQ(slot1.lblBlankPkHt, c.pkHt);
        EXPECT_EQ(slot1.speBlankRep.enabled, c.rep);
    }
}

TEST_F(MethodPage, UseAsOstrelSwitch) {
    slot2.ApplyModelLayout(mtCorvath, 4);
    // Switching on gives a Corvath page the Ostrel type, 3, and hides its period group; switching
    // off must bring back both the group and type 2.
    slot2.UseAsOstrelClicked(true);
    EXPECT_FALSE(slot2.gbxCorvath.visible);
    EXPECT_EQ(slot2.cbxMthType.itemIndex, 3);
    slot2.UseAsOstrelClicked(false);
    EXPECT_TRUE(slot2.gbxCorvath.visible);
    EXPECT_EQ(slot2.cbxMthType.itemIndex, 2);
    // The host hears of both directions, in order and with the number of the slot, so the window
    // can tell which instrument changed.
    ASSERT_EQ(host.ostrelSwitches.size(), 2);
    EXPECT_EQ(host.ostrelSwitches[0], std::make_pair(2, true));
    EXPECT_EQ(host.ostrelSwitches[1], std::make_pair(2, false));
}

TEST_F(MethodPage, EditsMarkTheMethodChanged) {
    slot2.TitleKeyDown();
    EXPECT_TRUE(slot2.MthModified);
    EXPECT_FALSE(slot1.MthModified);
    // The host is told once, with the instrument number 2, while the flag is set on the edited
    // slot alone.
    EXPECT_EQ(host.modified, QList<int>{2});
}

} // namespace
