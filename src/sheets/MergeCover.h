#pragma once

#include <cstdint>
#include <vector>

#include "sheets/BookReader.h"

// Which cells of the current row the merged ranges hide. A sheet may hold hundreds of thousands
// of merges, thousands of them spanning one row, so a cell is never tested against each merge:
// every test and every change costs a logarithm of the sheet's width.
namespace sheets {

class MergeCover {
public:
    // Forgets every merge.
    void clear();
    // Moves on to `row` (rows only ever increase): merges that end above it stop counting.
    void advance(std::uint32_t row);
    // A merge that spans the current row (its first row at or above it, its last at or below).
    void add(const CellRange& range);
    bool empty() const { return count_ == 0; }
    // The cell of the current row lies inside a merge and is not that merge's top-left cell.
    // Overlapping merges (a damaged file) hide the union of their cells but the top-left cells
    // that no other merge covers.
    bool covered(std::uint32_t col) const;

private:
    static constexpr std::uint32_t kColumns = 16384; // the widest sheet (XFD)

    void addSpan(std::uint32_t from, std::uint32_t to, int delta);
    void remove(const CellRange& range);

    std::uint32_t row_ = 0;
    std::uint32_t count_ = 0;
    // Merges counted over columns firstCol+1..lastCol, as a Fenwick tree of differences: the
    // prefix sum at a column is the number of merges that hide it whatever the row.
    std::vector<std::int32_t> inner_;
    // Per column: merges that start there, and those of them that start in the current row
    // (whose first cell is their top-left cell there, shown).
    std::vector<std::int32_t> starts_;
    std::vector<std::int32_t> startsHere_;
    std::vector<std::uint32_t> here_;  // columns counted in startsHere_
    std::vector<CellRange> byLastRow_; // a heap: the merge that ends first on top
};

} // namespace sheets
