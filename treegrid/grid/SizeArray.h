#pragma once
#include <climits>
#include <cstddef>
#include <vector>

// Per-column (per-row) sizes and tab stops. An absent array means every
// entry has the default. Entries that were never given a value of their own
// follow the default, so that a new default does not disturb sizes that were
// set on purpose (a hidden row of height 0 stays hidden).
namespace tav {

class SizeArray {
public:
    bool exists() const { return exists_; }
    int count() const { return int(v_.size()); }

    // The entry at i, or def when absent, out of range or never set.
    int get(int i, int def) const {
        if (!exists_ || i < 0 || i >= int(v_.size()) || v_[std::size_t(i)] == kFollowDefault)
            return def;
        return v_[std::size_t(i)];
    }
    // Creates the array with n entries following the default when it is absent.
    void ensure(int n) {
        if (!exists_) {
            v_.assign(std::size_t(n > 0 ? n : 0), kFollowDefault);
            exists_ = true;
        }
    }
    void set(int i, int value) { v_[std::size_t(i)] = value; }
    // Grows with entries that follow the default, shrinks from the end; freed at 0.
    void resize(int n) {
        if (!exists_) return;
        if (n <= 0) { free(); return; }
        v_.resize(std::size_t(n), kFollowDefault);
    }
    void free() { v_.clear(); v_.shrink_to_fit(); exists_ = false; }
    // Takes the entry out at from and puts it back at to.
    void move(int from, int to);

private:
    static constexpr int kFollowDefault = INT_MIN;
    std::vector<int> v_;
    bool exists_ = false;
};

// Number, before any move, of the column (row) at each position. Kept as the
// identity without storage until the first move, so that a grid of many rows
// costs nothing here.
class IndexMap {
public:
    int count() const { return count_; }
    int get(int i) const {
        if (i < 0 || i >= count_) return -1;
        return identity_ ? i : v_[std::size_t(i)];
    }
    void resize(int n);
    void move(int from, int to);
    void reset(int n) { count_ = n; identity_ = true; v_.clear(); }

private:
    int count_ = 0;
    bool identity_ = true;
    std::vector<int> v_;
};

// The index c after an entry moved from `from` to `to`.
inline int renumberAfterMove(int c, int from, int to) {
    if (c == from) return to;
    if (from < to && c > from && c <= to) return c - 1;
    if (to < from && c >= to && c < from) return c + 1;
    return c;
}

} // namespace tav
