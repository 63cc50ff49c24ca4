// Builds the tests' small workbook and calculates formulas in it.
#include "MiniBook.h"

#include <variant>
#include <vector>

#include "sheets/calc/Coerce.h"
#include "sheets/calc/Evaluator.h"
#include "sheets/calc/Parser.h"

namespace tabulix_test {

using namespace sheets;
using namespace sheets::calc;

namespace {

// Row and col are zero-based, so row 2, col 1 is B3. number holds the value of Number cells and
// the truth of Boolean ones (1 is TRUE); text holds the content of Text and Error cells.
struct Seed {
    std::uint32_t row, col;
    CellType type;
    double number;
    std::string text;
};

// Numbers go through numberText, booleans come out in capitals, and errors by name. Any other
// type, such as an empty cell, shows as the empty string.
std::string showOne(const Value& v)
{
    switch (v.type()) {
    case Type::Number:
        return numberText(v.num());
    case Type::Boolean:
        return v.truth() ? "TRUE" : "FALSE";
    case Type::Error:
        return std::string(errorName(v.err()));
    case Type::Text:
        return v.str();
    default:
        return "";
    }
}

} // namespace

MiniBook::MiniBook()
{
    const std::vector<Seed> seeds = {
        {0, 0, CellType::Number, 1, ""},     {0, 1, CellType::Text, 0, "apple"},
        {0, 2, CellType::Boolean, 1, ""},    {0, 3, CellType::Error, 0, "#N/A"},
        {0, 4, CellType::Text, 0, "3"},      {0, 5, CellType::Number, 45292, ""},
        {1, 0, CellType::Number, 2, ""},     {1, 1, CellType::Text, 0, "Banana"},
        {1, 2, CellType::Boolean, 0, ""},    {1, 5, CellType::Number, 45306, ""},
        {2, 0, CellType::Number, 3, ""},     {2, 1, CellType::Text, 0, "cherry"},
        {2, 5, CellType::Number, 45323, ""}, {3, 0, CellType::Number, 4, ""},
        {3, 1, CellType::Text, 0, "apple"},  {4, 0, CellType::Number, 5, ""},
        {5, 0, CellType::Number, 10.5, ""},
    };
    model_.sheetNames.push_back("Sheet1");
    model_.sheets.emplace_back();
    SheetStore& store = model_.sheets.back();
    // Starts below every row, so the first seed opens its row. A new row begins only when a seed's
    // row differs from the previous seed's, so seeds must stay grouped by row.
    std::int64_t row = -1;
    for (const Seed& s : seeds) {
        if (s.row != row) {
            store.beginRow(s.row);
            row = s.row;
        }
        CellRec& rec = store.add();
        rec.col = s.col;
        rec.type = s.type;
        if (s.type == CellType::Text || s.type == CellType::Error) {
            store.setText(rec, s.text);
        } else {
            rec.number = s.number;
        }
    }
    store.endBuild();
}

std::string MiniBook::eval(std::string_view formula)
{
    // The formula sits at zero-based row 99, column 25, outside the seeded A1:F6, so no tested
    // range covers its own cell.
    constexpr std::uint32_t kRow = 99, kCol = 25;
    ParseResult parsed = parseFormula(formula, model_, 0, kRow, kCol);
    if (!parsed.program) {
        return "PARSE: " + parsed.problem;
    }
    Evaluator ev(model_, 46000.5, 1);
    Value v;
    try {
        v = ev.run(*parsed.program, 0, kRow, kCol, true);
    } catch (const Unsupported&) {
        return "UNSUPPORTED";
    }
    // Cleared after each successful run, so the next formula on this shared book starts without
    // entries stored by the last one.
    model_.lookups.clear();
    if (!v.isArray()) {
        return showOne(v);
    }
    const Matrix& m = v.matrix();
    std::string out = "{";
    for (std::uint32_t r = 0; r < m.rows; ++r) {
        for (std::uint32_t c = 0; c < m.cols; ++c) {
            // Every cell but the first gets a separator: ";" when it opens a row, "," otherwise. A
            // 2x2 identity prints as {1,0;0,1}.
            if (r + c > 0) {
                out += c == 0 ? ";" : ",";
            }
            out += showOne(m.at(r, c));
        }
    }
    return out + "}";
}

} // namespace tabulix_test
