#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/calc/CriteriaIndex.h"
#include "sheets/calc/CriteriaPostings.h"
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

    // Indexes of ranges, by range; kept while the calculation runs.
    std::unordered_map<std::string, std::shared_ptr<const LookupIndex>> lookups;
    std::unordered_map<std::string, std::shared_ptr<const CriteriaIndex>> criteria;
    std::unordered_map<std::string, std::shared_ptr<const CriteriaPostings>> postings;
    // The bytes all indexes together may take; past it they are dropped and built anew as
    // needed (they are caches: answers never depend on them).
    std::uint64_t indexBudget = std::uint64_t{512} << 20;

    // The index of a range in one of the caches above, built on the range's second use: a
    // range used once (each of a running COUNTIF($A$2:A2, A2) down a column) is cheaper
    // scanned than indexed, and indexing each would take memory quadratic in the column.
    // nullptr before that.
    template <typename T, typename Build>
    std::shared_ptr<const T> index(std::unordered_map<std::string, std::shared_ptr<const T>>& cache,
                                   const std::string& key, Build build)
    {
        if (const auto it = cache.find(key); it != cache.end()) {
            return it->second;
        }
        if (++uses_[key] < 2) {
            indexBytes_ += key.size() + 48;
            return nullptr;
        }
        std::shared_ptr<const T> made = build();
        indexBytes_ += made->bytes();
        if (indexBytes_ > indexBudget) {
            dropIndexes();
            indexBytes_ = made->bytes();
        }
        cache.emplace(key, made);
        return made;
    }
    // Every index, as when the values they were built from change (rounds of iteration).
    void dropIndexes()
    {
        lookups.clear();
        criteria.clear();
        postings.clear();
        uses_.clear();
        indexBytes_ = 0;
    }

private:
    std::vector<Program> programs_;
    std::unordered_map<std::string, std::uint32_t> byKey_;
    std::map<std::pair<std::string, std::int32_t>, std::uint32_t> names_;
    std::uint64_t programBytes_ = 0;
    std::unordered_map<std::string, std::uint32_t> uses_;
    std::uint64_t indexBytes_ = 0;
};

} // namespace sheets::calc
