// Holding a workbook and calculating it. Only worksheets are held; each formula becomes a
// program shared with every other cell whose formula reads the same relative to its cell, so
// a column of a hundred thousand "=B2*10" costs one program and a number per cell.
#include "sheets/calc/CalcBook.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <tuple>
#include <unordered_map>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/calc/Coerce.h"
#include "sheets/calc/DateMath.h"
#include "sheets/calc/Evaluator.h"
#include "sheets/calc/Parser.h"

namespace sheets::calc {

namespace {

// Converts a zero-based column index to letters in bijective base 26, building from the last
// letter: col 0 gives "A", col 25 gives "Z", and col 26 gives c = 27, so 'A' and then (27 - 1) /
// 26 = 1 gives a second 'A', for "AA". The counter is 64-bit, so adding 1 to the largest 32-bit
// index cannot wrap.
std::string columnName(std::uint32_t col)
{
    std::string out;
    for (std::uint64_t c = std::uint64_t{col} + 1; c > 0; c = (c - 1) / 26) {
        out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return out;
}

// Builds a reference such as "Data!B1" from zero-based coordinates: ("Data", 0, 1) gives
// "Data!B1". It is used only in the report's first-failure text.
std::string cellName(const std::string& sheet, std::uint32_t row, std::uint32_t col)
{
    return sheet + "!" + columnName(col) + std::to_string(std::uint64_t{row} + 1);
}

// Receives one sheet's cells, formulas included, into its store.
class Loader final : public SheetSink {
public:
    // Holds a reference into model.sheets, so that vector must not be resized while a Loader
    // lives; load() sizes it before creating any loader.
    Loader(Model& model, std::uint32_t sheet, Recalc mode, bool fullCalc, std::uint64_t limit,
           const std::string& path, CalcReport& report)
        : model_(model), sheet_(sheet), store_(model.sheets[sheet]), mode_(mode),
          fullCalc_(fullCalc), limit_(limit), path_(path), report_(report)
    {}

    // Appends each delivered cell to the store with its cached value, then compiles its formula,
    // if any, against the cell's own row and column.
    void row(std::uint32_t row, std::span<const Cell> cells) override
    {
        store_.beginRow(row);
        for (const Cell& cell : cells) {
            CellRec& rec = store_.add();
            rec.col = cell.col;
            rec.type = cell.type;
            rec.format = cell.format;
            if (cell.type == CellType::Text || cell.type == CellType::Error) {
                store_.setText(rec, cell.text);
            } else {
                rec.number = cell.number;
            }
            if (cell.formula != nullptr) {
                formula(row, rec, *cell.formula, cell.uncalculated);
            }
        }
        // The mask makes the memory check run once every 1024 rows rather than on every row.
        if ((++rows_ & 1023) == 0) {
            checkSize();
        }
    }
    void merge(const CellRange& range) override { store_.merges.push_back(range); }
    // When the reader starts the sheet over, both the store and the table of shared-formula
    // masters are cleared. Otherwise a follower in the new pass could resolve to a master from the
    // abandoned one.
    void restart() override
    {
        store_.restart();
        shared_.clear();
    }
    // Throws once the whole model, not only this sheet, holds more bytes than the limit.
    void checkSize() const
    {
        if (model_.bytes() > limit_) {
            throw Error(msg::calculationTooLarge(path_, limit_));
        }
    }

private:
    // Decides, for one formula cell, whether it gets a program, whether it is queued for
    // calculation, or whether it is reported as not calculated. A cell that keeps its cached value
    // is reported only when it would have needed recalculating.
    void formula(std::uint32_t row, CellRec& rec, const FormulaText& f, bool uncalculated)
    {
        // Array formulas count as needing calculation even when a cached value exists. This flag
        // only decides whether a parse failure is reported; queuing follows the narrower test
        // further down.
        const bool calculate =
            mode_ == Recalc::Always || fullCalc_ || uncalculated || f.kind == FormulaKind::Array;
        if (!f.unreadable.empty()) {
            if (mode_ == Recalc::Always || fullCalc_ || uncalculated) {
                markFailed(row, rec, std::string(f.unreadable));
            }
            return;
        }
        if (f.kind == FormulaKind::Normal && f.text.empty()) {
            // "<f ca="1"/>" in the cells an array formula spills over: no formula of their own.
            return;
        }
        if (f.kind == FormulaKind::DataTable) {
            if (uncalculated) {
                markFailed(row, rec, "what-if data tables are not calculated");
            }
            return;
        }
        // Program id 0 means "no program" throughout the model, so any path that returns before
        // the assignment leaves rec.program at 0.
        std::uint32_t program = 0;
        // A shared-formula follower carries only the shared index. It reuses the master's program
        // because references are kept relative to the cell being evaluated. A follower delivered
        // before its master finds nothing and is reported as missing.
        if (f.kind == FormulaKind::Shared && f.text.empty()) {
            const auto it = shared_.find(f.shared);
            if (it == shared_.end()) {
                if (uncalculated || calculate) {
                    markFailed(row, rec, "its shared formula is missing");
                }
                return;
            }
            program = it->second.program;
            if (program == 0) {
                if (calculate) {
                    markFailed(row, rec, it->second.problem);
                }
                return;
            }
        } else {
            // Parsing at this cell's own row and column lets relative references be stored as
            // offsets, which is what lets one program serve every follower.
            ParseResult parsed = parseFormula(f.text, model_, sheet_, row, rec.col);
            if (parsed.program) {
                program = model_.intern(std::move(*parsed.program));
            }
            // The master is recorded even when parsing failed, with program 0 and the reason, so
            // that each follower reports the master's problem instead of "missing".
            if (f.kind == FormulaKind::Shared) {
                shared_[f.shared] = Shared{program, parsed.problem};
            }
            if (program == 0) {
                if (calculate) {
                    markFailed(row, rec, parsed.problem);
                }
                return;
            }
        }
        rec.program = program;
        // Only the master cell registers the block; load() later marks the cells the range covers
        // once the sheet is complete.
        if (f.kind == FormulaKind::Array && f.hasRange) {
            ArrayBlock block;
            block.row = row;
            block.col = rec.col;
            block.range = f.range;
            block.dynamic = f.dynamic;
            store_.addBlock(block);
        }
        // Without a recalculation request, the program is kept but the cell stays in its loaded
        // state, so its cached value is what gets written out.
        if (mode_ == Recalc::Always || fullCalc_ || uncalculated) {
            rec.state = CellState::Pending;
            // The store keeps a per-column count of pending cells; donePending() in compute() and
            // fail() counts them back down.
            store_.addPending(rec.col);
        }
    }

    // Records a failure during loading. The counts and first-failure fields match those kept by
    // CalcBook::fail, but no pending count is touched because the cell was never queued.
    void markFailed(std::uint32_t row, CellRec& rec, const std::string& why)
    {
        rec.state = CellState::Failed;
        ++report_.notCalculated;
        if (rec.type == CellType::Empty) {
            ++report_.leftEmpty;
        }
        // Only the first failure met keeps its cell name and reason; later ones only add to the
        // counters.
        if (report_.firstCell.empty()) {
            report_.firstCell = cellName(model_.sheetNames[sheet_], row, rec.col);
            report_.firstReason = why;
        }
    }

    // Result of compiling one shared-formula master: a program id, or 0 with the parse problem.
    struct Shared {
        std::uint32_t program = 0;
        std::string problem;
    };
    Model& model_;
    std::uint32_t sheet_;
    SheetStore& store_;
    Recalc mode_;
    bool fullCalc_;
    std::uint64_t limit_;
    const std::string& path_;
    CalcReport& report_;
    // Keyed by the shared-formula index, which is only meaningful within one sheet, hence one map
    // per Loader.
    std::unordered_map<std::uint32_t, Shared> shared_;
    std::uint64_t rows_ = 0;
};

} // namespace

// Only stores its arguments; nothing is read or calculated until report() or readSheet() is first
// called. `now` is the serial date-time the evaluator sees as the current moment.
CalcBook::CalcBook(std::unique_ptr<BookReader> inner, std::string path, Recalc mode,
                   std::uint64_t memoryLimit, double now)
    : inner_(std::move(inner)), path_(std::move(path)), mode_(mode), memoryLimit_(memoryLimit),
      now_(now)
{}

// Converts the local calendar date to a serial day in the given date system, then adds the time of
// day as a fraction. For example, 18:00:00.500 adds (64800 + 0.5) / 86400 ≈ 0.750006. The
// milliseconds come from the same instant as the seconds.
double CalcBook::nowSerial(DateSystem dates)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    double serial = 0;
    serialFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, dates, serial);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return serial +
           (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0) / 86400.0;
}

