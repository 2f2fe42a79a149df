// The lamp legends of the front panel in every model's layout: each text fits
// its label, no label runs into a lamp, a picture or another legend, and while
// the panel is held off (a switch's commands waiting) they stay readable.
#include "instruments/panel/FrontPanel.h"
#include "instruments/panel/PanelFixture.h"
#include "instruments/widgets/StatusLamp.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

using namespace analysertest;

namespace {

class LegendRoom : public PanelLine {};

// The label's text drawn in its font and width needs no more than its size.
bool textFits(const QLabel& l) {
    const QFontMetrics fm(l.font());
    const QRect r = l.contentsRect();
    if (!l.wordWrap())
        return fm.horizontalAdvance(l.text()) <= r.width() && fm.height() <= r.height();
    for (const QString& word : l.text().split(u' ', Qt::SkipEmptyParts))
        if (fm.horizontalAdvance(word) > r.width())
            return false;
    return fm.boundingRect(QRect(0, 0, r.width(), 1000), Qt::TextWordWrap, l.text()).height() <= r.height();
}

} // namespace

TEST_F(LegendRoom, LegendsFitAndOverlapNothing) {
    struct Case {
        const char* name;
        AnalyserModel model;
        TTavorineType type;
        bool bubbleBoard;
    };
    const Case cases[] = {
        {"AtomicAbsorption", AnalyserModel::AtomicAbsorption, mtAtomicAbsorption, false},
        {"Brandolin70", AnalyserModel::Brandolin, mtBrandolin, false},
        {"Corvath70Board", AnalyserModel::Corvath, mtCorvath, true},
        {"Keldermont", AnalyserModel::KD, mtKD, false},
    };
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst->BubbleBoard_ChA = c.bubbleBoard;
        inst->version = 70;
        useModel(c.model, c.type, 70);
        settle(5);
        const QList<QLabel*> legends{panel->LabelLampLegend1, panel->LabelLampLegend2, panel->LabelLampLegend3,
                                     panel->LabelLampLegend4};
        int shown = 0;
        for (QLabel* l : legends) {
            if (!l->isVisible())
                continue;
            ++shown;
            SCOPED_TRACE(l->text().toStdString());
            EXPECT_TRUE(textFits(*l)) << l->font().pixelSize() << " " << l->width() << "x" << l->height();
            EXPECT_GE(l->font().pixelSize(), 7);
            // Nothing else on the panel lies under the legend (the Keldermont's
            // panel lies below the legend row, the pictures beside the legends).
            for (QWidget* other : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other == l || !other->isVisible())
                    continue;
                EXPECT_FALSE(l->geometry().intersects(other->geometry()))
                    << other->metaObject()->className() << " " << other->geometry().x() << ","
                    << other->geometry().y() << " " << other->width() << "x" << other->height() << " / legend "
                    << l->geometry().x() << "," << l->geometry().y() << " " << l->width() << "x" << l->height();
            }
        }
        EXPECT_GE(shown, 3);
        panel->grab().save(dir + QStringLiteral("/legends_%1.png").arg(QString::fromLatin1(c.name)));

        // Held off while switching: the legends keep their colour.
        panel->setEnabled(false);
        for (QLabel* l : legends)
            EXPECT_EQ(l->palette().color(QPalette::Disabled, QPalette::WindowText),
                      l->palette().color(QPalette::Active, QPalette::WindowText));
        panel->grab().save(dir + QStringLiteral("/legends_%1_held.png").arg(QString::fromLatin1(c.name)));
        panel->setEnabled(true);
    }
}
