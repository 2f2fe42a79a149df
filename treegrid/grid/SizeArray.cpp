/*
 * Moves an entry within a size list or an index map by rotating the span between the two
 * positions, so that the entries passed over shift by one place and all others stay.
 */
#include "treegrid/grid/SizeArray.h"

#include <algorithm>

namespace tav {

namespace {
void moveEntry(std::vector<int>& v, int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= int(v.size()) || to >= int(v.size())) return;
    auto f = v.begin() + from, t = v.begin() + to;
    // Rotation leaves the entry exactly at index to: for 1 2 3 4, moving 0 to 2 gives 2 3 1 4, and
    // 2 to 0 gives 3 1 2 4.
    if (from < to) std::rotate(f, f + 1, t + 1);
    else std::rotate(t, f, f + 1);
}
} // namespace

void SizeArray::move(int from, int to) {
    if (exists_) moveEntry(v_, from, to);
}

void IndexMap::resize(int n) {
    if (n < 0) n = 0;
    if (!identity_) {
        size_t old = v_.size();
        v_.resize(size_t(n));
        for (size_t i = old; i < v_.size(); ++i) v_[i] = int(i);
    }
    count_ = n;
}

void IndexMap::move(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= count_ || to >= count_) return;
    if (identity_) {
        v_.resize(size_t(count_));
        for (int i = 0; i < count_; ++i) v_[size_t(i)] = i;
        identity_ = false;
    }
    moveEntry(v_, from, to);
}

} // namespace tav
