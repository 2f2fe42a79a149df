#pragma once
#include "records/LibraryRecords.h"

#include <vector>

// The positions of one autosampler tray: what a tray file or a rack layout
// puts there, and what the tray view (TAutoSampler) shows. Plain data, no
// widget: the tray files and the rack layouts write here, the view reads.
namespace tav {

struct TTrayModel {
    // Entry 0: the drawing's origin or size (XCoord, YCoord) and the probe
    // depth (Radius); entries 1..: the positions in order.
    std::vector<TXYZRec> PosRec;
    // Standards positions at the front of a rack layout.
    int StdHoles = 10;

    // The highest position number; -1 for an empty tray.
    int MaxPosition() const { return int(PosRec.size()) - 1; }
};

} // namespace tav
