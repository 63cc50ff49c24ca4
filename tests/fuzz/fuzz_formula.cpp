// Feeds arbitrary formula texts to the formula parser and, when one parses, evaluates it at a
// cell of a small workbook held in memory (numbers, texts, an error, a name, a table, a second
// sheet), both as an ordinary and as an array formula. Whatever the text, parsing and
// evaluating must end without a crash, a sanitizer report or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sheets/calc/Evaluator.h"
#include "sheets/calc/Model.h"
#include "sheets/calc/Parser.h"

namespace {

sheets::calc::Model& model()
{
    using namespace sheets::calc;
    static Model m = [] {
        Model made;
        made.sheetNames = {"Data", "Other sheet"};
        made.sheets.resize(2);
        for (std::uint32_t s = 0; s < 2; ++s) {
            SheetStore& store = made.sheets[s];
            for (std::uint32_t r = 0; r < 6; ++r) {
                store.beginRow(r);
                for (std::uint32_t c = 0; c < 4; ++c) {
                    CellRec& rec = store.add();
                    rec.col = c;
                    rec.format = &sheets::NumberFormat::general();
                    if (c == 1 && r % 2 == 0) {
                        rec.type = sheets::CellType::Text;
                        store.setText(rec, r == 4 ? "Apple*" : "pear");
                    } else if (c == 3 && r == 5) {
                        rec.type = sheets::CellType::Error;
                        store.setText(rec, "#N/A");
                    } else {
                        rec.type = sheets::CellType::Number;
                        rec.number = r * 4.0 + c - 7.5;
                    }
                }
            }
            store.endBuild();
        }
        TableDef table;
        table.name = "T";
        table.range = sheets::CellRange{0, 0, 5, 3};
        table.columns = {"a", "b", "c", "d"};
        made.tables.push_back(table);
        ParseResult name = parseFormula("Data!$A$1:$B$3", made, 0, 0, 0);
        made.addName("RANGE", -1, made.intern(std::move(*name.program)));
        return made;
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sheets::calc;
    if (size > 8192) {
        return 0; // the application's own limit on a formula's length
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    Model& m = model();
    ParseResult parsed = parseFormula(text, m, 0, 2, 2);
    if (!parsed.program) {
        return 0;
    }
    const Program program = std::move(*parsed.program);
    Evaluator ev(m, 45000.5, 7);
    for (const bool array : {false, true}) {
        try {
            const Value v = ev.run(program, 0, 2, 2, array);
            if (v.isText() && v.str().size() > 32767 * 4) {
                __builtin_trap();
            }
        } catch (const Unsupported&) {
        } catch (const NeedCells&) {
            __builtin_trap(); // every cell of this workbook is a value
        }
    }
    m.lookups.clear();
    m.criteria.clear();
    return 0;
}
