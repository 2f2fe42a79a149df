/*
 * Runs a language change against real instrument, sampler and tray objects and checks that their
 * texts follow. Translations go into the shared text table first, then each step registered with
 * the switch pushes texts into its own objects, and change() runs the steps before it returns. No
 * window is needed for that.
 */
#include "frame/LanguageSwitch.h"

#include "instruments/analyser/TavorineInst.h"
#include "instruments/analyser/TavorineTexts.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace tav;

// Inside Qt's namespace the function is found by argument-dependent lookup, so a failed comparison
// prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// The main window's language change with the real drivers and tray views:
// every text is in the new language before change() returns.
TEST(DriverLanguageTest, DriversAndTrayViewsFollowTheLanguage) {
    TextTable& t = TextTable::instance();
    t.clearTranslations();
    t.setText(2, "strtavConst5", "Gerät antwortet nicht");
    t.setText(2, "strasMessage1", "Probengeber-Fehler:");
    t.setText(2, "strctASContlBtnHint", "Probengeber anzeigen");
    t.setText(2, "strctInstrument", "Gerät");

    TTavorineInst inst1, inst2;
    TASampler sampler1, sampler2;
    TAutoSampler tray1, tray2;

    LanguageSwitch sw;
    sw.setStep(LanguageSwitch::Drivers, [&] {
        for (TTavorineInst* a : {&inst1, &inst2})
            a->SetLanguage();
        for (TASampler* s : {&sampler1, &sampler2})
            s->SetLanguage();
    });
    sw.setStep(LanguageSwitch::TrayViews, [&] {
        // Fetched inside the step, so that the texts are those of the new language and not of the
        // moment of registration.
        const TrayViewTexts texts = LanguageTexts::trayViewTexts();
        for (TAutoSampler* v : {&tray1, &tray2})
            v->SetLanguage(texts.buttonHint, texts.washLabel, texts.posLabel1, texts.posLabel2);
    });

    // The switch counts languages from 0 and the table's translations used here are stored under
    // 2, so 1 selects them.
    sw.change(1); // GERMAN
    EXPECT_EQ(strctInstrument, "Gerät");
    EXPECT_EQ(strtavConst5, "Gerät antwortet nicht");
    EXPECT_EQ(sampler1.MessageText(SamplerText::AutosamplerError), "Probengeber-Fehler:");
    EXPECT_EQ(sampler2.MessageText(SamplerText::AutosamplerError), "Probengeber-Fehler:");
    EXPECT_EQ(tray2.viewControlButton()->toolTip(), "Probengeber anzeigen");
    // Untranslated keys stay English.
    EXPECT_EQ(sampler1.MessageText(SamplerText::Initialising), "Initialising");

    sw.change(0); // back to ENGLISH
    EXPECT_EQ(strtavConst5, "Instrument not responding");
    EXPECT_EQ(sampler1.MessageText(SamplerText::AutosamplerError), "Autosampler Error:");
    EXPECT_EQ(tray1.viewControlButton()->toolTip(), "View Autosampler Control");
    // The table is a single shared instance; translations left in it would reach later tests.
    t.clearTranslations();
}
