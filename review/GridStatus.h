#pragma once
#include <QList>
#include <QString>

namespace tav {

// The status of one attribute column of a results grid.
struct TGridStatus {
    QString ColName; // heading; not stored
    int ColWidth = 0;
    bool Visible = true;
    int ColIndex = 0;
};

// [slot 0..1][attribute 0..23]
using TResGridStatus = QList<QList<TGridStatus>>;

} // namespace tav