// Loads and calculates lazily, on the first call only; every later call, and every readSheet(),
// returns the same report.
const CalcReport& CalcBook::report()
{
    if (!done_) {
        load();
        calculate();
        done_ = true;
    }
    return report_;
}

void CalcBook::load()
{
    // A reader without calculation info is treated as one with default settings, no tables and no
    // names.
    const BookCalcInfo* info = inner_->calcInfo();
    const BookCalcInfo empty;
    if (info == nullptr) {
        info = &empty;
    }
    const auto& sheets = inner_->sheets();
    model_.dates = inner_->dateSystem();
    model_.info = *info;
    model_.sheets.resize(sheets.size());
    for (const SheetInfo& s : sheets) {
        model_.sheetNames.push_back(s.name);
    }
    // Tables and defined names are placed in the model before any sheet's formulas are parsed.
    for (const TablePart& t : info->tables) {
        TableDef def;
        def.name = t.name;
        def.sheet = t.sheet;
        def.range = t.range;
        def.headerRows = t.headerRows;
        def.totalsRows = t.totalsRows;
        def.columns = t.columns;
        model_.tables.push_back(std::move(def));
    }
    // A negative scope marks a workbook-wide name; it is parsed as if written at A1 of the first
    // sheet. Names that do not parse are silently left out. Upper-casing the stored name makes it
    // match regardless of case.
    for (const DefinedName& n : info->names) {
        const std::uint32_t host = n.scope >= 0 ? static_cast<std::uint32_t>(n.scope) : 0;
        ParseResult parsed = parseFormula(n.formula, model_, host, 0, 0);
        if (parsed.program) {
            model_.addName(upperText(n.name), n.scope, model_.intern(std::move(*parsed.program)));
        }
    }
    // Formulas are requested only for this loading pass. They are switched off again afterwards,
    // so later pass-through reads of other sheets get values only.
    inner_->setFormulas(true);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Only worksheets are loaded; other sheet kinds keep an empty store and are later read
        // straight from the inner reader.
        if (sheets[i].kind != SheetKind::Worksheet) {
            continue;
        }
        Loader loader(model_, static_cast<std::uint32_t>(i), mode_, info->fullCalcOnLoad,
                      memoryLimit_, path_, report_);
        inner_->readSheet(i, loader);
        SheetStore& store = model_.sheets[i];
        store.endBuild();
        // This final check catches growth from the last rows, which the every-1024-rows check
        // inside the loader may have missed.
        loader.checkSize();
        // The cells an array formula covers follow its master.
        for (std::size_t b = 0; b < store.blocks.size(); ++b) {
            const ArrayBlock& block = store.blocks[b];
            const CellRec* master = store.find(block.row, block.col);
            const CellState state = master != nullptr ? master->state : CellState::Constant;
            store.forEach(block.range.firstRow, block.range.firstCol, block.range.lastRow,
                          block.range.lastCol, [&](std::uint32_t row, CellRec& rec) {
                              if ((row != block.row || rec.col != block.col) && rec.program == 0) {
                                  rec.arrayPart = 1;
                                  rec.program = static_cast<std::uint32_t>(b);
                                  if (state == CellState::Pending) {
                                      rec.state = CellState::Pending;
                                  }
                              }
                          });
        }
    }
    inner_->setFormulas(false);
}

