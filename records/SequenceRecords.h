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

    void read(const char* b) {
        SamplerPos.read(b, 0);
        NumRuns = rec::getI32(b, oNumRuns);
        RunType.read(b, oRunType);
        RunName.read(b, oRunName);
        RunID.read(b, oRunID);
        Mass = rec::getF32(b, oMass);
        Volume = rec::getF32(b, oVolume);
        DilutionFct = rec::getF32(b, oDilutionFct);
        if constexpr (HasMass2) {
            Mass2 = rec::getF32(b, oMass2);
            Volume2 = rec::getF32(b, oVolume2);
        }
    }
    void write(char* b) const {
        SamplerPos.write(b, 0);
        rec::putI32(b, oNumRuns, NumRuns);
        RunType.write(b, oRunType);
        RunName.write(b, oRunName);
        RunID.write(b, oRunID);
        rec::putF32(b, oMass, Mass);
        rec::putF32(b, oVolume, Volume);
        rec::putF32(b, oDilutionFct, DilutionFct);
        if constexpr (HasMass2) {
            rec::putF32(b, oMass2, Mass2);
            rec::putF32(b, oVolume2, Volume2);
        }
    }
};

using TSequenceRec_Ver1 = TSequenceRecT<4, false>; // 74 bytes, files without marker
using TSequenceRec_Ver2 = TSequenceRecT<4, true>;  // 82 bytes, "Version2"
using TSequenceRec = TSequenceRecT<10, true>;      // 88 bytes, "Version3"

static_assert(TSequenceRec_Ver1::Size == 74 && TSequenceRec_Ver2::Size == 82 && TSequenceRec::Size == 88);

} // namespace tav
