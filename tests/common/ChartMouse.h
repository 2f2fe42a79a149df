#pragma once
// Mouse on a chart view as a user gives it (through the window system), and a
// picture of a widget with the hint window that stands over it.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QPainter>
// Through the window system, as the platform delivers a user's mouse (with the
// context menu event of a right press).
#ifndef QTEST_QPA_MOUSE_HANDLING
#define QTEST_QPA_MOUSE_HANDLING
#endif
#include <QTest>
#include <QToolTip>

namespace tav::test {

// The pixel of a chart value in the view's viewport (axes of the chart's first series).
inline QPoint ChartPixel(QChartView* view, QPointF value) {
    QChart* c = view->chart();
    return view->mapFromScene(c->mapToScene(c->mapToPosition(value, c->series().front())));
}

// Press, a move of slip pixels, release there: a click as a slightly unsteady hand makes it.
inline void ChartClick(QChartView* view, QPoint at, QPoint slip = QPoint()) {
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
    if (!slip.isNull())
        QTest::mouseMove(vp, at + slip);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at + slip);
}

inline void ChartDrag(QChartView* view, QPoint from, QPoint to) {
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(vp, (from + to) / 2);
    QTest::mouseMove(vp, to);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
}

inline void ChartRightClick(QChartView* view, QPoint at) {
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
}

// The widget as grabbed, with a shown hint (a window of its own) drawn where it stands.
inline QImage GrabWithHint(QWidget* w) {
    QImage img = w->grab().toImage();
    if (QToolTip::isVisible())
        for (QWidget* tip : QApplication::topLevelWidgets())
            if (tip->inherits("QTipLabel") && tip->isVisible()) {
                QPainter p(&img);
                p.drawPixmap(w->mapFromGlobal(tip->mapToGlobal(QPoint(0, 0))), tip->grab());
            }
    return img;
}

} // namespace tav::test
