#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// Volume arithmetic of the autodilutor: syringe steps, stroke times, the CETAC
// stored dilution program and the passes of a 46.440-series dilution.
// Volumes are in ml throughout; a syringe stroke is counted in steps.
namespace tav {

constexpr int64_t kFullStroke = 10000;      // steps of a full syringe stroke
constexpr int64_t kCetacStroke = 3000;      // steps of the CETAC's own syringe
constexpr int64_t kCetacAirGap = 40;        // steps drawn before the sample

struct SyringeInfo {
    bool known = false;
    int value = 0;        // steps per unit of the size's name (µl or ml)
    bool microlitre = false;
    QString sizeText;     // size in µl as sent to the sampler ("5000")
    // Steps per ml of volume.
    int64_t stepsPerMl() const { return microlitre ? int64_t(value) * 1000 : value; }
};

// "50 µl" ... "50 ml"; any other text is unknown.
SyringeInfo SyringeOf(const QString& sizeText);

// Steps for a volume in ml, nearest integer (halves to even); 0 for a value
// that is not finite or out of range.
int64_t VolumeToSteps(double ml, int64_t stepsPerMl);

// A syringe's plunger moves 10 steps a second per unit of speed, whatever its
// size (the separate pump is told "V" 6 × speed of its 6000-step stroke): a full
// stroke at speed 50 takes 20 s.
constexpr int kStepsPerSecondPerSpeed = 10;
// Least wait for a stroke's answer (4 s, as the separate pump has always had):
// the syringe starts, the valve settles and the answer comes back on the line
// even for a stroke of a few steps.
constexpr int kStrokeFloorTicks = 72;

// Ticks to wait for a stroke of steps at speed to end: its time at that speed
// with a quarter more and two seconds besides, never below kStrokeFloorTicks. The
// stroke's time depends on the steps and the speed only; the syringe's size
// changes the volume a step holds, not how fast the plunger moves. 0 when speed
// is not positive.
int SyringeMoveTicks(int64_t steps, int speed);

// A decimal integer without sign, blanks or other characters, within 0..max;
// false otherwise. The only form settings values may take inside a command.
bool ParseCount(const QString& text, int64_t max, int64_t& value);

struct CetacProgram {
    bool ok = false;
    QString refusal;          // why it cannot be built (ok false)
    int64_t sampleSteps = 0;
    int64_t diluentSteps = 0;
    QStringList lines;        // each with its carriage return
};

// The CETAC's stored dilution program for sampleMl of sample in diluentMl in
// total, the dilution pots being racks of trayCount. The sample must fit the
// CETAC syringe (3000 steps with the air gap) and the total must not be less
// than the sample.
CetacProgram CetacDilutionProgram(const QString& fileNum, double sampleMl, double totalMl, int trayCount);

struct DilutionPass {
    bool rinse = false;       // aspirated and dispensed at the priming position
    int64_t aspirate = 0;     // steps drawn
    int64_t toWaste = 0;      // steps dispensed at the priming position
    int64_t toPot = 0;        // steps dispensed into the pot
};

// The diluent passes of a 46.440-series dilution: a rinse pass of 5000 steps
// when a sample is taken, then passes of at most a full stroke that first
// flush extraSteps to waste and give the rest to the pot, until diluentSteps
// are in the pot. Empty when the extra volume fills a stroke (nothing would
// reach the pot) or a count is negative.
QList<DilutionPass> DilutionPasses(bool withSample, int64_t diluentSteps, int64_t extraSteps);

// Why a 46.440-series dilution cannot be made with these counts, before any of it
// moves: the same rule the run refuses by.
enum class SyringeDilutionFault {
    None,
    UnknownSyringe,     // no steps per ml to count with
    SampleBeyondStroke, // the sample is taken in one stroke
    SampleTooSmall,     // a sample of less than one step
    TotalBelowSample,   // no diluent to add
    FlushFillsStroke,   // the flush leaves nothing of a stroke for the pot
};
SyringeDilutionFault SyringeDilutionFit(bool syringeKnown, bool withSample, int64_t sampleSteps, int64_t diluentSteps,
                                        int64_t extraSteps);

} // namespace tav
