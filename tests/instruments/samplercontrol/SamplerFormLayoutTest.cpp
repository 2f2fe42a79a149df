// The autosampler form in the program's font: every parameter label ends short
// of the box beside it, and every button shows its whole caption.
#include "instruments/sampler/SamplerFixture.h"
#include "instruments/samplercontrol/ASamplerControl.h"
#include "instruments/samplercontrol/ASamplerControlDlg.h"

#include <QAbstractSpinBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace tav;
using namespace tav::test;

namespace {

// Holds the form for the window under test and drops it before the base fixture takes the sampler
// down.
class SamplerFormLayout : public SamplerFixture {
protected:
    void TearDown() override {
        form.reset();
        SamplerFixture::TearDown();
    }
    std::unique_ptr<TASamplerControl> form;
};

} // namespace

TEST_F(SamplerFormLayout, LabelsClearOfTheirBoxesAndCaptionsWhole) {
    Make(st46440);
    s->SetASamplerPos({"155", "10,10", "20,20", "30,30"});
    s->Dilutor().SetUseDilutor(true);
    s->Dilutor().SetDilutorType(dtAim1310B);
    form = std::make_unique<TASamplerControl>(*s);
    ASSERT_TRUE(form->open());
    TASamplerControlDlg dlg(*form);
    dlg.show();
    Settle();

    // Counts the labels really measured, so the test cannot pass by skipping them all.
    int labels = 0;
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty())
            continue;
        SCOPED_TRACE(l->text().toStdString());
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width());
        // It ends a few pixels short of a box on its row to the right.
        const QRect r = l->geometry();
        // Label and box share a parent, so their geometries are in the same coordinates and can be
        // compared directly.
        for (QWidget* box : l->parentWidget()->findChildren<QAbstractSpinBox*>(Qt::FindDirectChildrenOnly)) {
            const QRect b = box->geometry();
            // Skips boxes wholly above or below the label's row and those that start to its left.
            if (b.bottom() < r.top() || b.top() > r.bottom() || b.left() < r.left())
                continue;
            // Measures the text, not the label's frame, which may be wider. Text of 60 pixels
            // starting at 10 needs a box at 74 or further right.
            EXPECT_LE(r.left() + QFontMetrics(l->font()).horizontalAdvance(l->text()) + 4, b.left())
                << "the text reaches the box at " << b.left();
        }
        ++labels;
    }
    EXPECT_GE(labels, 8);
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        // The ampersand marks the shortcut key and is not drawn, so it must not add to the width.
        const QString caption = QString(b->text()).remove(QLatin1Char('&'));
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(caption) + 4, b->width()) << caption.toStdString();
    }
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    dlg.grab().save(dir + QStringLiteral("/samplercontrol_layout.png"));
}
