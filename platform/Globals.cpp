/*
 * Both strings are built on first call and handed out writable.
 */
#include "platform/Globals.h"

#include <QDir>

namespace tav {

QString& AppDir() {
    static QString dir = QDir::currentPath();
    return dir;
}

QString& CurrentUserName() {
    static QString name;
    return name;
}

} // namespace tav
