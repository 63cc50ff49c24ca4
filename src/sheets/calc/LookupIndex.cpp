/*
 * Maps each non-empty cell of one calculated row or column to its 0-based offset, keyed by
 * Criterion::keyOf of its value. find applies keyOf to its argument and returns the stored offset,
 * or -1 when that key is absent.
 */
#include "sheets/calc/LookupIndex.h"

#include "sheets/calc/Criteria.h"
#include "sheets/calc/Evaluator.h"

namespace sheets::calc {

LookupIndex::LookupIndex(Evaluator& ev, const Area& line)
{
    SheetStore& store = ev.model().sheets[line.sheet];
    const bool vertical = line.c1 == line.c2;
    store.forEach(line.r1, line.c1, line.r2, line.c2, [&](std::uint32_t row, const CellRec& rec) {
        if (rec.type == CellType::Empty) {
            return;
        }
        const Value v = ev.cell(line.sheet, row, rec.col);
        const std::uint32_t pos = vertical ? row - line.r1 : rec.col - line.c1;
        // emplace leaves an existing key alone, so among cells with equal keys the first one
        // forEach visits keeps its offset.
        first_.emplace(Criterion::keyOf(v), pos);
    });
}

std::int64_t LookupIndex::find(const Value& v) const
{
    const auto it = first_.find(Criterion::keyOf(v));
    return it == first_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

} // namespace sheets::calc
