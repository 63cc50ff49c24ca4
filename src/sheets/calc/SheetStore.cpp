// Folding the cells that a calculation created into the sorted rows, once, before the sheet is
// streamed out.
#include "sheets/calc/SheetStore.h"

namespace sheets::calc {

// Merges two sources that are each ordered by row, then column: the held rows (rowNumbers_,
// rowStarts_, cells_) and extra_, whose keys carry the row in their upper 32 bits. The result is
// new vectors in the same layout. For example, held row 3 with columns 1 and 4, plus an extra cell
// at (3, 2), becomes row 3 with columns 1, 2, 4.
void SheetStore::settle()
{
    // With no extra cells there is nothing to merge, and the held vectors are left as they are.
    if (extra_.empty()) {
        return;
    }
    std::vector<std::uint32_t> rowNumbers;
    std::vector<std::uint32_t> rowStarts;
    std::vector<CellRec> cells;
    cells.reserve(cells_.size() + extra_.size());
    auto extra = extra_.begin();
    std::size_t r = 0;
    // Records each row number once, together with the offset of its first merged cell.
    auto startRow = [&](std::uint32_t row) {
        if (rowNumbers.empty() || rowNumbers.back() != row) {
            rowNumbers.push_back(row);
            rowStarts.push_back(static_cast<std::uint32_t>(cells.size()));
        }
    };
    while (r < rowNumbers_.size() || extra != extra_.end()) {
        // ~0U marks a source that is used up, so std::min always picks the row of the other
        // source.
        const std::uint32_t heldRow = r < rowNumbers_.size() ? rowNumbers_[r] : ~0U;
        const std::uint32_t extraRow =
            extra != extra_.end() ? static_cast<std::uint32_t>(extra->first >> 32) : ~0U;
        const std::uint32_t row = std::min(heldRow, extraRow);
        startRow(row);
        // A row that only the map knows has no held span: c and end are both 0, and only extra
        // cells are taken.
        std::size_t c = heldRow == row ? rowStarts_[r] : 0;
        const std::size_t end = heldRow == row ? rowStarts_[r + 1] : 0;
        while (c < end || (extra != extra_.end() && (extra->first >> 32) == row)) {
            // Takes the extra cell when it is still in this row and either the held cells are used
            // up or its column comes first. On equal columns the held cell goes first.
            const bool takeExtra = extra != extra_.end() && (extra->first >> 32) == row &&
                                   (c >= end || extra->second.col < cells_[c].col);
            if (takeExtra) {
                cells.push_back(extra->second);
                ++extra;
            } else {
                cells.push_back(cells_[c++]);
            }
        }
        if (heldRow == row) {
            ++r;
        }
    }
    // The closing offset lets row r's cells end at rowStarts_[r + 1] for the last row too, as find
    // and forEach expect.
    rowStarts.push_back(static_cast<std::uint32_t>(cells.size()));
    rowNumbers_ = std::move(rowNumbers);
    rowStarts_ = std::move(rowStarts);
    cells_ = std::move(cells);
    // Emptying the map means find stops looking there and hasExtra reports false.
    extra_.clear();
}

} // namespace sheets::calc
