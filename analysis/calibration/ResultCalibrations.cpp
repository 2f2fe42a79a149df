/*
 * Finds which calibrations a result file was measured with, without loading whole records.
 * ReadResultCalibrations makes two passes over the fixed-size records: the first groups sample
 * rows into blocks by their flag, the second fills each block from its last sample row. Any read
 * that fails raises a RecordError, so the caller gets the full list or none.
 */
#include "analysis/calibration/ResultCalibrations.h"

#include "analysis/results/FileIo.h"
#include "platform/OwnFiles.h"
#include "records/RecordBytes.h"
#include "records/RecordError.h"
#include "records/ResultRecords.h"
#include "records/StreamRec.h"

#include <QFile>

namespace tav {

std::vector<TStoredCalibration> ReadResultCalibrations(const QString& workCopy) {
    using L = ResLayout<9>;
    constexpr int kRecSize = L::Size;
    OwnFile f(workCopy);
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(workCopy, f.errorString()));
    // The division drops an incomplete record at the end of the file.
    const qint64 count = (f.size() - ResultHeaderSize) / kRecSize;
    std::vector<TStoredCalibration> blocks;
    // The blocks from each record's node id and flag; the rest from each block's last
    // sample row only.
    constexpr int kFlags = L::rCalFlag + 5;
    // One buffer serves both passes, so a pointer from readHead holds only until its next call.
    QByteArray head(L::rNumRawData, '\0');
    auto readHead = [&](qint64 k, int size) {
        if (!preadAll(f.handle(), head.data(), size, ResultHeaderSize + k * kRecSize))
            throw RecordError(QStringLiteral("Cannot read beyond end of file"));
        return head.constData();
    };
    for (qint64 k = 0; k < count; ++k) {
        const char* b = readHead(k, kFlags);
        // Replicate rows never change the calibration shown.
        if (rec::getI32(b, L::rNodeID) != 0)
            continue;
        ShortString<4> flag;
        flag.read(b, L::rCalFlag);
        // Only neighbouring rows are compared: flags A, A, B, A give three blocks, not two.
        if (blocks.empty() || blocks.back().calFlag != flag.str()) {
            blocks.push_back({});
            blocks.back().calFlag = flag.str();
            blocks.back().firstRecord = int(k + 1);
        }
        blocks.back().lastRecord = int(k + 1);
    }
    for (TStoredCalibration& block : blocks) {
        const char* b = readHead(block.lastRecord - 1, L::rNumRawData);
        block.calibration.read(b + L::rCalPoints);
        TMethodRec method;
        method.read(b + L::rMethod);
        block.methodName = method.MthName.str();
        block.measureMode = method.MthMeasureMode.str();
        block.reslopeFct = rec::getF32(b, L::rReslopeFct);
    }
    return blocks;
}

} // namespace tav
