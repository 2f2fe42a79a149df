/*
 * Wraps a QTemporaryDir, whose destructor removes the folder, and lets tests write and read files
 * by names relative to it.
 */
#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A scratch folder per test, removed afterwards.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir dir_;
};
