#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/calc/CriteriaIndex.h"
#include "sheets/calc/LookupIndex.h"
#include "sheets/calc/Program.h"
#include "sheets/calc/SheetStore.h"

// A workbook held in memory for calculation: its sheets' cells, the programs of their formulas
// (shared between cells with the same relative formula), its defined names and its tables.
namespace sheets::calc {

struct TableDef {
    std::string name; // as written
    std::uint32_t sheet = 0;
    CellRange range; // headers and totals included
    std::uint32_t headerRows = 1, totalsRows = 0;
    std::vector<std::string> columns;
};

class Model {
public:
    std::vector<std::string> sheetNames;
    std::vector<SheetStore> sheets;
    DateSystem dates = DateSystem::D1900;
    BookCalcInfo info;
    std::vector<TableDef> tables;

    // Adds a program, or finds the equal one already held; returns its 1-based number.
    std::uint32_t intern(Program program);
    const Program& program(std::uint32_t number) const { return programs_[number - 1]; }

    // Defined names, parsed: scope -1 the workbook, else a sheet.
    void addName(const std::string& upperName, std::int32_t scope, std::uint32_t program);
    // The program of a name as seen from a sheet: its own scope first. 0 when unknown.
    std::uint32_t findName(const std::string& upperName, std::uint32_t sheet) const;

    // The sheet of this name, compared without case; -1 when none.
    std::int32_t sheetIndex(std::string_view name) const;
    const TableDef* findTable(std::string_view name) const;

    std::uint64_t bytes() const;

    // Indexes of lookup ranges, by range; kept while the calculation runs.
    std::unordered_map<std::string, std::shared_ptr<const LookupIndex>> lookups;
    std::unordered_map<std::string, std::shared_ptr<const CriteriaIndex>> criteria;

private:
    std::vector<Program> programs_;
    std::unordered_map<std::string, std::uint32_t> byKey_;
    std::map<std::pair<std::string, std::int32_t>, std::uint32_t> names_;
    std::uint64_t programBytes_ = 0;
};

} // namespace sheets::calc
