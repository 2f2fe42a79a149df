/*
 * Turns rack lists into numbered sampler positions, and those positions into pixel circles for the
 * tray view. SetRacks comes first: it sizes the position list and writes coordinates in the
 * model's own units. ComputeHoles then maps them to pixels with the drawing size kept in entry 0,
 * and TrayFitScale and ScaleHoles shrink the circles when they would leave the image. Nothing is
 * remembered between calls; the layout table is constant. Coordinates are worked out in 64 bits or
 * in double and narrowed with a check, so a value too large throws instead of wrapping.
 */
#include "instruments/tray/TrayGeometry.h"

#include "platform/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace tav {

// sampleLayout reaches the sample racks by index, five rows per model starting at 2, 9, 16 and 23,
// so inserting or moving a row breaks the lookup. In those rows Pots equals Rows times Cols (21 =
// 7 x 3), which keeps a rack inside the block of numbers its code reserves.
const std::array<TRackGeometry, 28> RackLayouts{{
    // 46.440
    {6, 6, 1, 0, 0, 32, 9, 55, 30},
    {6, 6, 1, 0, 0, 32, 370, 30, 30},
    {21, 7, 3, 110, 30, 32, 50, 20, 30},
    {24, 8, 3, 110, 30, 29, 48, 13, 25},
    {40, 10, 4, 110, 25, 23, 45, 10, 23},
    {60, 12, 5, 110, 19, 20, 41, 4, 21},
    {90, 15, 6, 110, 15, 16, 40, 4, 16},
    // CETAC
    {5, 5, 1, 0, 802, 0, 730, 0, 35},
    {10, 10, 1, 0, 402, 0, 430, 0, 30},
    {21, 7, 3, 1100, 335, 340, 30, 2600, 28},
    {24, 8, 3, 1110, 315, 305, 0, 2700, 24},
    {40, 10, 4, 1100, 260, 240, 0, 2700, 23},
    {60, 12, 5, 1110, 195, 196, 0, 2700, 21},
    {90, 15, 6, 1110, 170, 155, 0, 2700, 16},
    // 46.450
    {5, 5, 1, 0, 0, 42, 124, 15, 45},
    {34, 6, 1, 0, 0, 32, 108, 11, 24},
    {21, 7, 3, 1100, 335, 340, 0, 2600, 28},
    {24, 8, 3, 1110, 315, 305, 0, 2600, 24},
    {40, 10, 4, 1100, 260, 240, 0, 2600, 23},
    {60, 12, 5, 1110, 195, 196, 0, 2600, 21},
    {90, 15, 6, 1110, 170, 155, 0, 2600, 16},
    // 46.460
    {6, 6, 1, 0, 0, 32, 6, 55, 20},
    {6, 6, 1, 0, 0, 32, 378, 30, 20},
    {21, 7, 3, 50, 16, 32, 30, 18, 24},
    {24, 8, 3, 50, 15, 29, 28, 11, 19},
    {40, 10, 4, 51, 12, 23, 25, 8, 17},
    {60, 12, 5, 50, 10, 20, 24, 2, 15},
    {90, 15, 6, 50, 8, 16, 23, 2, 11},
}};

