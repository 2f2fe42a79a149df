#pragma once
#include "instruments/sampler/SamplerDialect.h"
#include "instruments/sampler/SamplerTypes.h"
#include "instruments/sampler/DilutorMath.h"

#include <QString>

#include <QList>

#include <optional>
#include <vector>

namespace tav {

class DeadlineLoop;
class TASampler;

// The autodilutor fitted to an autosampler: the syringe (the sampler's own,
// spoken to on the sampler's line, or a separate A400D170 pump on the
// auxiliary port), the CETAC's stored dilution program, the range of empty
// tubes dilutions go into, priming and the dilution run.
//
// It belongs to its TASampler and moves the sampler's arm through it; the
// sampler's owner sets it up through TASampler::Dilutor() and calls the
// dilution operations on the sampler, which hands them on.
class TDilutor {
public:
    explicit TDilutor(TASampler& sampler);

    // --- Settings (from the slot's set-up) -------------------------------------
    bool UseDilutor() const { return FUseDilutor; }
    void SetUseDilutor(bool v) { FUseDilutor = v; }
    TDilutorTypes DilutorType() const { return FDilutorType; }
    void SetDilutorType(TDilutorTypes v) { FDilutorType = v; }
    // Position of the priming pot ("0": the wash station).
    QString PrimingPos() const { return FPrimingPos; }
    void SetPrimingPos(const QString& v) { FPrimingPos = v; }
    // Rack of the empty tubes and the number of tubes in it.
    QString DilutorRack() const { return FDilutorRack; }
    void SetDilutorRack(const QString& v) { FDilutorRack = v; }
    QString DilutorTray() const { return FDilutorTray; }
    void SetDilutorTray(const QString& v) { FDilutorTray = v; }
    // Rack of the diluent pots (46.440 series with the dtAim1300).
    QString DiluentRack() const { return FDiluentRack; }
    void SetDiluentRack(const QString& v) { FDiluentRack = v; }
    QString SyringeSpeedA() const { return FSyringeSpeedA; }
    void SetSyringeSpeedA(const QString& v) { FSyringeSpeedA = v; }
    QString SyringeSpeedD() const { return FSyringeSpeedD; }
    void SetSyringeSpeedD(const QString& v) { FSyringeSpeedD = v; }
    // Seconds the probe stays in the sample before aspirating.
    int dilDelay() const { return FdilDelay; }
    void SetdilDelay(int v) { FdilDelay = v; }

    // Volumes and syringe; every change recomputes the step texts.
    float SampleVolume() const { return FSampleVolume; }
    void SetSampleVolume(float v);
    int DiluentVolume() const { return FDiluentVolume; }
    void SetDiluentVolume(int v);
    int ExtraVolume() const { return FExtraVolume; }
    void SetExtraVolume(int v);
    QString SyringeSize() const { return FSyringeSize; }
    void SetSyringeSize(const QString& v);

    // --- State ------------------------------------------------------------------
    bool Primed() const { return FPrimed; }
    bool DilSequenceLoaded() const { return FDilSequenceLoaded; }
    bool DilTubeRangeSet() const { return FDilTubeRangeSet; }
    bool Aborted() const { return FAborted; }
    // The last RunDil put (or may have put) something into its pot: a dispense
    // there was sent, or a CETAC's program was started.
    bool PotReached() const { return FPotReached; }
    // The port the dilutor speaks through is closed (gone, with or without an
    // error left on it).
    bool LineClosed() const;
    // The owner watches the line and tells its loss itself: a dilution that
    // fails on a closed port then says nothing of its own.
    void SetOwnerTellsLoss(bool on) { FOwnerTellsLoss = on; }
    bool OwnerTellsLoss() const { return FOwnerTellsLoss; }
    // A 46.440-series dilution failed on its way (a lost line, a refused
    // step): the syringe may still hold sample or diluent, and the next
    // dilution would draw on top of it. Cleared by a syringe reset.
    bool SyringeUnsure() const { return FSyringeUnsure; }
    // What a 46.440-series dilution of these volumes would be refused for with the
    // syringe and flush volume of the moment (None: it may run).
    SyringeDilutionFault DilutionFit(float SampleVol, int DiluentVol) const;
    QString tmpPrimingPos() const { return FtmpPrimingPos; }
    int SyringeValue() const { return FSyringeValue; }
    // Volumes as decimal step counts of the current syringe.
    QString DilutionSampleRatio() const { return FDilutionSampleRatio; }
    QString DilutionDiluentRatio() const { return FDilutionDiluentRatio; }
    QString DilutionDiluentExtraVol() const { return FDilutionDiluentExtraVol; }
    // The tube range: empty tubes dilutions go into, diluent pots.
    int firstEmptyPot() const { return F_firstEmptyPot; }
    int lastEmptyPot() const { return F_lastEmptyPot; }
    int nextEmptyPot() const { return F_nextEmptyPot; }
    // The owner counts the next empty tube on during a run.
    int& nextEmptyPotRef() { return F_nextEmptyPot; }
    // The run's next pot moved on past pots that hold something: a CETAC is
    // given its range again from there before its next dilution.
    void MoveNextEmptyPot(int pos);
    // The position of the tube range's last pot (a CETAC's tube as the run names it).
    int lastEmptyPosition() const { return LastEmptyPosition(); }
    // A run's dilution filled the last pot of the tube range: the next one
    // would go into a pot that holds a copy already. Until the range is set
    // or reset again.
    bool TubeRangeUsedUp() const { return FRangeUsedUp; }
    // The manual form's "reset tray": the tube range starts again at its first
    // pots. The CETAC counts its next tube itself: it is given its range again,
    // and the next position is that of its first tube. False when the range
    // could not be set (the message is shown).
    bool ResetTubeRange();
    // The positions a dilution into a named pot ('P') can fill, when the
    // dilutor limits them: the CETAC's program fills the next tube of its tube
    // range, so it reaches only the tubes of its dilution rack (first above
    // last: none, when that rack does not hold the tubes the set-up says or the
    // set-up names no rack there is). False when any position can be filled.
    bool TargetPositions(int& first, int& last) const;
    int firstDiluentPot() const { return F_firstDiluentPot; }
    int lastDiluentPot() const { return F_lastDiluentPot; }
    int nextDiluentPot() const { return F_nextDiluentPot; }

