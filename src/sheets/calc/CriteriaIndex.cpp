/*
 * Groups a target range's totals by the key of the criteria cell at the same offset, so that an
 * exact criterion is answered by one find. A non-empty criteria cell counts once under its own key
 * and, when its text reads as a number, once more under that number's key. find returns null for a
 * key that no cell produced.
 */
#include "sheets/calc/CriteriaIndex.h"

#include "sheets/calc/Coerce.h"
#include "sheets/calc/Criteria.h"
#include "sheets/calc/Evaluator.h"

namespace sheets::calc {

CriteriaIndex::CriteriaIndex(Evaluator& ev, const Area& criteria, const Area& target)
{
    SheetStore& store = ev.model().sheets[criteria.sheet];
    store.forEach(criteria.r1, criteria.c1, criteria.r2, criteria.c2,
                  [&](std::uint32_t row, const CellRec& rec) {
                      // Empty criteria cells make no group, so criteria that match blanks can't be
                      // answered from this index.
                      if (rec.type == CellType::Empty) {
                          return;
                      }
                      const Value v = ev.cell(criteria.sheet, row, rec.col);
                      // The target cell sits at the criteria cell's offset: criteria row r1+3 maps
                      // to target row target.r1+3.
                      const Value t = ev.cell(target.sheet, target.r1 + (row - criteria.r1),
                                              target.c1 + (rec.col - criteria.c1));
                      auto add = [&](const std::string& key) {
                          Totals& g = groups_[key];
                          g.count += 1;
                          if (t.isNumber()) {
                              g.sum += t.num();
                              g.numbers += 1;
                          } else if (t.isError() && !g.error) {
                              g.error = true;
                              g.firstError = t.err();
                          }
                      };
                      add(Criterion::keyOf(v));
                      // A number criterion also matches texts that read as that number.
                      if (v.isText()) {
                          if (const auto n = textToNumber(v.str())) {
                              add(Criterion::keyOf(Value::number(*n)));
                          }
                      }
                  });
}

const CriteriaIndex::Totals* CriteriaIndex::find(const std::string& key) const
{
    const auto it = groups_.find(key);
    return it == groups_.end() ? nullptr : &it->second;
}

} // namespace sheets::calc
