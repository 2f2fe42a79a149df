#pragma once
#include "records/MethodRecords.h"

// Stored sequence rows. The older rows have a 4-character position, so every later
// field sits 6 bytes earlier; the first version has no second mass and volume.
namespace tav {

template <int PosCap, bool HasMass2>
struct TSequenceRecT {
    static constexpr int oNumRuns = PosCap + 1;
    static constexpr int oRunType = oNumRuns + 4;
    static constexpr int oRunName = oRunType + 11;
    static constexpr int oRunID = oRunName + 21;
    static constexpr int oMass = oRunID + 21;
    static constexpr int oVolume = oMass + 4;
    static constexpr int oDilutionFct = oVolume + 4;
    static constexpr int oMass2 = oDilutionFct + 4;
    static constexpr int oVolume2 = oMass2 + 4;
    static constexpr int Size = HasMass2 ? oVolume2 + 4 : oMass2;

    ShortString<PosCap> SamplerPos;
    qint32 NumRuns = 0;
    ShortString<10> RunType;
    ShortString<20> RunName;
    ShortString<20> RunID;
    float Mass = 0;
    float Volume = 0;
    float DilutionFct = 0;
    // Not stored by the first version (which reads as -1, none).
    float Mass2 = -1;
    float Volume2 = -1;

    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.SamplerPos);
        f(oNumRuns, r.NumRuns);
        f(oRunType, r.RunType);
        f(oRunName, r.RunName);
        f(oRunID, r.RunID);
        f(oMass, r.Mass);
        f(oVolume, r.Volume);
        f(oDilutionFct, r.DilutionFct);
        if constexpr (HasMass2) {
            f(oMass2, r.Mass2);
            f(oVolume2, r.Volume2);
        }
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

using TSequenceRec_Ver1 = TSequenceRecT<4, false>; // 74 bytes, files without marker
using TSequenceRec_Ver2 = TSequenceRecT<4, true>;  // 82 bytes, "Version2"
using TSequenceRec = TSequenceRecT<10, true>;      // 88 bytes, "Version3"

static_assert(TSequenceRec_Ver1::Size == 74 && TSequenceRec_Ver2::Size == 82 && TSequenceRec::Size == 88);

} // namespace tav
