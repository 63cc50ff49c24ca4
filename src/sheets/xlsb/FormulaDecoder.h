#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Binary workbooks store a formula as parsed tokens in reverse Polish order (an rgce, with an
// rgbExtra for the data of array constants, shared-formula anchors and memory areas), not as
// text. The calculation engine reads formula text, so the .xlsb reader turns the tokens back
// into the text the application would show in the cell, relative to the cell that holds it.
//
// Whatever the bytes say, decoding is bounded: the token stream is read within its length, the
// operands are kept on an explicit stack (never by recursion), and the text and the nesting of
// what it builds are capped. A token the decoder does not read, or a stream that does not add
// up to one formula, makes the formula unreadable: the caller is told why and nothing is
// guessed.
namespace sheets::xlsb {

// A supporting link (BrtSupSelf, BrtSupSame, BrtSupAddin, BrtSupBookSrc), through which 3-D
// references and external names point.
struct SupportingLink {
    enum class Kind : std::uint8_t { Self, Same, AddIn, External };
    Kind kind = Kind::External;
    std::vector<std::string> names; // an add-in's functions, by their 1-based number
};

// An entry of BrtExternSheet: a supporting link and a range of its sheets.
struct ExternSheet {
    std::uint32_t link = 0;
    std::int32_t firstSheet = 0;
    std::int32_t lastSheet = 0;
};

// A table for structured references: PtgList names it by its id.
struct ListTable {
    std::uint32_t id = 0;
    std::string name;
    std::vector<std::string> columns;
};

// What tokens refer to by number, from the workbook part.
struct FormulaBook {
    std::vector<std::string> sheets;       // sheet names, in the workbook's order
    std::vector<std::string> names;        // defined names, by BrtName's 1-based number
    std::vector<std::int32_t> nameScopes;  // -1: the workbook; else the sheet's index
    std::vector<SupportingLink> links;     // in the order of the workbook part
    std::vector<ExternSheet> externSheets; // BrtExternSheet's entries
    std::vector<ListTable> tables;
};

// Where a formula sits: relative references are kept from its cell.
enum class FormulaUse : std::uint8_t {
    Cell,   // a cell's own formula and an array formula: references are positions
    Shared, // a shared formula, read for one of its cells: PtgRefN and PtgAreaN are offsets
    Name,   // a defined name: relative references count from A1
};

struct FormulaPlace {
    FormulaUse use = FormulaUse::Cell;
    std::uint32_t sheet = 0; // the index of the sheet holding the cell (for a name: its scope)
    std::uint32_t row = 0;
    std::uint32_t col = 0;
};

// The cell a formula consisting of PtgExp points to: the anchor of its shared or array formula.
struct ExpAnchor {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
};

class FormulaDecoder {
public:
    explicit FormulaDecoder(const FormulaBook& book) : book_(book) {}

    // Reads rgce (with its rgbExtra) into out; false with the reason in out.
    bool decode(std::span<const std::uint8_t> rgce, std::span<const std::uint8_t> extra,
                const FormulaPlace& place, std::string& out);

    // The anchor of a formula that starts with PtgExp; nullopt for any other formula.
    static std::optional<ExpAnchor> expAnchor(std::span<const std::uint8_t> rgce,
                                              std::span<const std::uint8_t> extra);

    // Caps on what one formula may make.
    static constexpr std::size_t kMaxTokens = 8192;
    static constexpr std::size_t kMaxText = 32768;
    static constexpr int kMaxNesting = 200;

private:
    struct Item {
        std::string text;
        std::uint8_t precedence = 0;
        std::uint8_t nesting = 0;
        bool isName = false; // a name token: what PtgFuncVar 255 calls
    };
    class Reader;

    bool run(Reader& in, Reader& extra, const FormulaPlace& place, std::string& why);
    bool push(std::string text, std::uint8_t precedence, int nesting, std::string& why);
    bool reference(Reader& in, int base, const FormulaPlace& place, std::string& why);
    bool sheetPrefix(std::uint32_t xti, std::string& out, std::string& why) const;
    bool arrayConstant(Reader& extra, std::string& why);
    bool function(std::uint32_t index, int argc, std::string& why);
    bool list(Reader& in, std::string& why);

    const FormulaBook& book_;
    std::vector<Item> stack_;
};

} // namespace sheets::xlsb
