/*
 * Keeps two kinds of list, one of object pointers and one of 32-bit integers, that share one
 * binary search. FindItem gives the insertion position, and SortAdd and KeySortAdd insert there,
 * so they rely on the list being in order already. Add, Insert and the setters place entries
 * without looking at the order; Resort restores it. The object list holds bare pointers: ClearData
 * deletes the objects, while Delete and SetItems only drop the pointer.
 */
#include "treegrid/tree/SortList.h"
#include "treegrid/tree/ValueStream.h"
#include <algorithm>

namespace tav {

ENotRedefined::ENotRedefined(const char* where)
    : std::runtime_error(std::string("Not redefined ") + where) {}

EListError::EListError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

// These are not pure virtual, so a subclass compiles without them and the gap shows only when the
// operation is called.
int TSortableObject::Compare(const TSortableObject*) const { throw ENotRedefined("TSortableObject.Compare"); }
void TSortableObject::Copy(TSortableObject*&) const { throw ENotRedefined("TSortableObject.Copy"); }
bool TSortableObject::IsEqual(const TSortableObject*) const { throw ENotRedefined("TSortableObject.IsEqual"); }
void TSortableObject::SelfWrite(TValueWriter&) const { throw ENotRedefined("TSortableObject.Write"); }
void TSortableObject::SelfRead(TValueReader&) { throw ENotRedefined("TSortableObject.Read"); }

// First index whose entry is not less than the item; found when it is equal.
template <typename Cmp> static bool lowerBound(int count, Cmp cmp, int& index) {
    if (count == 0) {
        index = 0;
        return false;
    }
    // hi starts at the last entry, not past it, so cmp(lo) after the loop reads a real entry.
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // cmp(i) is negative when the item sorts before entry i. On equality the search goes on to
        // the left: for 20 in 10, 20, 20, 30 mid 1 matches and hi becomes 1, then entry 0 is too
        // small and lo ends at 1.
        if (cmp(mid) <= 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    index = lo;
    const int c = cmp(lo);
    // Only the last entry can still be smaller than the item: 35 in 10, 20, 20, 30 ends at 3 and
    // yields index 4, one past the end.
    if (c > 0)
        index = count;
    return c == 0;
}

TSortableObject* TSortList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(index);
    return FList[size_t(index)];
}

void TSortList::SetItems(int index, TSortableObject* item) {
    if (index < 0 || index >= Count())
        throw EListError(index);
    FList[size_t(index)] = item;
}

void TSortList::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(index);
    FList.erase(FList.begin() + index);
}

void TSortList::Insert(int index, TSortableObject* item) {
    // An index equal to Count() is allowed here and appends.
    if (index < 0 || index > Count())
        throw EListError(index);
    FList.insert(FList.begin() + index, item);
}

int TSortList::IndexOf(const TSortableObject* item) const {
    const auto it = std::find(FList.begin(), FList.end(), item);
    return it == FList.end() ? -1 : int(it - FList.begin());
}

bool TSortList::FindItem(const TSortableObject* item, int& index) const {
    return lowerBound(Count(), [&](int i) { return item->Compare(FList[size_t(i)]); }, index);
}

// compareProc gets the sought item first and the list entry second, and must rank entries the way
// the list is sorted.
bool TSortList::FindItemIndirect(const TSortableObject* item, TSortListCompareProc compareProc, int& index) const {
    return lowerBound(Count(), [&](int i) { return compareProc(item, FList[size_t(i)]); }, index);
}

int TSortList::Add(TSortableObject* item) {
    FList.push_back(item);
    return Count() - 1;
}

int TSortList::SortAdd(TSortableObject* item) {
    int index = 0;
    FindItem(item, index);
    FList.insert(FList.begin() + index, item);
    return index;
}

// On a duplicate it returns -1 and the list does not take the item, which stays with the caller.
int TSortList::KeySortAdd(TSortableObject* item) {
    int index = 0;
    if (FindItem(item, index))
        return -1;
    FList.insert(FList.begin() + index, item);
    return index;
}

int TSortList::AddByCopy(const TSortableObject* item) {
    TSortableObject* copy = nullptr;
    item->Copy(copy);
    return Add(copy);
}

int TSortList::SortAddByCopy(const TSortableObject* item) {
    TSortableObject* copy = nullptr;
    item->Copy(copy);
    return SortAdd(copy);
}

int TSortList::KeySortAddByCopy(const TSortableObject* item) {
    TSortableObject* copy = nullptr;
    item->Copy(copy);
    const int index = KeySortAdd(copy);
    // The list refused the copy and nothing else holds it.
    if (index < 0)
        delete copy;
    return index;
}

// An object may be in the list only once, or it would be deleted twice.
void TSortList::ClearData() {
    for (TSortableObject* o : FList)
        delete o;
    FList.clear();
}

