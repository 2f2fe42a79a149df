#pragma once
#include "treegrid/tree/ZqrTree.h"
#include <QString>
#include <cstdint>

// Result rows: a sample result is a top-level item (parent id -1), each
// replicate a child of its sample row. The item id is the record number of
// the row's result in the result file's work copy.
namespace tav {

using TDateTime = double;   // days since 30 Dec 1899, time of day as fraction

// Now as a TDateTime in local time.
TDateTime NowAsDateTime();

class TTreeItem : public TZQRTreeItem {
public:
    TTreeItem();

    std::int32_t GetId() const override { return FItemId; }
    std::int32_t GetParentId() const override { return FParentId; }
    void SetParentId(std::int32_t value) override { FParentId = value; }
    QString GetItemName() const override { return ItemName; }
    bool IsFolder() const override { return false; }
    void ResetData() override {}
    void SumData(const TZQRTreeItem*) override {}
    int CompareData(const TZQRTreeItem* item, const TZQRTree* tree) const override;
    bool Filter(const TZQRTree*) const override { return true; }

    // Attribute n (1..24) as text; 21 is the date-time and reads as empty here.
    QString Attribute(int n) const;
    void SetAttribute(int n, const QString& value);

    std::int32_t FItemId = 0;
    std::int32_t FParentId = 0;
    QString ItemName;
    QString MeasureMode;
    QString Attribute1, Attribute2, Attribute3, Attribute4, Attribute5, Attribute6, Attribute7,
        Attribute8, Attribute9, Attribute10, Attribute11, Attribute12, Attribute13, Attribute14,
        Attribute15, Attribute16, Attribute17, Attribute18, Attribute19, Attribute20;
    TDateTime Attribute21 = 0;
    QString Attribute22, Attribute23, Attribute24;
};

class TTreeManager : public TZQRTreeManager {
public:
    TTreeManager();
    void CreateRootItem() override;
    bool ItemsCarryData() const override { return false; }
};

class TTree : public TZQRTree {
public:
    explicit TTree(TZQRTreeManager* manager);

    bool GetShowHidden() const override { return FShowHidden; }
    void SetShowHidden(bool value);
    int AddItem(TZQRTreeItem* item) override { return TZQRTree::AddItem(item); }
    // Copies MeasureMode and Attribute1..24; ids and ItemName stay.
    static void CopyItem(const TTreeItem* source, TTreeItem* destination);

    bool FShowHidden = true;
};

} // namespace tav
