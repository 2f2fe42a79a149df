#pragma once
#include "records/LibraryRecords.h"
#include "records/TVTypesLib.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// Where the tray view draws each sampler position: the rack layouts, the
// position list SetRacks builds from a rack list, and the mapping of list
// entries to pixel circles for each sampler model. Plain code, no widgets.
namespace tav {

// Position lists are lists of TXYZRec (the tray-file record): entry 0 holds
// the size of the tray drawing (XCoord, YCoord), entries 1.. the positions.

// Pixel circle of one position on the tray image.
struct THoleData {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Radius = 0;
    int32_t Status = 0;
    bool operator==(const THoleData&) const = default;
};

struct TRackGeometry {
    int32_t Pots, Rows, Cols, SlotPitch, ColPitch, RowPitch, X0, Y0, PotRadius;
};

// The 28 rack layouts, in table order (index 0 is layout 1).
extern const std::array<TRackGeometry, 28> RackLayouts;

enum class TrayShapeKind { Circle, Rectangle, Other };
// "circle" and "rectangle" exactly; anything else draws neither tray nor positions.
TrayShapeKind trayShapeOf(const QString& trayShape);

// Builds the position list from a rack list: five slots (CETAC, 46.440,
// 46.450) or nine (46.460). Existing entries keep their values, new ones are
// zero; entry 0 becomes the 130 x 271 drawing; stdHoles := racks[0].
// Throws std::overflow_error / std::range_error (the list is then left as far
// as it got).
void SetRacks(std::vector<TXYZRec>& posRec, int& stdHoles, TSamplerTypes type, const std::array<int, 5>& racks);
void SetRacks(std::vector<TXYZRec>& posRec, int& stdHoles, TSamplerTypes type, const std::array<int, 9>& racks);

// Upper bound of a position list built from a rack list; more is a bad setting.
inline constexpr int64_t MaxRackPositions = 100000;

// Pixel circles of every entry (entry 0 stays zero). Throws
// std::overflow_error when a value does not fit 32 bits and std::range_error
// for a standards count outside 0..255 where the model tests it.
std::vector<THoleData> ComputeHoles(const std::vector<TXYZRec>& posRec, TrayShapeKind shape, TSamplerTypes type,
                                    int stdHoles);

// A tray made for a larger picture than the view's image would leave pots
// outside it: the factor that brings the pots and the drawn tray (drawnWidth x
// drawnHeight) inside; 1 when every pot fits already, so that trays made for
// the view draw exactly as they always have.
double TrayFitScale(const std::vector<THoleData>& holes, int drawnWidth, int drawnHeight, int imageWidth,
                    int imageHeight);
// Pixel circles shrunk by factor around the image's top-left corner; every pot
// keeps at least a 1-pixel radius. Factor 1 leaves them as they are.
void ScaleHoles(std::vector<THoleData>& holes, double factor);

// The wash pot of a rectangular tray and where its label goes.
struct WashPlace {
    bool present = false;  // false for the circular 46.110 / 46.220 trays
    int X = 0, Y = 0, Radius = 0;
    int LabelLeft = 0, LabelTop = 0;
    bool ownLabel = false; // the 46.460 writes "W" instead of the translated text
};
WashPlace WashPlaceOf(TSamplerTypes type);

// Integer of x, halves to even, that must fit 32 bits (std::overflow_error).
int32_t RndChecked(double x);

} // namespace tav
