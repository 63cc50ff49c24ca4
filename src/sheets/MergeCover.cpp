/*
 * Tracks which columns of the current row merged ranges hide, for rows streamed top to bottom. add
 * counts each merge in per-column start counts and in a Fenwick tree over its columns after the
 * first, and heaps it by last row. advance resets the first-row marks and pops merges that have
 * ended, undoing their counts, so it must come before each row's adds and tests.
 */
#include "sheets/MergeCover.h"

#include <algorithm>

namespace sheets {

namespace {

// The reversed test makes the standard heap a min-heap on lastRow.
bool endsLater(const CellRange& a, const CellRange& b)
{
    return a.lastRow > b.lastRow;
}

} // namespace

void MergeCover::clear()
{
    row_ = 0;
    count_ = 0;
    inner_.clear();
    starts_.clear();
    startsHere_.clear();
    here_.clear();
    byLastRow_.clear();
}

void MergeCover::advance(std::uint32_t row)
{
    if (row != row_) {
        for (const std::uint32_t col : here_) {
            startsHere_[col] = 0;
        }
        here_.clear();
        row_ = row;
    }
    while (!byLastRow_.empty() && byLastRow_.front().lastRow < row) {
        std::pop_heap(byLastRow_.begin(), byLastRow_.end(), endsLater);
        remove(byLastRow_.back());
        byLastRow_.pop_back();
    }
}

void MergeCover::add(const CellRange& range)
{
    if (inner_.empty()) {
        // Allocated at the first merge only; clamping keeps columns past XFD inside these arrays.
        inner_.assign(kColumns + 1, 0);
        starts_.assign(kColumns, 0);
        startsHere_.assign(kColumns, 0);
    }
    CellRange m = range;
    m.firstCol = std::min(m.firstCol, kColumns - 1);
    m.lastCol = std::min(m.lastCol, kColumns - 1);
    ++count_;
    ++starts_[m.firstCol];
    if (m.firstRow == row_) {
        if (startsHere_[m.firstCol]++ == 0) {
            here_.push_back(m.firstCol);
        }
    }
    if (m.lastCol > m.firstCol) {
        addSpan(m.firstCol + 1, m.lastCol, 1);
    }
    byLastRow_.push_back(m);
    std::push_heap(byLastRow_.begin(), byLastRow_.end(), endsLater);
}

void MergeCover::remove(const CellRange& m)
{
    --count_;
    --starts_[m.firstCol];
    if (m.lastCol > m.firstCol) {
        addSpan(m.firstCol + 1, m.lastCol, -1);
    }
}

void MergeCover::addSpan(std::uint32_t from, std::uint32_t to, int delta)
{
    // Differences: +delta from `from` on, -delta after `to`.
    for (std::uint32_t i = from + 1; i <= kColumns; i += i & (0U - i)) {
        inner_[i] += delta;
    }
    for (std::uint32_t i = to + 2; i <= kColumns; i += i & (0U - i)) {
        inner_[i] -= delta;
    }
}

bool MergeCover::covered(std::uint32_t col) const
{
    if (count_ == 0 || col >= kColumns) {
        return false;
    }
    if (starts_[col] > startsHere_[col]) {
        return true; // a merge starts in this column in a row above: the cell is inside it
    }
    std::int32_t inner = 0;
    for (std::uint32_t i = col + 1; i > 0; i -= i & (0U - i)) {
        inner += inner_[i];
    }
    return inner > 0;
}

} // namespace sheets
