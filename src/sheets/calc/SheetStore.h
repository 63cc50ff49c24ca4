#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheets/BookReader.h"

// One sheet's cells held in memory for calculation: rows in increasing order, each row's cells
// by column, in flat vectors (about 32 bytes a cell, texts in one arena). Cells that only a
// calculation brings (an array result or a spill landing on empty cells) go to a small map
// beside them.
namespace sheets::calc {

enum class CellState : std::uint8_t {
    Constant, // a value, or a formula whose stored value stands
    Pending,  // a formula to calculate
    Active,   // being calculated: met again, it is a circular reference
    Done,
    Failed, // could not be calculated: keeps its stored value, or shows nothing
};

struct CellRec {
    std::uint32_t col = 0;
    CellType type = CellType::Empty;
    CellState state = CellState::Constant;
    std::uint8_t arrayPart = 0; // 1: inside an array formula's range, below or right of it
    std::uint8_t cyclic = 0;    // part of a circular reference
    std::uint32_t program = 0;  // 1 + index of its program; 0 without formula
    const NumberFormat* format = nullptr;
    // A text's place in the sheet's arena.
    struct TextSpan {
        std::uint32_t offset, length;
    };
    union {
        double number = 0;
        TextSpan text;
    };
};

// An array formula's result range; its cells other than the master carry the block's index.
struct ArrayBlock {
    std::uint32_t row = 0, col = 0; // the master
    CellRange range;
    bool dynamic = false;
};

class SheetStore {
public:
    // Building, in the reader's order: rows increasing, cells by column.
    void beginRow(std::uint32_t row)
    {
        rowNumbers_.push_back(row);
        rowStarts_.push_back(static_cast<std::uint32_t>(cells_.size()));
    }
    CellRec& add() { return cells_.emplace_back(); }
    void endBuild()
    {
        rowStarts_.push_back(static_cast<std::uint32_t>(cells_.size()));
        for (const CellRec& rec : cells_) {
            lastCol_ = std::max<std::int64_t>(lastCol_, rec.col);
        }
    }
    std::int64_t lastCol() const { return lastCol_; }
    void restart()
    {
        rowNumbers_.clear();
        rowStarts_.clear();
        cells_.clear();
        text_.clear();
        merges.clear();
        blocks.clear();
        blockAt_.clear();
        extra_.clear();
        lastCol_ = -1;
        pending = 0;
        pendingCols_.clear();
    }

    CellRec* find(std::uint32_t row, std::uint32_t col)
    {
        const auto it = std::lower_bound(rowNumbers_.begin(), rowNumbers_.end(), row);
        if (it != rowNumbers_.end() && *it == row) {
            const std::size_t r = static_cast<std::size_t>(it - rowNumbers_.begin());
            const auto first = cells_.begin() + rowStarts_[r];
            const auto last = cells_.begin() + rowStarts_[r + 1];
            const auto c = std::lower_bound(
                first, last, col, [](const CellRec& a, std::uint32_t b) { return a.col < b; });
            if (c != last && c->col == col) {
                return &*c;
            }
        }
        if (!extra_.empty()) {
            const auto e = extra_.find(key(row, col));
            if (e != extra_.end()) {
                return &e->second;
            }
        }
        return nullptr;
    }
    // The cell, made where there is none (for results that land on empty cells).
    CellRec& obtain(std::uint32_t row, std::uint32_t col)
    {
        if (CellRec* rec = find(row, col)) {
            return *rec;
        }
        CellRec& rec = extra_[key(row, col)];
        rec.col = col;
        lastCol_ = std::max<std::int64_t>(lastCol_, col);
        return rec;
    }

