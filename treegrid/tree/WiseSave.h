#pragma once
#include "treegrid/tree/ValueStream.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QIODevice;

// Named, versioned, size-prefixed blocks: a reader can skip blocks it does
// not know and note blocks written by another version.
namespace tav {

class TWiseSaver {
public:
    explicit TWiseSaver(QIODevice* stream) : Stream(stream) {}

    void StartSaving(const QString& name, std::int32_t version);
    void StopSaving();

    QIODevice* Stream;
    qint64 StartPos = 0;
    std::unique_ptr<TValueWriter> Writer;   // open between StartSaving and StopSaving
};

class TWiseRestorer {
public:
    explicit TWiseRestorer(QIODevice* stream) : Stream(stream) {}

    // The stored version, or -1 (stream untouched) when the next block is
    // not `name` or the stream is at its end. A size field that points past
    // the end of the stream raises EReadError.
    std::int32_t StartRestoring(const QString& name, std::int32_t version);
    void StopRestoring(bool converted);
    bool HasChanges() const { return !Changes.isEmpty(); }

    QIODevice* Stream;
    std::int32_t DataSize = 0;
    qint64 LastPos = 0;
    QStringList Changes;
    std::unique_ptr<TValueReader> Reader;   // reads the body, never past its end
    bool VersionIsChanged = false;
};

} // namespace tav
