/*
 * Drives the method page as a user would and compares it with the state object behind it. Data is
 * checked both ways: a record or layout put into the state must show up in the widgets, and typed
 * keys, clicks and a chosen history entry must reach the state. Each state exists before the page
 * built on it, and the page is shown before visibility is asked for. Two of the tests also save
 * pictures of the page.
 */
#include "MethodFixture.h"

#include "analysis/method/MethodPage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>

using namespace tav;
using namespace tav::test;

namespace {

using MethodPageView = MethodFixture;

// The folder lies beside the test program, so a QCoreApplication must exist. mkpath also succeeds
// when the folder is already there.
QString shotPath(const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/shots";
    QDir().mkpath(dir);
    return dir + "/" + name + ".png";
}

// Sends one key press per character straight to the widget, so window focus does not matter. The
// key code is 0 and the character travels as the event's text, so a filter has to judge the text.
// sendEvent returns after the press was handled, and callers can check at once.
void typeInto(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

QLineEdit* editOf(QWidget* spin) { return spin->findChild<QLineEdit*>(); }

TEST_F(MethodPageView, ScreenshotPerModel) {
    const std::pair<TTavorineType, const char*> models[] = {
        {mtAtomicAbsorption, "atomic_absorption"}, {mtBrandolin, "brandolin"}, {mtCorvath, "corvath"},
        {mtOstrel, "ostrel"}, {mtKD, "keldermont"},
    };
    for (auto [model, name] : models) {
        SCOPED_TRACE(name);
        TMethodPageState state(1);
        state.setHost(&host);
        state.ApplyModelLayout(model, 20);
        TMethodRec m = SampleMethod(model);
        m.setNotes("Acid digest, 5 % HCl.\r\nRinse between samples.");
        state.ShowMethodRec(m);
        TMethodPage page(state);
        page.resize(1280, 720);
        page.show();
        QApplication::processEvents();
        const QImage img = page.grab().toImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(shotPath(QString("method_page_%1").arg(name))));

        // What the model shows and hides.
        auto group = [&](const char* title) {
            // isVisible is true for a child only once its window is shown too, which is why
            // page.show() comes first. A title that matches no group box counts as hidden.
            for (QGroupBox* g : page.findChildren<QGroupBox*>())
                if (g->title() == title)
                    return g->isVisible();
            return false;
        };
        EXPECT_EQ(group("Lamp Current Setting"), model == mtBrandolin);
        EXPECT_EQ(group("Corvath Period Settings"), model == mtCorvath);
        EXPECT_EQ(group("Keldermont Period Settings"), model == mtKD);
        EXPECT_EQ(group("63.170 Settings"), model == mtKD);
        EXPECT_EQ(group("Period Settings"), model != mtKD);
        EXPECT_TRUE(page.control("speMemoryTime")->isVisible());
        EXPECT_EQ(page.control("cbxUseAsOstrel")->isVisible(), model == mtCorvath);
        EXPECT_EQ(page.control("cbxPrimaryIdle")->isEnabled(), model == mtBrandolin);
        EXPECT_EQ(page.control("cbxGas3Idle")->isEnabled(), model == mtCorvath || model == mtKD);
        // The record's values are on the page.
        EXPECT_EQ(qobject_cast<QComboBox*>(page.control("cbxMthMeasureMode"))->currentText(),
                  model == mtBrandolin ? "AvHeight" : "Area");
        EXPECT_EQ(qobject_cast<QSlider*>(page.control("tbrBoost"))->value(), 149);
        EXPECT_EQ(qobject_cast<QPlainTextEdit*>(page.control("memMthNotes"))->toPlainText(),
                  "Acid digest, 5 % HCl.\nRinse between samples.");
        // Run Wash without a 46.110 or 46.220 sampler: the wash position stays off.
        EXPECT_FALSE(page.control("speWashPosition")->isEnabled());
        EXPECT_TRUE(page.control("speBlankRep")->isEnabled());
    }
}

TEST_F(MethodPageView, KeysGoThroughTheFilters) {
    slot1.ApplyModelLayout(mtKD, 20); // heat maximum 20
    TMethodPage page(slot1);
    page.show();
    QLineEdit* heat = editOf(page.control("speHeatTime"));
    heat->clear();
    slot1.speHeatTime.text.clear();
    // With a maximum of 20 the 3 is taken and the 0 refused, as 30 would be too large; 20 itself
    // passes below.
    typeInto(heat, "30");
    EXPECT_EQ(heat->text(), "3");
    heat->clear();
    typeInto(heat, "20");
    EXPECT_EQ(heat->text(), "20");
    EXPECT_EQ(slot1.speHeatTime.value(), 20);

    auto* filter = qobject_cast<QLineEdit*>(page.control("edtMthFilter"));
    filter->clear();
    // The leading 0 is refused, 6 is taken, then 5 and 9 are refused, as 65 and 69 are too large.
    // The 4 typed next makes 64, which is allowed, and the x is no digit.
    typeInto(filter, "0659");
    EXPECT_EQ(filter->text(), "6");
    typeInto(filter, "4x");
    EXPECT_EQ(filter->text(), "64");
    TMethodRec m;
    slot1.CollectMethodRec(m);
    EXPECT_EQ(m.MthFilterFactor, 64);

    auto* type = qobject_cast<QComboBox*>(page.control("cbxMthType"));
    const int before = type->currentIndex();
    // Left to itself, a combo box would jump to an entry that starts with the typed letter; the
    // page has to prevent that.
    typeInto(type, "K");
    EXPECT_EQ(type->currentIndex(), before);

    auto* title = qobject_cast<QLineEdit*>(page.control("ebxMthTitle"));
    // Cleared because the typing above may have set it; the check below then depends on the title
    // alone.
    slot1.MthModified = false;
    typeInto(title, "Hg");
    EXPECT_EQ(title->text(), "Hg");
    EXPECT_EQ(slot1.ebxMthTitle.text, "Hg");
    EXPECT_TRUE(slot1.MthModified);
}

TEST_F(MethodPageView, ElementsRightsAndNotes) {
    slot2.ApplyModelLayout(mtBrandolin, 4);
    TMethodPage page(slot2);
    page.resize(1280, 720);
    page.show();
    QApplication::processEvents();
    auto* elements = qobject_cast<QGroupBox*>(page.control("rgpElements"));
    auto buttons = elements->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 6);
    buttons[4]->click(); // Bi
    EXPECT_EQ(qobject_cast<QSlider*>(page.control("tbrPrimary"))->value(), 77);
    EXPECT_EQ(qobject_cast<QSlider*>(page.control("tbrBoost"))->value(), 43);
    EXPECT_TRUE(slot2.MthModified);