    // Calls f(row, rec) for every held cell inside the rectangle, row by row.
    template <typename F>
    void forEach(std::uint32_t r1, std::uint32_t c1, std::uint32_t r2, std::uint32_t c2, F&& f)
    {
        auto it = std::lower_bound(rowNumbers_.begin(), rowNumbers_.end(), r1);
        for (; it != rowNumbers_.end() && *it <= r2; ++it) {
            const std::size_t r = static_cast<std::size_t>(it - rowNumbers_.begin());
            const auto first = cells_.begin() + rowStarts_[r];
            const auto last = cells_.begin() + rowStarts_[r + 1];
            auto c = c1 == 0
                         ? first
                         : std::lower_bound(first, last, c1, [](const CellRec& a, std::uint32_t b) {
                               return a.col < b;
                           });
            for (; c != last && c->col <= c2; ++c) {
                f(*it, *c);
            }
        }
        // The map is ordered by row, then column: only the rows asked for are visited.
        for (auto e = extra_.lower_bound(key(r1, 0)); e != extra_.end() && (e->first >> 32) <= r2;
             ++e) {
            if (e->second.col >= c1 && e->second.col <= c2) {
                f(static_cast<std::uint32_t>(e->first >> 32), e->second);
            }
        }
    }
    // Every held cell, row by row.
    template <typename F> void forAll(F&& f) { forEach(0, 0, ~0U, ~0U, f); }

    // The last row and column that hold anything, -1 when none.
    std::int64_t lastRow() const
    {
        std::int64_t last = rowNumbers_.empty() ? -1 : rowNumbers_.back();
        for (const auto& [k, rec] : extra_) {
            last = std::max<std::int64_t>(last, static_cast<std::int64_t>(k >> 32));
        }
        return last;
    }

    std::string_view textOf(const CellRec& rec) const
    {
        return std::string_view(text_).substr(rec.text.offset, rec.text.length);
    }
    void setText(CellRec& rec, std::string_view text)
    {
        rec.text.offset = static_cast<std::uint32_t>(text_.size());
        rec.text.length = static_cast<std::uint32_t>(text.size());
        text_.append(text);
    }
    std::uint64_t bytes() const
    {
        return cells_.capacity() * sizeof(CellRec) + text_.capacity() + rowNumbers_.capacity() * 8 +
               extra_.size() * (sizeof(CellRec) + 48);
    }
    bool hasExtra() const { return !extra_.empty(); }
    // Moves the cells a calculation made into the rows, so that the sheet streams in order.
    void settle();

    std::vector<CellRange> merges;
    std::vector<ArrayBlock> blocks;
    void addBlock(const ArrayBlock& block)
    {
        blockAt_[key(block.row, block.col)] = static_cast<std::uint32_t>(blocks.size());
        blocks.push_back(block);
    }
    // The array formula whose master is this cell, if any.
    const ArrayBlock* blockAt(std::uint32_t row, std::uint32_t col) const
    {
        if (blockAt_.empty()) {
            return nullptr;
        }
        const auto it = blockAt_.find(key(row, col));
        return it == blockAt_.end() ? nullptr : &blocks[it->second];
    }
    std::uint64_t pending = 0; // formulas still to calculate

    // Formulas still to calculate, by column: a range over columns without any is ready at
    // once, however many rows it spans.
    void addPending(std::uint32_t col)
    {
        if (pendingCols_.size() <= col) {
            pendingCols_.resize(std::size_t{col} + 1, 0);
        }
        ++pendingCols_[col];
        ++pending;
    }
    void donePending(std::uint32_t col)
    {
        if (col < pendingCols_.size() && pendingCols_[col] > 0) {
            --pendingCols_[col];
        }
        if (pending > 0) {
            --pending;
        }
    }
    bool pendingIn(std::uint32_t c1, std::uint32_t c2) const
    {
        if (pending == 0) {
            return false;
        }
        for (std::uint64_t c = c1; c <= c2 && c < pendingCols_.size(); ++c) {
            if (pendingCols_[c] != 0) {
                return true;
            }
        }
        return false;
    }

private:
    static std::uint64_t key(std::uint32_t row, std::uint32_t col)
    {
        return (std::uint64_t{row} << 32) | col;
    }
    std::vector<std::uint32_t> rowNumbers_;
    std::vector<std::uint32_t> rowStarts_;
    std::vector<CellRec> cells_;
    std::string text_;
    std::map<std::uint64_t, CellRec> extra_;
    std::unordered_map<std::uint64_t, std::uint32_t> blockAt_;
    std::int64_t lastCol_ = -1;
    std::vector<std::uint32_t> pendingCols_;
};

} // namespace sheets::calc
