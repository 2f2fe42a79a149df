// Each slot's calibration chart carries its title, in bold.
#include "WindowFixture.h"

#include "analysis/calibration/CalibrationPage.h"

#include <QChart>

using namespace tav;
using namespace tav::test;

using CalibrationTitle = WindowTest;

TEST_F(CalibrationTitle, EachSlotsChartIsTitledForItsAnalyser) {
    TfrmTavorine& w = show();
    w.resize(1280, 860);
    for (int n = 1; n <= 2; ++n) {
        QChart* chart = w.Slot(n).calPage->chart();
        EXPECT_EQ(chart->title(), QStringLiteral("Instrument %1 CALIBRATION").arg(n));
        EXPECT_TRUE(chart->titleFont().bold());
        // A language change refills it.
        chart->setTitle(QString());
        // The title was emptied just before, so a match afterwards can only come from
        // RefreshTexts() and not from text left over from the start.
        w.Slot(n).RefreshTexts();
        EXPECT_EQ(chart->title(), QStringLiteral("Instrument %1 CALIBRATION").arg(n));
    }
    // The calibration page has to be current and its events handled before the grab, or the
    // picture would show another page.
    w.pgcMain->setCurrentWidget(w.tshCalibration);
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(shotDir() + "/calibration_title.png"));
}
