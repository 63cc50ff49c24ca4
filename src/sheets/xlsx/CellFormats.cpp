/*
 * Turns what a package reader has parsed into shared results: one compiled number format pointer
 * per cell format, a sheet kind from a relationship type, and a row's cells ordered by column with
 * one cell per column. compileCellFormats fills owned with every format it compiles, and its
 * returned pointers stay valid only while owned keeps those formats.
 */
#include "sheets/xlsx/CellFormats.h"

#include <algorithm>

namespace sheets::xlsx {

std::vector<const NumberFormat*>
compileCellFormats(const std::unordered_map<std::uint32_t, std::string>& codes,
                   const std::vector<std::uint32_t>& xfNumFmt,
                   std::vector<std::shared_ptr<const NumberFormat>>& owned)
{
    std::vector<const NumberFormat*> formats;
    formats.reserve(xfNumFmt.size());
    // Caches per format id, so cell formats sharing an id share one pointer and each id compiles
    // at most once.
    std::unordered_map<std::uint32_t, const NumberFormat*> compiled;
    for (const std::uint32_t id : xfNumFmt) {
        auto found = compiled.find(id);
        if (found == compiled.end()) {
            const NumberFormat* format = &NumberFormat::general();
            const auto code = codes.find(id);
            // Without a stored code, only ids 1 to 163 use the built-in table; id 0, or id 200
            // absent from codes, stays General.
            if (code != codes.end() || (id != 0 && id < 164)) {
                const std::string_view text = code != codes.end()
                                                  ? std::string_view(code->second)
                                                  : NumberFormat::builtinCode(static_cast<int>(id));
                // General is never compiled; it points at the shared general() and adds nothing to
                // owned.
                if (text != "General") {
                    auto made = NumberFormat::compile(text);
                    format = made.get();
                    owned.push_back(std::move(made));
                }
            }
            found = compiled.emplace(id, format).first;
        }
        formats.push_back(found->second);
    }
    return formats;
}

SheetKind sheetKindOf(std::string_view relationshipType)
{
    if (relationshipType == "worksheet") {
        return SheetKind::Worksheet;
    }
    if (relationshipType == "chartsheet") {
        return SheetKind::Chart;
    }
    if (relationshipType == "dialogsheet") {
        return SheetKind::Dialog;
    }
    if (relationshipType == "xlMacrosheet" || relationshipType == "xlIntlMacrosheet") {
        return SheetKind::Macro;
    }
    return SheetKind::Other;
}

void sortCells(std::vector<Cell>& cells)
{
    // The stable sort keeps cells of one column in input order, so the loop's overwrite keeps the
    // last: columns 3, 1, 3' become 1, 3, 3' and then 1, 3'.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell& a, const Cell& b) { return a.col < b.col; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (out > 0 && cells[out - 1].col == cells[i].col) {
            cells[out - 1] = cells[i];
        } else {
            cells[out++] = cells[i];
        }
    }
    cells.resize(out);
}

} // namespace sheets::xlsx
