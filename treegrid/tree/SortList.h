#pragma once
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tav {

class TValueWriter;
class TValueReader;

// An operation that a concrete class must supply but did not.
class ENotRedefined : public std::runtime_error {
public:
    explicit ENotRedefined(const char* where);
};

// "List index out of bounds (%d)".
class EListError : public std::out_of_range {
public:
    explicit EListError(int index);
};

// Sortable, copyable and streamable object; every operation must be supplied
// by a concrete class.
class TSortableObject {
public:
    virtual ~TSortableObject() = default;
    virtual int Compare(const TSortableObject* obj) const;
    // Writes a copy of this object into obj, creating it when obj is null.
    virtual void Copy(TSortableObject*& obj) const;
    virtual bool IsEqual(const TSortableObject* obj) const;
    virtual void SelfWrite(TValueWriter& writer) const;
    virtual void SelfRead(TValueReader& reader);
};

using TSortListCompareProc = int (*)(const TSortableObject* item1, const TSortableObject* item2);

// List of sortable objects kept in order by binary search. Entries are not
// owned except through ClearData.
class TSortList {
public:
    virtual ~TSortList() = default;

    int Count() const { return int(FList.size()); }
    TSortableObject* Items(int index) const;
    void SetItems(int index, TSortableObject* item);
    void Delete(int index);
    void Insert(int index, TSortableObject* item);
    void Clear() { FList.clear(); }   // forgets the entries without freeing them
    int IndexOf(const TSortableObject* item) const;

    bool FindItem(const TSortableObject* item, int& index) const;
    bool FindItemIndirect(const TSortableObject* item, TSortListCompareProc compareProc, int& index) const;
    int Add(TSortableObject* item);
    int SortAdd(TSortableObject* item);
    int KeySortAdd(TSortableObject* item);
    int AddByCopy(const TSortableObject* item);
    int SortAddByCopy(const TSortableObject* item);
    int KeySortAddByCopy(const TSortableObject* item);

    virtual void ClearData();
    int Compare(const TSortList* sortList) const;
    void Copy(TSortList*& dstSortList) const;
    void Resort();
    bool IsEqual(const TSortList* testSortList) const;
    virtual void SelfWrite(TValueWriter& writer) const;
    virtual void SelfRead(TValueReader& reader);
    virtual TSortableObject* CreateItem();

private:
    std::vector<TSortableObject*> FList;
};

// Sorted list of signed 32-bit integers.
class TIntSortList {
public:
    int Count() const { return int(FList.size()); }
    std::int32_t Items(int index) const { return GetByIndex(index); }
    std::int32_t GetByIndex(int index) const;
    void SetByIndex(int index, std::int32_t value);
    void Delete(int index);
    void Clear() { FList.clear(); }
    const std::vector<std::int32_t>& Values() const { return FList; }

    bool FindItem(std::int32_t item, int& index) const;
    int Add(std::int32_t item);
    int SortAdd(std::int32_t item);
    int KeySortAdd(std::int32_t item);
    int Remove(std::int32_t item);
    // Empties dst and appends every value in order.
    void Copy(TIntSortList& dst) const;
    bool IsEqual(const TIntSortList& test) const;
    int Compare(const TIntSortList& other) const;
    void Save(TValueWriter& writer) const;
    // Reads a count and that many raw values; a count that the stream
    // cannot hold raises EReadError before anything is allocated.
    void Restore(TValueReader& reader);
    void Resort();

private:
    std::vector<std::int32_t> FList;
};

} // namespace tav
