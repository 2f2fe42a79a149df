#pragma once
#include <QtGlobal>

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

// Whole reads and writes at an offset, going on after short transfers and
// interrupted calls; false on an error or end of file before count bytes.
namespace tav {

inline bool preadAll(int fd, char* data, qint64 count, qint64 at) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, data + done, size_t(count - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

inline bool pwriteAll(int fd, const char* data, qint64 count, qint64 at) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(count - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace tav
