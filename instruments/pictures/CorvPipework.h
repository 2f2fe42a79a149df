#pragma once
#include "instruments/InstrumentTypes.h"

#include <QImage>
#include <QWidget>
#include <array>

namespace tav {

// Hydride pipework of the Corvath model; one picture per sampling state.
class TCorvPipework : public QWidget {
    Q_OBJECT
public:
    explicit TCorvPipework(QWidget* parent = nullptr);
    TSamplingCondition Sampling() const { return FSampling; }
    void setSampling(TSamplingCondition s);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TSamplingCondition FSampling = scNothing;
    // BitmapNothing, BitmapNonSample, BitmapPreSample, BitmapSample, BitmapHeat
    std::array<QImage, 5> Bitmaps;
};

} // namespace tav
