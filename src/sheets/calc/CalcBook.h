#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sheets/BookReader.h"
#include "sheets/calc/Evaluator.h"
#include "sheets/calc/Model.h"
#include "sheets/calc/Value.h"

// A workbook whose formulas are calculated: it reads every worksheet of the workbook it wraps
// into memory, with the formulas, calculates those that need it (in the order their references
// ask for, on a stack of its own, so that long chains of cells cannot overflow the C++ stack),
// and then streams the sheets from memory as the wrapped reader would have streamed them.
namespace sheets::calc {

struct CalcReport {
    std::uint64_t calculated = 0;    // formulas calculated
    std::uint64_t notCalculated = 0; // formulas the engine could not calculate
    std::uint64_t leftEmpty = 0;     // of those, the ones without a stored value to show
    std::string firstCell;           // "Sheet1!B3" of the first one not calculated
    std::string firstReason;         // and why
};

class CalcBook final : public BookReader {
public:
    // now: the serial date-time that NOW() gives (the moment of conversion, local time).
    CalcBook(std::unique_ptr<BookReader> inner, std::string path, Recalc mode,
             std::uint64_t memoryLimit, double now);

    const std::vector<SheetInfo>& sheets() const override { return inner_->sheets(); }
    std::size_t activeSheet() const override { return inner_->activeSheet(); }
    DateSystem dateSystem() const override { return inner_->dateSystem(); }
    bool hasMacros() const override { return inner_->hasMacros(); }
    std::uint64_t sheetSize(std::size_t index) const override { return inner_->sheetSize(index); }
    void readSheet(std::size_t index, SheetSink& sink) override;

    // What the calculation did; complete once a sheet has been read.
    const CalcReport& report();

    // The moment of conversion as a serial date-time in the local time zone.
    static double nowSerial(DateSystem dates);

private:
    void load();
    void calculate();
    void compute(Evaluator& ev, std::uint32_t sheet, std::uint32_t row, std::uint32_t col);
    // Pushes the cells that the program names one by one and that wait for calculation;
    // false when there are none.
    bool pushDirect(const Program& program, const CellKey& at, std::vector<CellKey>& stack);
    // Fits a dynamic array's new result of rows x cols into the sheet; false when blocked.
    static bool spill(SheetStore& store, std::uint32_t index, std::uint32_t rows,
                      std::uint32_t cols);
    void setResult(std::uint32_t sheet, CellRec& rec, const Value& v);
    void fail(std::uint32_t sheet, std::uint32_t row, CellRec& rec, const std::string& why);
    void iterate();

    std::unique_ptr<BookReader> inner_;
    std::string path_;
    Recalc mode_;
    std::uint64_t memoryLimit_;
    double now_;
    bool done_ = false;
    Model model_;
    CalcReport report_;
    // The cells of circular references: 0 with iteration off, iterated with it on.
    std::vector<CellKey> cyclic_;
};

} // namespace sheets::calc