    // A note longer than the record holds is cut when it is typed in.
    auto* notes = qobject_cast<QPlainTextEdit*>(page.control("memMthNotes"));
    // Of 1100 characters 1023 stay, in the widget and in the state. The text arrives in one go, so
    // the cut cannot depend on key presses.
    notes->setPlainText(QString(1100, 'n'));
    EXPECT_EQ(notes->toPlainText().size(), 1023);
    EXPECT_EQ(slot2.memMthNotes.size(), 1023);

    // Without the "Edit Method" right: no save buttons, no settings to change.
    slot2.SetRights({.editMethod = false});
    EXPECT_FALSE(page.saveAction()->isVisible());
    EXPECT_FALSE(page.saveAsAction()->isVisible());
    EXPECT_TRUE(page.loadAction()->isVisible());
    for (const char* name : {"speDelayTime", "cbxMthGain", "rgpElements", "tbrPrimary", "cbxIdle", "ebxMthTitle"})
        EXPECT_FALSE(page.control(name)->isEnabled()) << name;
    EXPECT_TRUE(notes->isReadOnly());
    QApplication::processEvents();
    EXPECT_TRUE(page.grab().toImage().save(shotPath("method_page_no_rights")));
}

TEST_F(MethodPageView, ToolButtonsAndHistory) {
    TMethodFiles files(host);
    host.model = mtOstrel;
    slot1.ApplyModelLayout(mtOstrel, 4);
    slot1.ebxMthTitle.text = "History";
    const QString file = methodPath("H.mef");
    // The first save holds the delay time 10 that is expected back at the end, the second holds
    // 77. Together they give the file two history entries.
    files.SaveMethodFile(slot1, file, nullptr, false, false);
    slot1.speDelayTime.setValue(77);
    files.SaveMethodFile(slot1, file, nullptr, false, true);
    TMethodPage page(slot1);
    page.setMethodFiles(&files);
    QList<bool> saves;
    int loads = 0;
    QObject::connect(&page, &TMethodPage::saveRequested, [&](bool b) { saves << b; });
    QObject::connect(&page, &TMethodPage::loadRequested, [&] { ++loads; });
    page.saveAction()->trigger();
    page.saveAsAction()->trigger();
    page.loadAction()->trigger();
    EXPECT_EQ(saves, (QList<bool>{true, false}));
    EXPECT_EQ(loads, 1);
    auto* history = qobject_cast<QComboBox*>(page.control("cbxMthLibrary"));
    EXPECT_TRUE(history->isEnabled());
    EXPECT_EQ(history->currentText(), "2");
    // Qt sends activated for a choice made by the user, not for an index set from code, so the
    // test emits it itself. Entry 0 is version 1, and 77 gives way to 10 in the state and in the
    // spin box.
    emit history->activated(0);
    EXPECT_EQ(slot1.speDelayTime.value(), 10);
    EXPECT_EQ(qobject_cast<QSpinBox*>(page.control("speDelayTime"))->value(), 10);
    EXPECT_EQ(history->currentText(), "1");
}

} // namespace