    // --- Operations ---------------------------------------------------------------
    bool DilutorPresent();
    bool PrimeDilutor(const QString& StdPos);
    bool LoadDilutionSequence(const QString& fileNum, float SampleVol, int DiluentVol);
    bool SetDilTubeRange();
    bool RunDil(float SampleVol, int DiluentVol, int& EmptyPot, char DilType);
    void AbortDil();
    bool TerminateDilCmd();
    bool ResetSyringe();
    // Empties the syringe to waste (a dilution stopped on its way left it
    // unsure): over the priming pot, the valve to the probe, then the reset.
    bool EmptySyringe();
    bool SetSyringe_Valve(char position);
    bool SetSyringe_Valve(char position, char port);
    bool Aspirate(const QString& Vol, const QString& Speed);
    bool Dispense(const QString& Vol);
    int SyringeMoveTicks(int Steps, int Speed) const;
    qint64 VolumeToSteps(double ml) const;

    // --- A run's dilution cut by a stop ------------------------------------------------
    // A step of a run's dilution on the stack (the run's own part and the
    // dilutor's RunDil): the event loop runs inside its waits, where a close or
    // Abort may stop the run. A stop cuts every step then on the stack.
    class Step {
    public:
        explicit Step(TDilutor& d);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        bool cut() const;

    private:
        TDilutor& d_;
        size_t at_;
    };
    // The stop: every step on the stack is cut, its waits on the sampler's
    // lines and its pauses end at once, and a pot the cut dilution reached
    // counts as used. False when no step was on the stack.
    bool CutSteps();
    // After CutSteps, the dilutor's own end of the cut copy: the stroke under
    // way ends, and what the syringe may hold goes to waste over the priming
    // pot through the probe. False when a command was not answered.
    bool EmptyCutSyringe();
    // The innermost step is cut and unwinding: the sampler sends nothing,
    // waits for nothing and tells nothing of it.
    bool Unwinding() const { return !FSteps.empty() && FSteps.back(); }
    // Waits seconds with the event loop running; false when a stop cut it short
    // (or the step is cut already).
    bool Pause(int seconds);

    // After the sampler's homing: checks the dilutor (one that does not answer
    // is no longer used), primes it and brings the CETAC's program and range
    // up to date.
    void AfterHoming();
    // After rack sizes went to a 46.440-series sampler: the tube range follows.
    void AfterRacks();

private:
    friend struct SamplerTestPeer;
    friend class TASampler;  // the manual form sets the valve through the sampler