namespace {

[[noreturn]] void overflow() { throw std::overflow_error("Integer overflow"); }
[[noreturn]] void rangeError() { throw std::range_error("Range check error"); }

int32_t fit32(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        overflow();
    return static_cast<int32_t>(v);
}

// Sample-rack layout of a model for a rack code, or nullptr for a code the
// model does not know.
const TRackGeometry* sampleLayout(TSamplerTypes type, int code) {
    int first;
    switch (type) {
    case st46440: first = 2; break;
    case stCetac: first = 9; break;
    case st46450: first = 16; break;
    case st46460: first = 23; break;
    default: return nullptr;
    }
    // Code 40 on the 46.450 searches rows 16 to 20 and finds row 18. The search stays inside the
    // model's own five rows because the same codes recur for the other models.
    for (int i = first; i < first + 5; ++i)
        if (RackLayouts[size_t(i)].Pots == code)
            return &RackLayouts[size_t(i)];
    return nullptr;
}

// Slot 0 holds standards. The 46.440 and 46.460 stop one slot short of the end because their last
// slot is a standards rack too; 0 means the model has no sample slots.
int lastSampleSlot(TSamplerTypes type) {
    switch (type) {
    case st46440: return 3;
    case stCetac:
    case st46450: return 4;
    case st46460: return 7;
    default: return 0;
    }
}

// Extra X shift that widens the gap between slots 2 and 3. With code 21, slot 2 starts at 1100 -
// 180 = 920 and slot 3 at 2200 + 550 = 2750.
int offset46450(int slot, int code) {
    if (slot <= 2)
        return code == 90 ? -260 : -180;
    if (code == 21 || code == 24)
        return 550;
    if (code == 40)
        return 440;
    return 400; // 60 and 90
}

class Filler {
public:
    Filler(std::vector<TXYZRec>& list) : list_(list) {}
    void set(int64_t pos, int64_t x, int64_t y, int64_t r) {
        // Position 0 is refused because entry 0 holds the drawing size. A negative rack code can
        // pass the check on the total and still push the numbering below 1; it is stopped here.
        if (pos < 1 || pos >= int64_t(list_.size()))
            rangeError();
        list_[size_t(pos)] = {fit32(x), fit32(y), fit32(r)};
    }

private:
    std::vector<TXYZRec>& list_;
};

// Writes a standards rack from coordinates spelled out here, not from RackLayouts, so editing the
// table does not move these positions. A code without a case writes nothing.
void fillStandards(Filler& f, TSamplerTypes type, int slot, int code, int64_t first) {
    auto each = [&](int count, auto coords) {
        for (int i = 1; i <= count; ++i) {
            auto [x, y, r] = coords(i);
            f.set(first + i - 1, x, y, r);
        }
    };
    using T = std::array<int64_t, 3>;
    if (slot == 0) {
        switch (type) {
        case st46440:
            if (code == 6) each(6, [](int i) { return T{9, 55 + (i - 1) * 32, 30}; });
            break;
        case stCetac:
            if (code == 5) each(5, [](int i) { return T{730 + (i - 1) * 802, 0, 35}; });
            else if (code == 10) each(10, [](int i) { return T{430 + (i - 1) * 402, 0, 30}; });
            break;
        case st46450:
            if (code == 5)
                each(5, [](int i) { return T{i % 2 == 1 ? 124 : 115, 15 + (5 - i) * 42, 45}; });
            else if (code == 34)
                each(34, [](int i) {
                    // Four columns make up the 34: two of 6 pots at pitch 32, then two of 11
                    // smaller pots at pitch 18. Each column starts at its largest Y, so position
                    // 13 lies at 11 + 10 * 18 = 191 and position 23 at 11.
                    if (i <= 6) return T{108, 11 + (6 - i) * 32, 24};
                    if (i <= 12) return T{117, 27 + (12 - i) * 32, 24};
                    if (i <= 23) return T{126, 11 + (23 - i) * 18, 17};
                    return T{133, 19 + (34 - i) * 18, 17};
                });
            break;
        case st46460:
            if (code == 6) each(6, [](int i) { return T{6, 55 + (i - 1) * 32, 20}; });
            break;
        default: break;
        }
        return;
    }
    // the closing standards rack of the 46.440 (slot 4) and the 46.460 (slot 8)
    if (type == st46440 && code == 6)
        each(6, [](int i) { return T{370, 30 + (i - 1) * 32, 30}; });
    else if (type == st46460 && code == 6)
        each(6, [](int i) { return T{378, 30 + (i - 1) * 32, 20}; });
}

// Numbers the rack column by column: with 7 rows, the second column starts at first + 7.
void fillSampleRack(Filler& f, TSamplerTypes type, int s, int code, int64_t first) {
    const TRackGeometry* g = sampleLayout(type, code);
    if (!g)
        return; // unknown code: its positions keep their values but take their numbers
    for (int c = 1; c <= g->Cols; ++c) {
        int64_t x = int64_t(g->X0) + int64_t(s - 1) * g->SlotPitch + int64_t(c - 1) * g->ColPitch;
        if (type == st46450)
            x += offset46450(s, code);
        for (int k = 1; k <= g->Rows; ++k) {
            // Row 1 lies farthest from Y0 and the last row lies on it. For code 21 in the first
            // sample slot, Y runs from 20 + 6 * 32 = 212 to 20 on the 46.440, and from 2600 - 6 *
            // 340 = 560 to 2600 on the CETAC.
            const int64_t up = int64_t(g->Rows - k) * g->RowPitch;
            const bool downwards = type == stCetac || type == st46450;
            const int64_t y = downwards ? g->Y0 - up : g->Y0 + up;
            f.set(first + int64_t(c - 1) * g->Rows + (k - 1), x, y, g->PotRadius);
        }
    }
}

template <size_t N>
void setRacks(std::vector<TXYZRec>& posRec, int& stdHoles, TSamplerTypes type, const std::array<int, N>& racks,
              bool fills) {
    int64_t sum = 0;
    for (int r : racks)
        sum += r;
    // All tests on the total come before the resize, so a refused total leaves posRec and stdHoles
    // unchanged. A total of zero is accepted and leaves entry 0 alone in the list.
    if (sum + 1 > std::numeric_limits<int32_t>::max())
        overflow();
    if (sum < 0)
        rangeError();
    // a rack list names at most a few hundred positions; refuse absurd settings
    // before allocating for them
    if (sum + 1 > MaxRackPositions)
        rangeError();
    posRec.resize(size_t(sum + 1));
    // Only the drawing size is set; the Radius of entry 0, which holds the probe depth, is left
    // alone.
    posRec[0].XCoord = 130;
    posRec[0].YCoord = 271;
    stdHoles = racks[0];
    // A model that does not match the number of slots still gets its list resized and stdHoles
    // set, but no coordinates.
    if (!fills)
        return;

    Filler f(posRec);
    const int lastSlot = int(N) - 1;
    int64_t first = 1;
    for (int s = 0; s <= lastSlot; ++s) {
        const int code = racks[size_t(s)];
        // The last slot goes through both fillers: on the 46.440 and 46.460 only the standards one
        // acts, on the CETAC and 46.450 only the sample one.
        if (s == 0 || s == lastSlot)
            fillStandards(f, type, s, code, first);
        if (s >= 1 && s <= lastSampleSlot(type))
            fillSampleRack(f, type, s, code, first);
        // Advances even when nothing was written, so later racks keep their numbers. Racks 6, 21,
        // 21, 21, 6 start at positions 1, 7, 28, 49 and 70.
        first += code;
    }
}

} // namespace

