#include "treegrid/tree/Tree.h"
#include <QDateTime>

namespace tav {

// Every new row asks for the time; the local offset from UTC is looked up
// again only once a minute (it changes with daylight saving), as asking the
// time-zone database for each of thousands of rows costs more than the row.
TDateTime NowAsDateTime() {
    static bool fetched = false;
    static qint64 offsetFetchedAt = 0;
    static qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    if (!fetched || utcMs < offsetFetchedAt || utcMs - offsetFetchedAt > 60000) {
        fetched = true;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        offsetFetchedAt = utcMs;
    }
    constexpr double kUnixEpochDays = 25569.0;   // 1 Jan 1970 counted from 30 Dec 1899
    return kUnixEpochDays + double(utcMs + offsetMs) / 86400000.0;
}

namespace {

// The 23 text attributes by number; 21 is the date-time and has no entry.
QString TTreeItem::*const kTextAttributes[25] = {
    nullptr,
    &TTreeItem::Attribute1,  &TTreeItem::Attribute2,  &TTreeItem::Attribute3,  &TTreeItem::Attribute4,
    &TTreeItem::Attribute5,  &TTreeItem::Attribute6,  &TTreeItem::Attribute7,  &TTreeItem::Attribute8,
    &TTreeItem::Attribute9,  &TTreeItem::Attribute10, &TTreeItem::Attribute11, &TTreeItem::Attribute12,
    &TTreeItem::Attribute13, &TTreeItem::Attribute14, &TTreeItem::Attribute15, &TTreeItem::Attribute16,
    &TTreeItem::Attribute17, &TTreeItem::Attribute18, &TTreeItem::Attribute19, &TTreeItem::Attribute20,
    nullptr,                 &TTreeItem::Attribute22, &TTreeItem::Attribute23, &TTreeItem::Attribute24,
};

} // namespace

TTreeItem::TTreeItem() : ItemName(QStringLiteral("No Name")), Attribute21(NowAsDateTime()) {}

int TTreeItem::CompareData(const TZQRTreeItem* item, const TZQRTree*) const {
    const std::int32_t other = item->GetId();
    return FItemId < other ? -1 : (FItemId > other ? 1 : 0);
}

QString TTreeItem::Attribute(int n) const {
    if (n < 1 || n > 24 || !kTextAttributes[n])
        return QString();
    return this->*kTextAttributes[n];
}

void TTreeItem::SetAttribute(int n, const QString& value) {
    if (n >= 1 && n <= 24 && kTextAttributes[n])
        this->*kTextAttributes[n] = value;
}

TTreeManager::TTreeManager() { Init(); }

void TTreeManager::CreateRootItem() {
    auto* root = new TTreeItem;
    root->FItemId = kRootId;
    root->FParentId = kRootParentId;
    root->ItemName = QStringLiteral("Root Item");
    StoreItem(root);
}

TTree::TTree(TZQRTreeManager* manager) : TZQRTree(manager) { FShowHidden = true; }

void TTree::SetShowHidden(bool value) {
    FShowHidden = value;
    RecalcVisibility();
}

void TTree::CopyItem(const TTreeItem* source, TTreeItem* destination) {
    if (!source || !destination || source == destination)
        return;
    destination->MeasureMode = source->MeasureMode;
    for (int n = 1; n <= 24; ++n)
        if (kTextAttributes[n])
            destination->*kTextAttributes[n] = source->*kTextAttributes[n];
    destination->Attribute21 = source->Attribute21;
}

} // namespace tav
