// What the manual control page shows in the program's font: every radio
// caption whole, and the numbers under each lamp-current and frequency bar
// spanning the bar from its first to its last value, clear of the buttons.
#include "instruments/analyser/AnalyserFixture.h"
#include "instruments/manual/ManualControl.h"
#include "instruments/manual/ManualControlDlg.h"
#include "instruments/widgets/RadioGroup.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

using namespace analysertest;

namespace {

using M = TManualControl;

// Holds the control page as a member, so that a test left early by a failed ASSERT still releases
// it in TearDown.
class ManualLayout : public AnalyserLine {
protected:
    void TearDown() override {
        // The page was built on *inst, so it is released before the base fixture takes its own
        // parts down.
        page.reset();
        AnalyserLine::TearDown();
    }
    std::unique_ptr<M> page;
};

} // namespace

// One model at a time, the dialog is shown on a fresh page and its widgets are measured. A failed
// ASSERT ends the whole test, so later models are then not tried.
TEST_F(ManualLayout, CaptionsWholeAndScalesSpanTheirBars) {
    struct Case {
        const char* name;
        AnalyserModel model;
        TTavorineType type;
    };
    const Case cases[] = {{"Brandolin", AnalyserModel::Brandolin, mtBrandolin},
                          {"AtomicAbsorption", AnalyserModel::AtomicAbsorption, mtAtomicAbsorption},
                          {"Corvath", AnalyserModel::Corvath, mtCorvath},
                          {"Keldermont", AnalyserModel::KD, mtKD}};
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useModel(c.model, c.type, 70);
        inst->AllowModulation = true;
        page = std::make_unique<M>(*inst);
        ASSERT_TRUE(page->open());
        {
            // The dialog is built on *page, so the inner block ends its life before page.reset()
            // below.
            TManualControlDlg dlg(*page);
            dlg.show();
            settle(20);
            // Radio captions: each button as wide as its caption needs, inside its group.
            for (TRadioGroup* g : dlg.findChildren<TRadioGroup*>()) {
                // isVisibleTo() asks about the group within the dialog, so groups hidden for this
                // model are skipped.
                if (!g->isVisibleTo(&dlg))
                    continue;
                for (QRadioButton* b : g->findChildren<QRadioButton*>()) {
                    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
                    // geometry() is in the parent's coordinates and rect() in the group's own, so
                    // this comparison needs the button to be a direct child of the group.
                    EXPECT_TRUE(g->rect().contains(b->geometry())) << b->text().toStdString();
                }
            }
            if (c.type == mtBrandolin) {
                struct Bar {
                    QSlider* bar;
                    TSliderScale* scale;
                    const char* first;
                    const char* last;
                } bars[] = {{dlg.tbPrimary, dlg.scalePrimary, "0", "40"},
                            {dlg.tbBoost, dlg.scaleBoost, "0", "60"},
                            {dlg.tbFrequency, dlg.scaleFrequency, "0", "255"}};
                const QList<QPushButton*> buttons = dlg.gbxBrandolin->findChildren<QPushButton*>();
                for (const Bar& b : bars) {
                    const QList<TSliderScale::Mark> marks = b.scale->marks();
                    // first() and last() need a list that is not empty; asking for three also
                    // demands a number between the two ends.
                    ASSERT_GE(marks.size(), 3);
                    EXPECT_EQ(marks.first().text, b.first);
                    EXPECT_EQ(marks.last().text, b.last);
                    // The first and last numbers stand under the handle at the bar's ends.
                    EXPECT_NEAR(marks.first().rect.center().x(),
                                TSliderScale::handleCentre(*b.bar, b.bar->minimum()), 1);
                    EXPECT_NEAR(marks.last().rect.center().x(), TSliderScale::handleCentre(*b.bar, b.bar->maximum()),
                                1);
                    for (int i = 0; i < marks.size(); ++i) {
                        const QRect r = marks[i].rect;
                        EXPECT_TRUE(dlg.gbxBrandolin->rect().contains(r)) << marks[i].text.toStdString();
                        // QRect::bottom() is the last row inside the bar: a bar at y 10 and 20
                        // high gives 29, so a number starting at row 29 still passes.
                        EXPECT_GE(r.top(), b.bar->geometry().bottom()) << marks[i].text.toStdString();
                        // The first number has no left neighbour. From the second on, no column
                        // may be shared: after a number ending at column 41 the next may start at
                        // 42.
                        if (i > 0)
                            EXPECT_GT(r.left(), marks[i - 1].rect.right()) << marks[i].text.toStdString();
                        for (QPushButton* button : buttons)
                            EXPECT_FALSE(r.intersects(button->geometry()))
                                << marks[i].text.toStdString() << " under " << button->text().toStdString();
                    }
                }
            }
            dlg.grab().save(dir + QStringLiteral("/manual_layout_%1.png").arg(QString::fromLatin1(c.name)));
            dlg.close();
            EXPECT_TRUE(spinUntil([&] { return !dlg.isVisible(); }, 20000));
        }
        page.reset();
        // The next model starts with an empty list of received commands.
        sim->clearReceived();
    }
}