TrayShapeKind trayShapeOf(const QString& trayShape) {
    if (trayShape == QLatin1String("circle"))
        return TrayShapeKind::Circle;
    if (trayShape == QLatin1String("rectangle"))
        return TrayShapeKind::Rectangle;
    return TrayShapeKind::Other;
}

void SetRacks(std::vector<TXYZRec>& posRec, int& stdHoles, TSamplerTypes type, const std::array<int, 5>& racks) {
    setRacks(posRec, stdHoles, type, racks, type == st46440 || type == stCetac || type == st46450);
}

void SetRacks(std::vector<TXYZRec>& posRec, int& stdHoles, TSamplerTypes type, const std::array<int, 9>& racks) {
    setRacks(posRec, stdHoles, type, racks, type == st46460);
}

int32_t RndChecked(double x) {
    // Tested before the cast, since converting NaN or an out-of-range double to an integer is
    // undefined. 2147483647.5 passes here, rounds to the even 2147483648 and is then refused by
    // fit32.
    if (!std::isfinite(x) || x > 2147483647.5 || x < -2147483648.5)
        overflow();
    return fit32(static_cast<int64_t>(Rnd(x)));
}

std::vector<THoleData> ComputeHoles(const std::vector<TXYZRec>& posRec, TrayShapeKind shape, TSamplerTypes type,
                                    int stdHoles) {
    std::vector<THoleData> holes(posRec.size());
    if (posRec.size() < 2 || shape == TrayShapeKind::Other)
        return holes;
    const int64_t Xt = posRec[0].XCoord, Yt = posRec[0].YCoord;

    if (shape == TrayShapeKind::Circle) {
        // On a circular tray XCoord is an angle, 24000 units to a full turn, and YCoord the
        // distance from the centre.
        const float a1 = float(posRec[1].XCoord * 2.0 * std::numbers::pi / 24000.0);
        for (size_t i = 1; i < posRec.size(); ++i) {
            const TXYZRec& e = posRec[i];
            const float ai = float(e.XCoord * 2.0 * std::numbers::pi / 24000.0);
            // Turns the tray so that position 1 sits at 45 degrees, upper right. With a 260 x 260
            // drawing and YCoord 100 it lands at (201, 59) before the 0.89 scaling and at (179,
            // 53) after it.
            const double theta = double(ai) + std::numbers::pi / 4 - double(a1);
            const int64_t x = int64_t(RndChecked(std::cos(theta) * e.YCoord)) + Xt / 2;
            const int64_t y = Yt / 2 - int64_t(RndChecked(std::sin(theta) * e.YCoord));
            holes[i].X = RndChecked(double(fit32(x)) * 0.89);
            holes[i].Y = RndChecked(double(fit32(y)) * 0.89);
            holes[i].Radius = RndChecked(e.Radius * 0.89);
        }
        return holes;
    }

    if (type == st46110 || type == st46220)
        return holes;
    // Only these two models use stdHoles to pick a formula; the 46.440 and 46.460 go by the fixed
    // first six positions.
    const bool stdTest = type == stCetac || type == st46450;
    if (stdTest && (stdHoles < 0 || stdHoles > 255))
        rangeError();
    for (size_t i = 1; i < posRec.size(); ++i) {
        const TXYZRec& e = posRec[i];
        const int64_t Xi = e.XCoord, Yi = e.YCoord;
        // integer products before the division, as 32-bit values
        auto prod = [](int64_t a, int64_t b) { return double(fit32(a * b)); };
        const bool isStd = int64_t(i) <= stdHoles;
        int64_t x = 0, y = 0;
        switch (type) {
        case st46330:
            // The axes swap: sampler Y becomes pixel X, mirrored from the right edge, and sampler
            // X becomes pixel Y.
            x = Xt - RndChecked(Yi / 2100.0 * Xt) - 13;
            y = RndChecked(Xi / 5100.0 * Yt) + 13;
            break;
        case stCetac:
            // The first CETAC standard of a five-pot rack, (730, 0) on the 130 x 271 drawing,
            // gives x = 130 - 0 - 10 = 120 and y = 39 + 20 = 59.
            x = Xt - RndChecked(Yi / 2850.0 * Xt) - (isStd ? 10 : 0);
            y = RndChecked(Xi / 5100.0 * Yt) + 20;
            break;
        case st46440:
        case st46460:
            // The opening standards use 240 on both axes, the rest 385 for pixel Y. Position 1 at
            // (9, 55) gives (35, 10); position 7 of a 21-pot rack at (50, 212) gives (118, 35).
            if (i <= 6) {
                x = RndChecked(prod(Yi, Xt) / 240.0) + 5;
                y = RndChecked(prod(Xi, Yt) / 240.0);
            } else {
                x = RndChecked(prod(Yi, Xt) / 240.0) + 3;
                y = RndChecked(prod(Xi, Yt) / 385.0);
            }
            break;
        case st46450:
            if (isStd) {
                x = RndChecked(prod(Yi, Xt) / 240.0) + 5;
                y = RndChecked(prod(Xi, Yt) / 240.0);
            } else {
                x = Xt - RndChecked(Yi / 2850.0 * Xt);
                y = RndChecked(Xi / 5100.0 * Yt) + 20;
            }
            break;
        default: break;
        }
        holes[i].X = fit32(x);
        holes[i].Y = fit32(y);
        holes[i].Radius = RndChecked(e.Radius * 0.28);
    }
    return holes;
}

