/*
 * Collects the cells of the current row and hands each row to the sink. beginRow closes the
 * previous row through deliver, which sends it on, or files it under its row number when
 * gathering; finish sends the last row and then every gathered one in row order.
 */
#include "sheets/xlsx/RowAssembler.h"

#include "sheets/xlsx/CellFormats.h"

namespace sheets::xlsx {

void RowAssembler::beginRow(std::uint32_t index)
{
    // beginRow for the row already open keeps adding to it.
    if (hasPending_ && index == pendingRow_) {
        return;
    }
    deliver();
    // An index at or below the last row handed on throws: rows 3, 5, 4 throw at 4.
    if (!gather_ && anyDelivered_ && index <= lastDelivered_) {
        throw RowsOutOfOrder{};
    }
    hasPending_ = true;
    pendingRow_ = index;
    lastCol_ = -1;
}

void RowAssembler::deliver()
{
    if (!hasPending_) {
        return;
    }
    hasPending_ = false;
    if (gather_) {
        // Texts stay in the arena, which is never reset while gathering.
        auto& row = gathered_[pendingRow_];
        // A row that comes back later while gathering, as in rows 3, 5, 3, adds its cells to those
        // held for it; finish sorts them.
        row.insert(row.end(), cells_.begin(), cells_.end());
    } else {
        if (unsorted_) {
            sortCells(cells_);
        }
        sink_.row(pendingRow_, cells_);
        // Texts in the arena are therefore valid only until their row has been handed on.
        arena_.reset();
    }
    anyDelivered_ = true;
    lastDelivered_ = pendingRow_;
    unsorted_ = false;
    cells_.clear();
}

void RowAssembler::finish()
{
    deliver();
    if (gather_) {
        for (auto& [row, cells] : gathered_) {
            sortCells(cells);
            sink_.row(row, cells);
        }
    }
}

} // namespace sheets::xlsx