    // The kind of dilutor the sampler's dialect drives.
    SamplerDilutor Kind() const;
    // The routines of the operations that differ between kinds of dilutor; a
    // kind without one has no such operation.
    struct DilutorFlow {
        int (TDilutor::*check)() = nullptr; // 1 present, 0 not (reported), -1 no answer at all
        bool (TDilutor::*prime)(const QString&) = nullptr;
        bool (TDilutor::*tubeRange)() = nullptr;
        bool (TDilutor::*run)(float, int, int&, char) = nullptr;
        bool storedProgram = false; // runs a program loaded into the sampler
    };
    const DilutorFlow& Flow() const;
    int CheckProgram();
    int CheckSyringe();
    bool PrimeProgram(const QString& StdPos);
    bool PrimeSyringe(const QString& StdPos);
    bool RangeProgram();
    bool RangeSyringe();
    bool SamplerSyringe() const;
    bool PumpSyringe() const;
    bool SyringeReady();
    bool SyringeWait(int Ticks);
    bool SendSyringeSize(const QString& Size);
    bool SyringeStroke(bool aspirate, const QString& Vol, const QString& Speed);
    bool MoveZ(const QString& z, int ticks = 72);
    bool SetValveFor(int purpose); // 0 draw diluent, 1 sample, 2 rest
    bool OverPrimingPot(const QString& depth);
    bool RunDilCetac(float SampleVol, int DiluentVol, int& EmptyPot, char DilType);
    // The CETAC's tube range from the settings, in its own pot numbers; false
    // when rack and tray multiply beyond any position.
    bool CetacPots(int& first, int& last) const;
    // Sends the tray size and the tube range the program's NEXT walks; false
    // at the first command not answered.
    bool SendCetacRange(int from, int to);
    // The positions of the tubes a dilution into a named pot can fill (first
    // above last: none) and the sampler's pot number of the first.
    bool CetacTargets(int& firstPos, int& lastPos, int& firstPot) const;
    // The sampler's pot number of the tube at position Pot, -1 when a dilution
    // into a named pot cannot reach it.
    int CetacTubeOf(int Pot) const;
    // A dilution into the pot at position Pot ('P').
    bool RunDilCetacInto(int Pot);
    // What a CETAC tube's position is more than its pot number: 11 without
    // racks (ten standards first), else what the racks in use before the
    // dilution rack make it; none when that rack holds no tubes the sampler
    // can be told of (CetacTargets).
    std::optional<int> CetacPositionOffset() const;
    // The offset the run's count of positions uses: 11 when there is none.
    int CetacOffset() const;
    // After the racks in use changed: the next position names the same tube.
    void FollowCetacRacks();
    void RunCetacProgram();
    // After a dilution into a named pot: the range again from the tube a run
    // fills next to the last, so the sampler and _nextEmptyPot agree.
    bool RestoreCetacRange();
    bool RunDil46440(float SampleVol, int DiluentVol, int& EmptyPot, char DilType);
    // A run's dilution ('O') has put something into EmptyPot: the count moves
    // on to the next pot, or the range is used up at its last.
    void CountPotUsed(int& EmptyPot, char DilType);
    // The position of the range's last pot (a CETAC's tube as the run names it).
    int LastEmptyPosition() const;
    void DilutionFailed();
    int TrayCount() const;
    void UpdateStepTexts();

    TASampler& s_;

    bool FUseDilutor = false;
    TDilutorTypes FDilutorType = dtAim1310;
    QString FPrimingPos = QStringLiteral("10");
    QString FDilutorRack = QStringLiteral("4");
    QString FDilutorTray = QStringLiteral("60");
    QString FDiluentRack = QStringLiteral("4");
    QString FSyringeSpeedA = QStringLiteral("50");
    QString FSyringeSpeedD = QStringLiteral("50");
    int FdilDelay = 20;
    float FSampleVolume = 0;
    int FDiluentVolume = 0;
    int FExtraVolume = 2;
    QString FSyringeSize;

    bool FPrimed = false;
    bool FDilSequenceLoaded = false;
    bool FDilTubeRangeSet = false;
    bool FAborted = false;
    bool FPotReached = false;
    bool FOwnerTellsLoss = false;
    bool FSyringeUnsure = false;
    bool FPotCounted = false; // this RunDil has counted its pot used
    // Steps on the stack, innermost last: true once a stop cut it.
    std::vector<bool> FSteps;
    QList<DeadlineLoop*> FPauses; // pauses under way
    // The pot the RunDil on the stack counts on (null: none).
    int* FRunPot = nullptr;
    char FRunType = 0;
    // The CETAC may hold another range than the run's count: a named pot's one
    // tube, or a range not given back. Its program would fill that tube again.
    bool FCetacRangeOwed = false;
    bool FRangeUsedUp = false;
    QString FtmpPrimingPos = QStringLiteral("10");
    QString FtmpDilutorRack = QStringLiteral("4");
    QString FtmpDilutorTray = QStringLiteral("60");
    QString FtmpDiluentRack = QStringLiteral("4");
    // Volumes and tray of the last program load (kept as entered: 0.5 ml differs from 1 ml).
    float FtmpSampleVolume = 0;
    int FtmpDiluentVolume = 0;
    QString FtmpLoadTray;
    int FSyringeValue = 0;
    QString FDilutionSampleRatio, FDilutionDiluentRatio, FDilutionDiluentExtraVol;
    int F_lastEmptyPot = 0, F_firstEmptyPot = 0, F_nextEmptyPot = 0;
    // CETAC: _nextEmptyPot less this is the sampler's pot number of the next tube.
    int FcetacOffset = 11;
    int F_lastDiluentPot = 0, F_firstDiluentPot = 0, F_nextDiluentPot = 0;
};

} // namespace tav