// Test present before using the numbers: a model without a case returns zeros. The initialisers
// follow the field order of WashPlace, so reordering that struct changes their meaning.
WashPlace WashPlaceOf(TSamplerTypes type) {
    switch (type) {
    case st46330: return {true, 116, 79, 10, 133, 73, false};
    case stCetac: return {true, 120, 22, 8, 133, 18, false};
    case st46440: return {true, 10, 18, 6, 3, 2, false};
    case st46450: return {true, 121, 122, 8, 133, 122, false};
    case st46460: return {true, 18, 7, 5, 3, 2, true};
    default: return {};
    }
}

double TrayFitScale(const std::vector<THoleData>& holes, int drawnWidth, int drawnHeight, int imageWidth,
                    int imageHeight) {
    int64_t right = 0, bottom = 0;
    for (size_t i = 1; i < holes.size(); ++i) {
        right = std::max<int64_t>(right, int64_t(holes[i].X) + holes[i].Radius);
        bottom = std::max<int64_t>(bottom, int64_t(holes[i].Y) + holes[i].Radius);
    }
    // The pots alone decide whether to shrink; a drawn tray larger than the image does not, as
    // long as they fit.
    if (right <= imageWidth && bottom <= imageHeight)
        return 1.0;
    // Once shrinking is needed the drawn size counts too, so tray and pots keep one scale. Pots
    // reaching 260 on a 300-wide tray in a 150-wide image give 150 / 300 = 0.5, and the smaller of
    // the two axis factors wins.
    const double w = double(std::max<int64_t>(right, drawnWidth));
    const double h = double(std::max<int64_t>(bottom, drawnHeight));
    return std::min(w > imageWidth ? imageWidth / w : 1.0, h > imageHeight ? imageHeight / h : 1.0);
}

void ScaleHoles(std::vector<THoleData>& holes, double factor) {
    if (factor >= 1.0)
        return;
    for (size_t i = 1; i < holes.size(); ++i) {
        THoleData& h = holes[i];
        h.X = RndChecked(h.X * factor);
        h.Y = RndChecked(h.Y * factor);
        // A zero radius marks a circle that was never computed and stays zero; a real one, such as
        // 1 * 0.3, is held at 1.
        if (h.Radius > 0)
            h.Radius = std::max(1, RndChecked(h.Radius * factor));
    }
}

} // namespace tav
