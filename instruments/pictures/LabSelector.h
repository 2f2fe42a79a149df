/*
 * Declares a fixed-size widget that shows which of two sources a selector valve lets through.
 */
#pragma once
#include "instruments/InstrumentTypes.h"

#include <QImage>
#include <QWidget>

namespace tav {

// Blank/sample selector valve picture.
class TLabSelector : public QWidget {
    Q_OBJECT
public:
    explicit TLabSelector(QWidget* parent = nullptr);
    TSourceCondition Condition() const { return FCondition; }
    void setCondition(TSourceCondition c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // setCondition ignores a repeat of this value, so a first call with soBlank schedules no
    // repaint.
    TSourceCondition FCondition = soBlank;
    QImage BitmapSample;
    QImage BitmapBlank;
};

} // namespace tav
