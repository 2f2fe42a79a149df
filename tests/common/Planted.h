#pragma once
// What another member of a shared data folder can put at a name the programs
// open: a fifo (an open or read that blocks), a link to a device that never
// ends, or a file of 8 GiB that takes no disk.
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum class Plant { Fifo, DevZeroLink, HugeSparse };

// Puts it at path, owned by owner and group when given.
inline void PlantAt(const QString& path, Plant how, uid_t owner = uid_t(-1), gid_t group = gid_t(-1)) {
    const QByteArray p = QFile::encodeName(path);
    switch (how) {
    case Plant::Fifo:
        ASSERT_EQ(::mkfifo(p.constData(), 0666), 0) << p.constData();
        break;
    case Plant::DevZeroLink:
        ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0) << p.constData();
        break;
    case Plant::HugeSparse: {
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0664);
        ASSERT_GE(fd, 0) << p.constData();
        ASSERT_EQ(::ftruncate(fd, qint64(8) << 30), 0); // no disk used
        ::close(fd);
        break;
    }
    }
    if (owner != uid_t(-1))
        ASSERT_EQ(::lchown(p.constData(), owner, group), 0);
}
