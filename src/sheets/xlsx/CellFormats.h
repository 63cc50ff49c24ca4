#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/NumberFormat.h"

// What the package readers (.xlsx and .xlsb) share once they have read their parts in their
// own syntax: the compiled number format of each cell format, the kind of a sheet by its
// relationship, and a row's cells put in column order.
namespace sheets::xlsx {

// The number format of each cell format, compiled once per format id. codes holds the codes
// the file stores (id -> code), which win over the built-in table even for ids below 164;
// xfNumFmt the format id of each cell format in order. Formats go to owned.
std::vector<const NumberFormat*>
compileCellFormats(const std::unordered_map<std::uint32_t, std::string>& codes,
                   const std::vector<std::uint32_t>& xfNumFmt,
                   std::vector<std::shared_ptr<const NumberFormat>>& owned);

// The kind of sheet a workbook's relationship of this type (its last segment) points at.
SheetKind sheetKindOf(std::string_view relationshipType);

// Cells in column order, the last of two in one column winning.
void sortCells(std::vector<Cell>& cells);

} // namespace sheets::xlsx