void CalcBook::calculate()
{
    // The second argument is the same moment in whole milliseconds. For example, now_ = 45000.5
    // gives 3,888,043,200,000.
    Evaluator ev(model_, now_, static_cast<std::uint64_t>(now_ * 86400000.0));
    // The indexes of ranges share what the cells left of the memory bound, with a floor so
    // that a workbook near the bound still calculates, if slowly.
    const std::uint64_t held = model_.bytes();
    // For example, with a 1 GiB limit and 900 MiB held, the indexes get 124 MiB; with more than 1
    // GiB held, the subtraction is skipped and the 16 MiB floor applies.
    model_.indexBudget = std::max<std::uint64_t>(held < memoryLimit_ ? memoryLimit_ - held : 0,
                                                 std::uint64_t{16} << 20);
    for (std::uint32_t s = 0; s < model_.sheets.size(); ++s) {
        SheetStore& store = model_.sheets[s];
        if (store.pending == 0) {
            continue;
        }
        // Roots are gathered before any is computed, because computing changes cell states and can
        // create cell records. Array parts are never roots; their master writes them.
        std::vector<CellKey> roots;
        store.forAll([&](std::uint32_t row, const CellRec& rec) {
            if (rec.state == CellState::Pending && rec.arrayPart == 0) {
                roots.push_back(CellKey{s, row, rec.col});
            }
        });
        // A root already finished while computing an earlier root's dependencies is popped at once
        // inside compute().
        for (const CellKey& k : roots) {
            compute(ev, k.sheet, k.row, k.col);
        }
        // Array parts whose master could not be calculated keep what they had.
        store.forAll([&](std::uint32_t, CellRec& rec) {
            if (rec.state == CellState::Pending) {
                rec.state = CellState::Failed;
            }
        });
    }
    // Iteration happens only when the workbook enables it and at least one circular reference was
    // found.
    if (model_.info.iterate && !cyclic_.empty()) {
        iterate();
    }
    for (SheetStore& store : model_.sheets) {
        store.settle();
    }
}

