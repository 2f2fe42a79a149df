/*
 * Common ground of the method tests: a window double, a sample record and a fixture with two page
 * slots. MethodHost answers the questions of the page and the method files from plain fields that
 * a test sets beforehand, and keeps what they report back for the test to check. SetUp points the
 * application folder and the user name at test values and hooks both slots to the host; TearDown
 * puts these two globals back. A page that a test builds itself needs its own setHost call to
 * reach this host.
 */
#pragma once
#include "analysis/calibration/Calibration.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPageState.h"
#include "common/TempDir.h"
#include "platform/DateTime.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

namespace tav::test {

// Records what the page and the method files ask of the window.
struct MethodHost : TMethodPageHost, TMethodFilesHost {
    int sampType = 0;
    int maxTrayPos = 0;
    int model = -1;
    QString caption;
    QList<std::pair<int, bool>> ostrelSwitches;
    QList<int> modified;
    TCalibration* calibration[2] = {nullptr, nullptr};

    int SampType(int) const override { return sampType; }
    int MaxTrayPos(int) const override { return maxTrayPos; }
    void UseAsOstrelSwitched(int inst, bool on) override { ostrelSwitches.append({inst, on}); }
    void MethodModified(int inst) override { modified.append(inst); }
    void SetCaption(const QString& c) override { caption = c; }
    int AnalyserModel(int) const override { return model; }
    // Instrument 2 gets the second entry, any other number the first. The pointers are not owned
    // and stay null until a test sets them.
    TCalibration* Calibration(int inst) override { return calibration[inst == 2 ? 1 : 0]; }
};

// A method whose every field differs from the page's start values and lies
// within the limits of the page laid out for `model`.
inline TMethodRec SampleMethod(int model) {
    TMethodRec m;
    m.MthLastModified = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0);
    m.MthUnit = 14;
    m.MthTitle = "Arsenic in water, low range";
    // A page laid out for mtAA_V3 collects the Ostrel type, so the sample carries that type;
    // otherwise the byte comparison of the round trip would fail.
    m.MthType = model == mtAA_V3 ? mtOstrel : model;
    m.MthName = "ArsLow";
    m.MthAuthorisedBy = "analyst";
    m.MthAutorange = "Yes";
    m.MthGain = 3;
    m.MthMode = model == mtBrandolin ? 0 : 2;
    m.MthMeasureMode = model == mtBrandolin ? "AvHeight" : "Area";
    m.MthBaseCheckType = "Units";
    m.MthBaseCheckValue = 57;
    m.MthFilterFactor = 63;
    m.setNotes(QStringLiteral("first line\r\nsecond line"));
    m.MthTime = {};
    m.MthTime.pDelay = 12;
    // Corvath's page allows up to 999 here, Ostrel's stops at 300.
    m.MthTime.pAnalysis = model == mtCorvath ? 640 : 250;
    m.MthTime.pMemory = 33;
    m.MthTimeRPE = 7;
    // The KD values sit just under that page's maxima of 120, 20 and 200. Heat stops at 4 on an
    // Ostrel page, so the other value lies right on that limit.
    m.MthGTime.pFlush = model == mtKD ? 110 : 20;
    m.MthGTime.pHeat = model == mtKD ? 18 : 4;
    m.MthGTime.pCool = model == mtKD ? 190 : 44;
    m.MthOrlakTime.pDelay = 150;
    m.MthOrlakTime.pVaporisation = 9;
    m.MthOrlakTime.pFlush = 31;
    m.MthOrlakTime.pDesorb = 12;
    m.MthOrlakTime.pCool = 41;
    m.MthOrlakTime.InjectionCount = 3;
    m.MthOrlakTime.pInject = 22;
    m.MthOrlakTime.pReload = 17;
    m.MthPump1Speed = 0;
    m.MthPump2Speed = 2;
    m.MthValveFlush = model == mtKD ? 0 : 1;
    m.MthLampCurrent.Element = 4;
    m.MthLampCurrent.PrimaryC = 201;
    m.MthLampCurrent.BoostC = 149;
    m.MthAutozero = true;
    m.MthAllowNegRes = true;
    m.MthBlankSub = true;
    m.MthWarmupPeriod = 42;
    m.MthIdleActive = true;
    m.MthIdlePeriod = 77;
    m.MthIdlePump1 = model != mtKD;
    m.MthIdlePump2 = model != mtKD;
    m.MthIdleGas1 = true;
    m.MthIdleGas2 = model != mtKD;
    m.MthIdleGas3 = model == mtCorvath || model == mtKD;
    m.MthIdleLamp = model == mtBrandolin;
    m.MthOvrAction = 2;
    // Beyond a tray of 20, yet such a method loads: with no sampler, the host's start state,
    // action 2 sends nothing to a tray position.
    m.MthOvrPos = 123;
    m.MthOvrRep = 4;
    m.MthOvrPkHt = 2.5f;
    m.MthAutodilute = true;
    m.MthExtrapolationPer100 = 35;
    m.MthKvrUseasTv = false;
    return m;
}

// Number texts with '.', set before the pages' start texts are made.
struct DotSeparator {
    DotSeparator() { DecimalSeparator() = '.'; }
};

class MethodFixture : public ::testing::Test {
protected:
    // Has to stay the first member: members are built in order of declaration, and the slots below
    // make their number texts before SetUp runs.
    DotSeparator dot;
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        DateFormat() = EnglishDateFormat();
        oldAppDir = AppDir();
        AppDir() = dir.path();
        QDir::setCurrent(dir.path());
        oldUser = CurrentUserName();
        CurrentUserName() = "analyst";
        QDir(dir.path()).mkpath("Methods");
        for (TMethodPageState* s : {&slot1, &slot2})
            s->setHost(&host);
    }
    void TearDown() override {
        AppDir() = oldAppDir;
        CurrentUserName() = oldUser;
    }
    QString methodPath(const QString& name) const { return dir.path() + "/Methods/" + name; }
    qint64 sizeOf(const QString& path) const { return QFileInfo(path).size(); }

    TempDir dir;
    QString oldAppDir, oldUser;
    ScriptedDialogs dialogs;
    // Declared before the slots, which point to it, so it is destroyed after them.
    MethodHost host;
    TMethodPageState slot1{1};
    TMethodPageState slot2{2};
};

} // namespace tav::test