// The first differing pair decides; if one list is the start of the other, the shorter sorts
// first, 2 entries against 3 giving -1.
int TSortList::Compare(const TSortList* sortList) const {
    const int n = std::min(Count(), sortList->Count());
    for (int i = 0; i < n; ++i) {
        const int c = FList[size_t(i)]->Compare(sortList->FList[size_t(i)]);
        if (c != 0)
            return c;
    }
    return Count() - sortList->Count();
}

void TSortList::Copy(TSortList*& dstSortList) const {
    if (!dstSortList)
        dstSortList = new TSortList;
    // Must come before ClearData, which would otherwise delete the very objects about to be
    // copied.
    if (dstSortList == this)
        return;
    dstSortList->ClearData();
    for (const TSortableObject* o : FList)
        dstSortList->AddByCopy(o);
}

// SortAdd puts an entry in front of its equals, so a run of equal entries comes out reversed.
void TSortList::Resort() {
    std::vector<TSortableObject*> old;
    old.swap(FList);
    for (TSortableObject* o : old)
        SortAdd(o);
}

bool TSortList::IsEqual(const TSortList* testSortList) const {
    if (Count() != testSortList->Count())
        return false;
    for (int i = 0; i < Count(); ++i)
        if (!testSortList->FList[size_t(i)]->IsEqual(FList[size_t(i)]))
            return false;
    return true;
}

void TSortList::SelfWrite(TValueWriter& writer) const {
    writer.WriteListBegin();
    for (const TSortableObject* o : FList)
        o->SelfWrite(writer);
    writer.WriteListEnd();
}

void TSortList::SelfRead(TValueReader& reader) {
    ClearData();
    reader.ReadListBegin();
    while (!reader.EndOfList()) {
        TSortableObject* item = CreateItem();
        try {
            item->SelfRead(reader);
        } catch (...) {
            // The item is not in the list yet, so it is freed here; entries read before it stay in
            // the list.
            delete item;
            throw;
        }
        Add(item);
    }
    reader.ReadListEnd();
}

// An empty stored list never gets here; reading an entry needs a subclass that overrides this.
TSortableObject* TSortList::CreateItem() { throw ENotRedefined("TSortList.CreateItem"); }

std::int32_t TIntSortList::GetByIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(index);
    return FList[size_t(index)];
}

void TIntSortList::SetByIndex(int index, std::int32_t value) {
    if (index < 0 || index >= Count())
        throw EListError(index);
    FList[size_t(index)] = value;
}

void TIntSortList::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(index);
    FList.erase(FList.begin() + index);
}

bool TIntSortList::FindItem(std::int32_t item, int& index) const {
    return lowerBound(
        Count(),
        [&](int i) {
            const std::int32_t v = FList[size_t(i)];
            // Compares instead of subtracting, as 2147483647 minus -1 would overflow.
            return item < v ? -1 : (item > v ? 1 : 0);
        },
        index);
}

int TIntSortList::Add(std::int32_t item) {
    FList.push_back(item);
    return Count() - 1;
}

int TIntSortList::SortAdd(std::int32_t item) {
    int index = 0;
    FindItem(item, index);
    FList.insert(FList.begin() + index, item);
    return index;
}

int TIntSortList::KeySortAdd(std::int32_t item) {
    int index = 0;
    if (FindItem(item, index))
        return -1;
    FList.insert(FList.begin() + index, item);
    return index;
}

int TIntSortList::Remove(std::int32_t item) {
    const auto it = std::find(FList.begin(), FList.end(), item);
    if (it == FList.end())
        return -1;
    const int index = int(it - FList.begin());
    FList.erase(it);
    return index;
}

void TIntSortList::Copy(TIntSortList& dst) const {
    if (&dst == this)
        return;
    dst.FList = FList;
}

bool TIntSortList::IsEqual(const TIntSortList& test) const { return FList == test.FList; }

int TIntSortList::Compare(const TIntSortList& other) const {
    const int n = std::min(Count(), other.Count());
    for (int i = 0; i < n; ++i) {
        const std::int32_t a = FList[size_t(i)], b = other.FList[size_t(i)];
        if (a != b)
            return a < b ? -1 : 1;
    }
    return Count() - other.Count();
}

void TIntSortList::Save(TValueWriter& writer) const {
    writer.WriteInteger(Count());
    for (std::int32_t v : FList)
        writer.WriteRawInt32(v);
}

void TIntSortList::Restore(TValueReader& reader) {
    const std::int32_t count = reader.ReadInteger();
    if (count < 0)
        throw EReadError(TValueReader::kInvalidValue);
    // Widened to 64 bits because a count of 1073741824 times 4 does not fit in 32.
    if (qint64(count) * 4 > reader.Remaining())
        throw EReadError(TValueReader::kReadError);
    std::vector<std::int32_t> values(size_t(count), 0);
    for (auto& v : values)
        v = reader.ReadRawInt32();
    // Swapped in only after every value was read, so a failed read leaves the old list intact.
    FList.swap(values);
}

void TIntSortList::Resort() {
    std::vector<std::int32_t> old;
    old.swap(FList);
    for (std::int32_t v : old)
        SortAdd(v);
}

} // namespace tav