void CalcBook::iterate()
{
    // Each round calculates every cell of the circular references once, in the order they
    // were met, from the values of the round before; it stops after the workbook's count of
    // rounds or once no value moves by more than its maximum change.
    std::sort(cyclic_.begin(), cyclic_.end(), [](const CellKey& a, const CellKey& b) {
        // Sorting brings repeated entries together so that unique() can drop them; a cell is added
        // once for every cycle found through it.
        return std::tie(a.sheet, a.row, a.col) < std::tie(b.sheet, b.row, b.col);
    });
    cyclic_.erase(std::unique(cyclic_.begin(), cyclic_.end(),
                              [](const CellKey& a, const CellKey& b) {
                                  return a.sheet == b.sheet && a.row == b.row && a.col == b.col;
                              }),
                  cyclic_.end());
    Evaluator ev(model_, now_, static_cast<std::uint64_t>(now_ * 86400000.0));
    // The first calculation already made one round.
    for (std::uint32_t round = 1; round < model_.info.iterateCount; ++round) {
        model_.dropIndexes(); // built from the values of the round before
        double change = 0;
        for (const CellKey& k : cyclic_) {
            CellRec* rec = model_.sheets[k.sheet].find(k.row, k.col);
            // Only cells that calculated successfully as their own formula are rerun; failed cells
            // and array parts are left as they are.
            if (rec == nullptr || rec->program == 0 || rec->state != CellState::Done ||
                rec->arrayPart != 0) {
                continue;
            }
            // A non-numeric result counts as 0 when measuring change, so a switch from text to a
            // number of 5 counts as a change of 5.
            const double before = rec->type == CellType::Number ? rec->number : 0;
            try {
                const Value v = ev.run(model_.program(rec->program), k.sheet, k.row, k.col, false);
                setResult(k.sheet, *rec, v);
            } catch (const NeedCells&) {
                continue;
            } catch (const Unsupported&) {
                continue;
            }
            const double after = rec->type == CellType::Number ? rec->number : 0;
            change = std::max(change, std::fabs(after - before));
        }
        // For example, with a maximum change of 0.001, a round whose largest move is 0.0004 ends
        // iteration.
        if (change < model_.info.iterateDelta) {
            break;
        }
    }
}

