#include "records/MethodRecords.h"

namespace tav {

using namespace rec;

void TPeriod::read(const char* b) {
    pDelay = getI32(b, 0);
    pAnalysis = getI32(b, 4);
    pMemory = getI32(b, 8);
}
void TPeriod::write(char* b) const {
    putI32(b, 0, pDelay);
    putI32(b, 4, pAnalysis);
    putI32(b, 8, pMemory);
}

void TGPeriod::read(const char* b) {
    pFlush = getI32(b, 0);
    pHeat = getI32(b, 4);
    pCool = getI32(b, 8);
}
void TGPeriod::write(char* b) const {
    putI32(b, 0, pFlush);
    putI32(b, 4, pHeat);
    putI32(b, 8, pCool);
}

void TOrlakPeriod_Ver0::read(const char* b) {
    pDelay = getI32(b, 0);
    pVaporisation = getI32(b, 4);
    pFlush = getI32(b, 8);
    pDesorb = getI32(b, 12);
    pCool = getI32(b, 16);
    InjectionCount = getI32(b, 20);
}
void TOrlakPeriod_Ver0::write(char* b) const {
    putI32(b, 0, pDelay);
    putI32(b, 4, pVaporisation);
    putI32(b, 8, pFlush);
    putI32(b, 12, pDesorb);
    putI32(b, 16, pCool);
    putI32(b, 20, InjectionCount);
}

void TOrlakPeriod::read(const char* b) {
    TOrlakPeriod_Ver0::read(b);
    pInject = getI32(b, 24);
    pReload = getI32(b, 28);
}
void TOrlakPeriod::write(char* b) const {
    TOrlakPeriod_Ver0::write(b);
    putI32(b, 24, pInject);
    putI32(b, 28, pReload);
}

void TLampCurrent::read(const char* b) {
    Element = getI32(b, 0);
    PrimaryC = getI32(b, 4);
    BoostC = getI32(b, 8);
}
void TLampCurrent::write(char* b) const {
    putI32(b, 0, Element);
    putI32(b, 4, PrimaryC);
    putI32(b, 8, BoostC);
}

QString TMethodRec_Ver0::notes() const {
    int len = 0;
    while (1 + len < NotesSize && MthNotes[static_cast<size_t>(1 + len)] != 0)
        ++len;
    return QString::fromLatin1(MthNotes.data() + 1, len);
}

void TMethodRec_Ver0::setNotes(const QString& text) {
    MthNotes.fill(0);
    const qsizetype n = std::min<qsizetype>(text.size(), NotesSize - 1);
    for (qsizetype i = 0; i < n; ++i)
        MthNotes[static_cast<size_t>(1 + i)] = static_cast<char>(text[i].unicode() & 0xFF);
}

void TMethodRec_Ver0::read(const char* b) {
    MthLastModified = getF64(b, 0);
    MthUnit = getI32(b, 8);
    MthTitle.read(b, 12);
    MthType = getI32(b, 53);
    MthName.read(b, 57);
    MthAuthorisedBy.read(b, 78);
    MthAutorange.read(b, 99);
    MthGain = getI32(b, 103);
    MthMode = getI32(b, 107);
    MthMeasureMode.read(b, 111);
    MthBaseCheckType.read(b, 124);
    MthBaseCheckValue = getI32(b, 134);
    MthFilterFactor = getI32(b, 138);
    MthTime.read(b + 142);
    MthGTime.read(b + 154);
    MthPump1Speed = getI32(b, 166);
    MthPump2Speed = getI32(b, 170);
    MthValveFlush = getI32(b, 174);
    MthLampCurrent.read(b + 178);
    MthAutozero.read(b, 190);
    std::memcpy(MthNotes.data(), b + 191, NotesSize);
}

void TMethodRec_Ver0::write(char* b) const {
    putF64(b, 0, MthLastModified);
    putI32(b, 8, MthUnit);
    MthTitle.write(b, 12);
    putI32(b, 53, MthType);
    MthName.write(b, 57);
    MthAuthorisedBy.write(b, 78);
    MthAutorange.write(b, 99);
    putI32(b, 103, MthGain);
    putI32(b, 107, MthMode);
    MthMeasureMode.write(b, 111);
    MthBaseCheckType.write(b, 124);
    putI32(b, 134, MthBaseCheckValue);
    putI32(b, 138, MthFilterFactor);
    MthTime.write(b + 142);
    MthGTime.write(b + 154);
    putI32(b, 166, MthPump1Speed);
    putI32(b, 170, MthPump2Speed);
    putI32(b, 174, MthValveFlush);
    MthLampCurrent.write(b + 178);
    MthAutozero.write(b, 190);
    std::memcpy(b + 191, MthNotes.data(), NotesSize);
}

void TMethodRec_Ver1::read(const char* b) {
    TMethodRec_Ver0::read(b);
    MthAllowNegRes.read(b, 1215);
    MthBlankSub.read(b, 1216);
    MthWarmupPeriod = getI32(b, 1217);
    MthIdleActive.read(b, 1221);
    MthIdlePeriod = getI32(b, 1222);
    MthIdlePump1.read(b, 1226);
    MthIdlePump2.read(b, 1227);
    MthIdleGas1.read(b, 1228);
    MthIdleGas2.read(b, 1229);
    MthIdleGas3.read(b, 1230);
    MthIdleLamp.read(b, 1231);
    MthOvrAction = getI32(b, 1232);
    MthOvrPos = getI32(b, 1236);
    MthOvrRep = getI32(b, 1240);
    MthOvrPkHt = getF32(b, 1244);
}

void TMethodRec_Ver1::write(char* b) const {
    TMethodRec_Ver0::write(b);
    MthAllowNegRes.write(b, 1215);
    MthBlankSub.write(b, 1216);
    putI32(b, 1217, MthWarmupPeriod);
    MthIdleActive.write(b, 1221);
    putI32(b, 1222, MthIdlePeriod);
    MthIdlePump1.write(b, 1226);
    MthIdlePump2.write(b, 1227);
    MthIdleGas1.write(b, 1228);
    MthIdleGas2.write(b, 1229);
    MthIdleGas3.write(b, 1230);
    MthIdleLamp.write(b, 1231);
    putI32(b, 1232, MthOvrAction);
    putI32(b, 1236, MthOvrPos);
    putI32(b, 1240, MthOvrRep);
    putF32(b, 1244, MthOvrPkHt);
}

void TMethodRec_Ver2::read(const char* b) {
    TMethodRec_Ver1::read(b);
    MthAutodilute.read(b, 1248);
    MthExtrapolationPer100 = getI32(b, 1249);
    MthKvrUseasTv.read(b, 1253);
}

void TMethodRec_Ver2::write(char* b) const {
    TMethodRec_Ver1::write(b);
    MthAutodilute.write(b, 1248);
    putI32(b, 1249, MthExtrapolationPer100);
    MthKvrUseasTv.write(b, 1253);
}

void TMethodRec_Ver3::read(const char* b) {
    TMethodRec_Ver2::read(b);
    MthOrlakTime.read(b + 1254);
}
void TMethodRec_Ver3::write(char* b) const {
    TMethodRec_Ver2::write(b);
    MthOrlakTime.write(b + 1254);
}

void TMethodRec_Ver4::read(const char* b) {
    TMethodRec_Ver2::read(b);
    MthOrlakTime.read(b + 1254);
}
void TMethodRec_Ver4::write(char* b) const {
    TMethodRec_Ver2::write(b);
    MthOrlakTime.write(b + 1254);
}

void TMethodRec::read(const char* b) {
    TMethodRec_Ver4::read(b);
    MthTimeRPE = getI32(b, 1286);
}
void TMethodRec::write(char* b) const {
    TMethodRec_Ver4::write(b);
    putI32(b, 1286, MthTimeRPE);
}

void TCalPointRec::read(const char* b) {
    cNodeID = getI32(b, 0);
    Include.read(b, 4);
    Position.read(b, 8);
    Runs.read(b, 12);
    Conc = getF32(b, 19);
    PkHt = getF32(b, 23);
    PkArea = getF32(b, 27);
    CDateTime.read(b, 31);
}
void TCalPointRec::write(char* b) const {
    putI32(b, 0, cNodeID);
    Include.write(b, 4);
    Position.write(b, 8);
    Runs.write(b, 12);
    putF32(b, 19, Conc);
    putF32(b, 23, PkHt);
    putF32(b, 27, PkArea);
    CDateTime.write(b, 31);
}

} // namespace tav
