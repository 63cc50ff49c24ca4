#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/xlsx/Arena.h"

// The rows of one sheet on their way to the sink, for the package readers (.xlsx and .xlsb),
// whose parts list rows in order: a row's cells are gathered until the next row starts, put in
// column order, and handed on. A row above one already handed on throws RowsOutOfOrder; the
// reader then reads the sheet again with gathering on, which holds every row until the end and
// hands them on sorted.
namespace sheets::xlsx {

struct RowsOutOfOrder {};

class RowAssembler {
public:
    RowAssembler(SheetSink& sink, bool gather) : sink_(sink), gather_(gather) {}

    // Makes index the row that cells go to. The same row twice in a row is one row.
    void beginRow(std::uint32_t index);
    bool inRow() const { return hasPending_; }
    std::uint32_t row() const { return pendingRow_; }
    // The highest column of the current row so far; -1 before its first cell.
    std::int64_t lastCol() const { return lastCol_; }

    // Adds a cell to the current row; its text must live in arena() or as long as the reader.
    void add(const Cell& cell)
    {
        if (static_cast<std::int64_t>(cell.col) <= lastCol_) {
            unsorted_ = true;
        } else {
            lastCol_ = cell.col;
        }
        cells_.push_back(cell);
    }
    Arena& arena() { return arena_; }

    // Hands on the current row, if any.
    void deliver();
    // After the sheet: the current row, then every gathered one.
    void finish();
    bool anyDelivered() const { return anyDelivered_; }

private:
    SheetSink& sink_;
    const bool gather_;
    bool hasPending_ = false;
    bool anyDelivered_ = false;
    bool unsorted_ = false;
    std::uint32_t pendingRow_ = 0;
    std::uint32_t lastDelivered_ = 0;
    std::int64_t lastCol_ = -1;
    std::vector<Cell> cells_;
    std::map<std::uint32_t, std::vector<Cell>> gathered_;
    Arena arena_;
};

} // namespace sheets::xlsx