// Pushes every single-cell reference in the program that points at a pending, non-array cell, and
// reports whether any was pushed. Relative parts are offsets from `at`: a relative r1 of -1 at row
// 5 means row 4. Ranges, whole rows or columns, multi-sheet references and anything outside the
// grid are left for the evaluator to request through NeedCells.
bool CalcBook::pushDirect(const Program& program, const CellKey& at, std::vector<CellKey>& stack)
{
    bool pushed = false;
    for (const Node& n : program.nodes) {
        if (n.kind != NodeKind::Ref || n.ref.bad || n.ref.wholeRows || n.ref.wholeCols) {
            continue;
        }
        const RefSpec& r = n.ref;
        const std::int64_t row = r.r1Abs ? r.r1 : std::int64_t{r.r1} + at.row;
        const std::int64_t col = r.c1Abs ? r.c1 : std::int64_t{r.c1} + at.col;
        const std::int64_t row2 = r.r2Abs ? r.r2 : std::int64_t{r.r2} + at.row;
        const std::int64_t col2 = r.c2Abs ? r.c2 : std::int64_t{r.c2} + at.col;
        const std::int64_t sheet = r.sheet < 0 ? at.sheet : r.sheet;
        // 1048575 and 16383 are the largest zero-based row and column used as grid bounds
        // throughout this code.
        if (row != row2 || col != col2 || row < 0 || col < 0 || row > 1048575 || col > 16383 ||
            sheet >= static_cast<std::int64_t>(model_.sheets.size()) || r.lastSheet != r.sheet) {
            continue;
        }
        const CellRec* d = model_.sheets[static_cast<std::size_t>(sheet)].find(
            static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
        if (d != nullptr && d->state == CellState::Pending && d->arrayPart == 0) {
            stack.push_back(CellKey{static_cast<std::uint32_t>(sheet),
                                    static_cast<std::uint32_t>(row),
                                    static_cast<std::uint32_t>(col)});
            pushed = true;
        }
    }
    return pushed;
}

// Calculates one cell and everything it depends on with an explicit stack instead of recursion. A
// cell moves from Pending to Active when first handled and to Done or Failed when finished.
// Entries whose cell is neither Pending nor Active were finished through another path and are
// simply popped.
void CalcBook::compute(Evaluator& ev, std::uint32_t sheet, std::uint32_t row, std::uint32_t col)
{
    std::vector<CellKey> stack{CellKey{sheet, row, col}};
    std::uint64_t steps = 0;
    while (!stack.empty()) {
        const CellKey k = stack.back();
        SheetStore& store = model_.sheets[k.sheet];
        CellRec* rec = store.find(k.row, k.col);
        if (rec == nullptr ||
            (rec->state != CellState::Pending && rec->state != CellState::Active) ||
            rec->arrayPart != 0) {
            stack.pop_back();
            continue;
        }
        // Every 65536 steps, a stack of more than 64 Mi entries stops the calculation with the
        // same too-large error the loader uses.
        if ((++steps & 0xFFFF) == 0 && stack.size() > 64U * 1024 * 1024) {
            throw Error(msg::calculationTooLarge(path_, memoryLimit_));
        }
        // The cells the formula names one by one come first, without running it: a chain of
        // cells each naming the next is calculated without an exception per cell.
        if (rec->state == CellState::Pending &&
            pushDirect(model_.program(rec->program), k, stack)) {
            rec->state = CellState::Active;
            continue;
        }
        rec = store.find(k.row, k.col);
        rec->state = CellState::Active;
        // Non-null only when this cell is the master of an array block; the run is then told to
        // produce an array result.
        const ArrayBlock* block = store.blockAt(k.row, k.col);
        try {
            const Program& program = model_.program(rec->program);
            Value v = ev.run(program, k.sheet, k.row, k.col, block != nullptr);
            // For example, with stack [A1, B1, C1] and C1 reading A1 while A1 is still Active,
            // `from` becomes 0 and all three are marked. If no reported cell is on the stack, only
            // the current cell is marked.
            if (!ev.cycles().empty()) {
                // A circular reference: every cell on the stack from the first one read before
                // it was done up to this one is part of it. The application shows 0 for them
                // with iteration off; iterate() calculates them again with it on.
                std::size_t from = stack.size() - 1;
                for (const CellKey& c : ev.cycles()) {
                    for (std::size_t i = 0; i < stack.size(); ++i) {
                        if (stack[i].sheet == c.sheet && stack[i].row == c.row &&
                            stack[i].col == c.col) {
                            from = std::min(from, i);
                        }
                    }
                }
                for (std::size_t i = from; i < stack.size(); ++i) {
                    model_.sheets[stack[i].sheet].obtain(stack[i].row, stack[i].col).cyclic = 1;
                    cyclic_.push_back(stack[i]);
                }
            }
            // The cyclic flag may have been set by a cycle found while computing another cell, not
            // only by the check just above.
            if (rec->cyclic != 0 && !model_.info.iterate) {
                v = Value::number(0);
            }
            if (block != nullptr) {
                const auto index = static_cast<std::uint32_t>(block - store.blocks.data());
                std::uint32_t rows =
                    static_cast<std::uint32_t>(block->range.lastRow - block->range.firstRow + 1);
                std::uint32_t cols =
                    static_cast<std::uint32_t>(block->range.lastCol - block->range.firstCol + 1);
                // A dynamic array takes its size from the result: a scalar occupies 1×1. If
                // spilling is blocked, the master alone shows #SPILL!.
                if (block->dynamic) {
                    rows = v.isArray() ? v.matrix().rows : 1;
                    cols = v.isArray() ? v.matrix().cols : 1;
                    if (!spill(store, index, rows, cols)) {
                        v = Value::error(ErrorCode::Spill);
                        rows = cols = 1;
                    }
                }
                // Copied after spill(), so the range now starts at the master and has the new
                // extent.
                const ArrayBlock b = store.blocks[index];
                for (std::uint32_t r = 0; r < rows; ++r) {
                    for (std::uint32_t c = 0; c < cols; ++c) {
                        Value e;
                        if (v.isArray()) {
                            const Matrix& m = v.matrix();
                            // A one-row or one-column result repeats across the block; positions
                            // beyond the result's size get #N/A. For example, a 2×2 result in a
                            // 3×3 block gives #N/A in the third row and column.
                            const std::uint32_t rr = m.rows == 1 ? 0 : r, cc = m.cols == 1 ? 0 : c;
                            e = rr < m.rows && cc < m.cols ? m.at(rr, cc)
                                                           : Value::error(ErrorCode::NA);
                        } else {
                            e = v;
                        }
                        // Empty elements are written as 0.
                        if (e.isEmpty()) {
                            e = Value::number(0);
                        }
                        const std::uint32_t tr = b.range.firstRow + r, tc = b.range.firstCol + c;
                        if (tr > 1048575 || tc > 16383) {
                            continue;
                        }
                        // Position (0, 0) is the master itself; every other position is found or
                        // created in the store.
                        CellRec& target = (r == 0 && c == 0) ? *rec : store.obtain(tr, tc);
                        // A pending array part is finished by its master's result, so it is never
                        // computed on its own.
                        if (&target != rec && target.state == CellState::Pending) {
                            target.state = CellState::Done;
                        }
                        // Parts of a dynamic array are tagged with the block index so the next
                        // spill() recognises them as its own and not as blockers.
                        if (&target != rec && b.dynamic) {
                            target.arrayPart = 1;
                            target.program = index;
                        }
                        setResult(k.sheet, target, e);
                    }
                }
            } else {
                setResult(k.sheet, *rec, v);
            }
            // Marking Done, counting down the column's pending count and popping happen only after
            // every result is written.
            rec = store.find(k.row, k.col);
            rec->state = CellState::Done;
            store.donePending(k.col);
            ++report_.calculated;
            stack.pop_back();
        } catch (NeedCells& need) {
            bool pushed = false;
            for (const CellKey& c : need.cells) {
                const CellRec* d = model_.sheets[c.sheet].find(c.row, c.col);
                if (d != nullptr && d->state == CellState::Pending) {
                    stack.push_back(c);
                    pushed = true;
                }
            }
            rec = store.find(k.row, k.col);
            if (!pushed) {
                fail(k.sheet, k.row, *rec, "its references could not be followed");
                stack.pop_back();
            }
        } catch (const Unsupported& u) {
            rec = store.find(k.row, k.col);
            fail(k.sheet, k.row, *rec, u.why);
            stack.pop_back();
        }
    }
}

// For example, a master at row 10, column 2 with a 3×2 result claims rows 10 to 12 and columns 2
// to 3, clamped to the grid. When blocked, the extent collapses to the master alone and the
// block's range is reset to it.
bool CalcBook::spill(SheetStore& store, std::uint32_t index, std::uint32_t rows, std::uint32_t cols)
{
    // A dynamic array's result takes the cells it needs below and right of its formula; any of
    // them that holds something of its own (a value, a formula, another spill) blocks it, and
    // the formula shows #SPILL! instead. The cells its last result took and this one does not
    // are emptied.
    ArrayBlock& b = store.blocks[index];
    const std::uint64_t lastRow = std::min<std::uint64_t>(b.row + std::uint64_t{rows} - 1, 1048575);
    const std::uint64_t lastCol = std::min<std::uint64_t>(b.col + std::uint64_t{cols} - 1, 16383);
    // A cell belongs to this block only when it is an array part and carries this block's index.
    auto ours = [index](const CellRec& rec) { return rec.arrayPart != 0 && rec.program == index; };
    bool blocked = false;
    store.forEach(b.row, b.col, static_cast<std::uint32_t>(lastRow),
                  static_cast<std::uint32_t>(lastCol), [&](std::uint32_t row, const CellRec& rec) {
                      // The master itself and this block's own earlier parts never block. An empty
                      // cell with no formula is free.
                      if ((row != b.row || rec.col != b.col) && !ours(rec) &&
                          (rec.type != CellType::Empty || rec.program != 0)) {
                          blocked = true;
                      }
                  });
    if (blocked) {
        rows = cols = 1;
    }
    store.forEach(b.range.firstRow, b.range.firstCol, b.range.lastRow, b.range.lastCol,
                  [&](std::uint32_t row, CellRec& rec) {
                      // The bounds are compared in 64 bits so that a master near the top of the
                      // 32-bit range cannot wrap.
                      const bool inside = row < b.row + std::uint64_t{rows} &&
                                          rec.col < b.col + std::uint64_t{cols};
                      if (!inside && ours(rec)) {
                          rec.type = CellType::Empty;
                          rec.state = CellState::Done;
                          rec.arrayPart = 0;
                          rec.program = 0;
                      }
                  });
    b.range.firstRow = b.row;
    b.range.firstCol = b.col;
    b.range.lastRow = blocked ? b.row : static_cast<std::uint32_t>(lastRow);
    b.range.lastCol = blocked ? b.col : static_cast<std::uint32_t>(lastCol);
    return !blocked;
}

// Writes an evaluated value into a cell record. Booleans keep their numeric value under the
// Boolean type, errors are stored as their name text, and every other value type becomes the
// number 0.
void CalcBook::setResult(std::uint32_t sheet, CellRec& rec, const Value& v)
{
    SheetStore& s = model_.sheets[sheet];
    switch (v.type()) {
    case Type::Number:
        rec.type = CellType::Number;
        rec.number = v.num();
        break;
    case Type::Boolean:
        rec.type = CellType::Boolean;
        rec.number = v.num();
        break;
    case Type::Text:
        rec.type = CellType::Text;
        s.setText(rec, v.str());
        break;
    case Type::Error:
        rec.type = CellType::Error;
        s.setText(rec, errorName(v.err()));
        break;
    default:
        rec.type = CellType::Number;
        rec.number = 0;
        break;
    }
}

// Unlike the loader's markFailed, this also counts down the column's pending count, because the
// cell was queued.
void CalcBook::fail(std::uint32_t sheet, std::uint32_t row, CellRec& rec, const std::string& why)
{
    rec.state = CellState::Failed;
    model_.sheets[sheet].donePending(rec.col);
    ++report_.notCalculated;
    // The stored value stays when there is one; a formula written without one shows nothing.
    if (rec.type == CellType::Empty) {
        ++report_.leftEmpty;
    }
    if (report_.firstCell.empty()) {
        report_.firstCell = cellName(model_.sheetNames[sheet], row, rec.col);
        report_.firstReason = why;
    }
}

// Forces loading and calculation first. Any index that is out of range or not a worksheet is
// passed straight to the inner reader. Otherwise the stored cells are replayed row by row, then
// the merges.
void CalcBook::readSheet(std::size_t index, SheetSink& sink)
{
    report();
    if (index >= model_.sheets.size() || inner_->sheets()[index].kind != SheetKind::Worksheet) {
        inner_->readSheet(index, sink);
        return;
    }
    SheetStore& store = model_.sheets[index];
    std::vector<Cell> cells;
    // -1 means no row has started yet; flush() also skips rows that gathered no cells.
    std::int64_t current = -1;
    auto flush = [&]() {
        if (current >= 0 && !cells.empty()) {
            sink.row(static_cast<std::uint32_t>(current), cells);
        }
        cells.clear();
    };
    store.forAll([&](std::uint32_t row, const CellRec& rec) {
        if (static_cast<std::int64_t>(row) != current) {
            flush();
            current = row;
        }
        Cell cell;
        cell.col = rec.col;
        cell.type = rec.type;
        // A cell without a format is given the general number format, so the sink always receives
        // one.
        cell.format = rec.format != nullptr ? rec.format : &NumberFormat::general();
        if (rec.state == CellState::Failed && rec.type == CellType::Empty) {
            cell.type = CellType::Empty;
        }
        if (cell.type == CellType::Text || cell.type == CellType::Error) {
            cell.text = store.textOf(rec);
        } else {
            cell.number = rec.number;
        }
        cells.push_back(cell);
    });
    flush();
    for (const CellRange& m : store.merges) {
        sink.merge(m);
    }
}

} // namespace sheets::calc
