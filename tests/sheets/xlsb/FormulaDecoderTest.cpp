// The decoder of binary formula tokens: one table of token streams, built here token by token,
// and the text each must give (or that it must be refused), covering every family of tokens;
// then streams that are damaged or hostile, which must be refused without a crash.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "XlsbParts.h"
#include "sheets/xlsb/FormulaDecoder.h"

namespace {

using namespace testing_xlsb;
using sheets::xlsb::ExternSheet;
using sheets::xlsb::FormulaBook;
using sheets::xlsb::FormulaDecoder;
using sheets::xlsb::FormulaPlace;
using sheets::xlsb::FormulaUse;
using sheets::xlsb::SupportingLink;

// One raw token byte; only the low 8 bits of v survive the conversion to char.
std::string byte(unsigned v)
{
    return std::string(1, static_cast<char>(v));
}

std::string integer(unsigned v)
{
    // Token 0x1E followed by its value in 16 bits; the cases expect it back as plain digits, so
    // integer(50) followed by kPercent reads as 50%.
    return byte(0x1E) + u16(v);
}

std::string number(double v)
{
    // Token 0x1F, which the cases call PtgNum, followed by the double's 8 bytes in the order f64
    // writes them, low 32 bits first.
    return byte(0x1F) + f64(v);
}

std::string text(std::string_view ascii)
{
    // The 16-bit count is of characters, not bytes, and each ASCII character is widened to a
    // 16-bit code unit, so text("ab") is 1 + 2 + 4 = 7 bytes.
    std::string out = byte(0x17) + u16(static_cast<std::uint32_t>(ascii.size()));
    for (const char c : ascii) {
        // The cast goes through unsigned char so that a byte above 0x7F is not sign-extended into
        // a huge code unit.
        out += u16(static_cast<unsigned char>(c));
    }
    return out;
}

// A column field: 14 bits of column (or offset) and the relative flags of column and row.
std::uint32_t column(std::uint32_t col, bool colRelative, bool rowRelative)
{
    // Example: column(2, true, false) gives 0x4002; a column above 0x3FFF loses its top bits to
    // the mask, because those two bits hold the flags.
    return (col & 0x3FFF) | (colRelative ? 0x4000U : 0U) | (rowRelative ? 0x8000U : 0U);
}

// PtgRef (or PtgRefN, PtgRefErr with another ptg), relative in both directions unless told.
std::string ref(std::uint32_t row, std::uint32_t col, bool relative = true, unsigned ptg = 0x24)
{
    // The row is 32 bits, then the column field; relative false clears both flags, which the cases
    // expect to print as $A$1.
    return byte(ptg) + u32(row) + u16(column(col, relative, relative));
}

std::string area(std::uint32_t r1, std::uint32_t c1, std::uint32_t r2, std::uint32_t c2,
                 bool relative = true, unsigned ptg = 0x25)
{
    // Unlike ref, both rows come before both columns, so area(0, 0, 4, 4) writes rows 0 and 4,
    // then columns 0 and 4, and prints A1:E5.
    return byte(ptg) + u32(r1) + u32(r2) + u16(column(c1, relative, relative)) +
           u16(column(c2, relative, relative));
}

std::string ref3d(unsigned xti, std::uint32_t row, std::uint32_t col, unsigned ptg = 0x3A)
{
    // A 16-bit index into the book's extern sheet table comes first, and both column flags are
    // left clear, so the reference prints as absolute, as in $A$1.
    return byte(ptg) + u16(xti) + u32(row) + u16(column(col, false, false));
}

std::string func(unsigned index)
{
    // The token carries no argument count, so the decoder must take it from the index: ROUND (27)
    // takes two arguments and NOW (74) takes none.
    return byte(0x41) + u16(index); // the value class of PtgFunc
}

std::string funcVar(unsigned argc, unsigned index)
{
    // One byte of argument count, then the function index; with index 255 the function's name is
    // an operand below the arguments and is counted in argc, so funcVar(3, 255) over a name, a
    // string and a reference prints two arguments.
    return byte(0x22) + byte(argc) + u16(index);
}

std::string attr(unsigned type, unsigned data = 0)
{
    // After the type byte come 16 bits of data; type 0x04 is also followed by a table sized by
    // that data (data 1 has two 16-bit entries), so data 60000 with no table must be refused.
    return byte(0x19) + byte(type) + u16(data);
}

// One-byte operator and marker tokens, each acting on the top of the operand stack; kMinus is
// unary negation, kParen keeps explicit parentheses, and kMissing stands for an empty argument.
const std::string kAdd = byte(0x03), kSub = byte(0x04), kMul = byte(0x05), kPow = byte(0x07),
                  kConcat = byte(0x08), kNe = byte(0x0E), kIsect = byte(0x0F), kUnion = byte(0x10),
                  kRange = byte(0x11), kMinus = byte(0x13), kPercent = byte(0x14),
                  kParen = byte(0x15), kMissing = byte(0x16);

FormulaBook book()
{
    FormulaBook b;
    b.sheets = {"Sheet1", "Data Sheet", "Sheet3"};
    b.names = {"Rate", "Local"};
    // Each scope pairs with the name at the same position: -1 is workbook scope, and 1 ties Local
    // to the second sheet, Data Sheet; tokens count names from 1, so u32(2) means Local and u32(3)
    // is missing.
    b.nameScopes = {-1, 1};
    // Links by position: 0 this book, 1 an add-in whose first name is _xlfn.CONCAT, 2 another
    // workbook, 3 Same.
    b.links = {{SupportingLink::Kind::Self, {}},
               {SupportingLink::Kind::AddIn, {"_xlfn.CONCAT"}},
               {SupportingLink::Kind::External, {}},
               {SupportingLink::Kind::Same, {}}};
    // Each entry is a link index, then the first and last sheet: entry 1 spans Sheet1:Sheet3,
    // entry 2 leads to the add-in, entry 3 leads to another workbook and is refused, entry 4 (-1)
    // prints #REF!, and entry 5 prints no sheet name.
    b.externSheets = {ExternSheet{0, 0, 0}, ExternSheet{0, 0, 2},   ExternSheet{1, -2, -2},
                      ExternSheet{2, 0, 0}, ExternSheet{0, -1, -1}, ExternSheet{3, 0, 0}};
    // One table with id 7 and the columns Qty and Price; a PtgList names its table by this id, so
    // id 8 is unknown.
    b.tables = {{7, "Table1", {"Qty", "Price"}}};
    return b;
}

struct Case {
    const char* what;
    std::string rgce;
    // Bytes that follow the token stream, read by tokens whose data lies outside it, such as array
    // constants and PtgMemArea.
    std::string extra;
    std::optional<std::string> text; // nullopt: refused
    // Shared offsets and sheet-scoped names are resolved against this place; the fields after the
    // use are sheet, row and column, zero-based, as sharedAtC6 (row 5, column 2) shows.
    FormulaPlace place = {};
};

std::optional<std::string> decode(const Case& c)
{
    // A fresh book and decoder for each case, so nothing carries over from one case to the next.
    const FormulaBook b = book();
    FormulaDecoder decoder(b);
    const auto span = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()),
                                             s.size());
    };
    std::string out;
    if (!decoder.decode(span(c.rgce), span(c.extra), c.place, out)) {
        // Even a refusal must fill out with a reason, so every refused case also checks that a
        // message was given.
        EXPECT_FALSE(out.empty()) << c.what << ": a refusal says why";
        return std::nullopt;
    }
    return out;
}

TEST(FormulaDecoder, TokensBecomeTheFormulaText)
{
    const FormulaPlace sheet2{FormulaUse::Cell, 1, 0, 0};
    const FormulaPlace sharedAtC6{FormulaUse::Shared, 0, 5, 2};
    const FormulaPlace sharedAtA10{FormulaUse::Shared, 0, 9, 0};
    const FormulaPlace name{FormulaUse::Name, 0, 0, 0};
    // The array's data in extra: two 32-bit sizes, then each element as a type byte and its value:
    // 0 a double, 1 a counted 16-bit string, 2 a boolean byte, and 4 an error byte with three
    // bytes of padding.
    const std::string array2x2 = u32(2) + u32(2) + byte(0) + f64(1.5) + byte(1) + u16(1) +
                                 u16('x') + byte(2) + byte(1) + byte(4) + byte(0x2A) +
                                 std::string(3, '\0');
    // Streams are postfix: operands push, operators and functions pop. Worked example: PtgRefN at
    // C6 reads row 0xFFFFFFFF as -1 and column 1 from row 5, column 2, giving row 4, column 3,
    // which is D5; in PtgAreaN the row-absolute end keeps row 0 as $1, while the relative end adds
    // 2 to row 5 and gives row 8.
    const Case cases[] = {
        // Operators, and parentheses only where the tokens' order needs them.
        {"precedence kept", integer(1) + integer(2) + integer(3) + kMul + kAdd, {}, "1+2*3"},
        {"parentheses added", integer(1) + integer(2) + kAdd + integer(3) + kMul, {}, "(1+2)*3"},
        {"PtgParen", integer(1) + integer(2) + kAdd + kParen + integer(3) + kMul, {}, "(1+2)*3"},
        {"right operand", integer(1) + integer(2) + integer(3) + kSub + kSub, {}, "1-(2-3)"},
        {"left-assoc chain", integer(1) + integer(2) + kSub + integer(3) + kSub, {}, "1-2-3"},
        {"negation binds tighter than ^", ref(0, 0) + kMinus + integer(2) + kPow, {}, "-A1^2"},
        {"negated power", ref(0, 0) + integer(2) + kPow + kMinus, {}, "-(A1^2)"},
        {"percent, concat, unequal",
         integer(50) + kPercent + text("a") + kConcat + text("b") + kNe,
         {},
         "50%&\"a\"<>\"b\""},
        {"union, intersection, range",
         ref(0, 0) + ref(0, 1) + kUnion + area(0, 0, 4, 4) + ref(2, 2) + kIsect + kRange,
         {},
         "(A1,B1):(A1:E5 C3)"},
        // Operands.
        {"PtgStr quotes doubled", text("say \"hi\""), {}, "\"say \"\"hi\"\"\""},
        {"PtgNum, PtgBool, PtgErr",
         number(2.5) + byte(0x1D) + byte(1) + kAdd + byte(0x1C) + byte(0x07) + kAdd,
         {},
         "2.5+TRUE+#DIV/0!"},
        {"large and tiny numbers", number(1e20) + number(-1.25e-7) + kMul, {}, "1e+20*-1.25e-07"},
        {"array constant", byte(0x60) + std::string(14, '\0'), array2x2, "{1.5,\"x\";TRUE,#N/A}"},
        // References: positions, with "$" where they are absolute.
        {"PtgRef relative", ref(4, 27), {}, "AB5"},
        {"PtgRef absolute", ref(0, 0, false), {}, "$A$1"},
        {"PtgArea mixed",
         byte(0x25) + u32(1) + u32(9) + u16(column(1, false, true)) + u16(column(2, true, false)),
         {},
         "$B2:C$10"},
        {"PtgRefErr, PtgAreaErr",
         ref(0, 0, true, 0x2A) + area(0, 0, 1, 1, true, 0x2B) + kAdd,
         {},
         "#REF!+#REF!"},
        // Shared formulas: PtgRefN and PtgAreaN are offsets from the cell read for.
        {"PtgRefN at C6", ref(0xFFFFFFFF, 1, true, 0x2C), {}, "D5", sharedAtC6},
        {"PtgRefN at A10", ref(0xFFFFFFFF, 1, true, 0x2C), {}, "B9", sharedAtA10},
        {"PtgRefN wraps left", ref(0, 0x3FFF, true, 0x2C), {}, "XFD10", sharedAtA10},
        {"PtgAreaN with an absolute row",
         byte(0x2D) + u32(0) + u32(2) + u16(column(0, true, false)) + u16(column(0, true, true)),
         {},
         "C$1:C8",
         sharedAtC6},
        {"PtgRefN outside a shared formula", ref(0, 0, true, 0x2C), {}, std::nullopt},
        // 3-D references through the extern sheet table.
        {"PtgRef3d", ref3d(0, 0, 0), {}, "'Sheet1'!$A$1"},
        {"PtgArea3d over sheets",
         byte(0x3B) + u16(1) + u32(0) + u32(1) + u16(column(0, false, false)) +
             u16(column(1, false, false)),
         {},
         "'Sheet1:Sheet3'!$A$1:$B$2"},
        {"deleted sheet", ref3d(4, 0, 0), {}, "#REF!"},
        {"PtgRefErr3d", ref3d(0, 0, 0, 0x3C), {}, "#REF!"},
        {"the formula's own sheet", ref3d(5, 1, 1), {}, "$B$2"},
        {"another workbook", ref3d(3, 0, 0), {}, std::nullopt},
        {"relative 3-D reference in a name",
         byte(0x3A) + u16(0) + u32(2) + u16(column(1, true, true)),
         {},
         "'Sheet1'!B3",
         name},
        // Names.
        {"PtgName", byte(0x43) + u32(1), {}, "Rate"},
        {"sheet-scoped name elsewhere", byte(0x23) + u32(2), {}, "'Data Sheet'!Local"},
        {"sheet-scoped name on its sheet", byte(0x23) + u32(2), {}, "Local", sheet2},
        {"missing name", byte(0x23) + u32(3), {}, std::nullopt},
        {"name of another workbook",
         byte(0x39) + u16(3) + u32(1) + integer(1) + funcVar(2, 255),
         {},
         std::nullopt},
        // Functions.
        {"PtgFuncVar SUM", area(0, 0, 2, 0) + funcVar(1, 4), {}, "SUM(A1:A3)"},
        {"PtgFunc ROUND", number(2.5) + integer(0) + func(27), {}, "ROUND(2.5,0)"},
        {"PtgFunc without arguments", func(74), {}, "NOW()"},
        {"missing argument", ref(0, 0) + kMissing + integer(1) + funcVar(3, 1), {}, "IF(A1,,1)"},
        {"PtgAttrSum", area(0, 0, 2, 0) + attr(0x10), {}, "SUM(A1:A3)"},
        {"IF and CHOOSE jumps, spaces",
         integer(1) + attr(0x02, 4) + attr(0x40, 1) + integer(2) + attr(0x04, 1) + u16(0) + u16(0) +
             attr(0x08) + integer(3) + attr(0x01) + funcVar(3, 1),
         {},
         "IF(1,2,3)"},
        {"union as an argument",
         ref(0, 0) + ref(1, 1) + kUnion + funcVar(1, 4),
         {},
         "SUM((A1,B2))"},
        {"future function through an add-in name",
         byte(0x39) + u16(2) + u32(1) + text("a") + ref(0, 0) + funcVar(3, 255),
         {},
         "_xlfn.CONCAT(\"a\",A1)"},
        {"future function through a defined name",
         byte(0x23) + u32(1) + funcVar(1, 255),
         {},
         "Rate()"},
        {"user function without a name", integer(1) + funcVar(1, 255), {}, std::nullopt},
        {"macro command", funcVar(0, 0x8000 | 5), {}, std::nullopt},
        {"function number unknown", func(53), {}, std::nullopt},
        {"PtgFunc of a variable function", integer(1) + func(4), {}, std::nullopt},
        // Memory tokens are skipped; what they wrap is the formula.
        {"PtgMemFunc", byte(0x29) + u16(13) + ref(0, 0) + ref(1, 1) + kRange, {}, "A1:B2"},
        {"PtgMemArea", byte(0x26) + u32(0) + u16(13) + ref(0, 0) + ref(1, 1) + kRange,
         u32(1) + std::string(16, '\0'), "A1:B2"},
        // Structured references.
        {"PtgList column",
         byte(0x18) + byte(0x19) + u16(0) + u16(1) + u32(7) + u16(1) + u16(1),
         {},
         "Table1[Price]"},
        {"PtgList this row",
         byte(0x18) + byte(0x19) + u16(0) + u16(1 | (0x10 << 2)) + u32(7) + u16(0) + u16(0),
         {},
         "Table1[[#This Row],[Qty]]"},
        {"PtgList column range",
         byte(0x18) + byte(0x19) + u16(0) + u16(2) + u32(7) + u16(0) + u16(1),
         {},
         "Table1[[Qty]:[Price]]"},
        {"PtgList totals row",
         byte(0x18) + byte(0x19) + u16(0) + u16(1 | (0x08 << 2)) + u32(7) + u16(0) + u16(0),
         {},
         std::nullopt},
        {"PtgList of an unknown table",
         byte(0x18) + byte(0x19) + u16(0) + u16(1) + u32(8) + u16(0) + u16(0),
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The optionals are compared whole, so a case expecting refusal fails if any text comes
        // out, and a case expecting text fails on a refusal.
        EXPECT_EQ(c.text, decode(c)) << c.what;
    }
}

TEST(FormulaDecoder, DamagedOrHostileTokensAreRefused)
{
    std::string deep = integer(1);
    // One integer under 300 PtgParen tokens; each token is valid alone, so only a limit on nesting
    // can refuse the stream.
    for (int i = 0; i < 300; ++i) {
        deep += kParen;
    }
    std::string many;
    // Each pass adds two tokens, so with the trailing integer the stream holds 2 * kMaxTokens + 1
    // tokens.
    for (std::size_t i = 0; i < FormulaDecoder::kMaxTokens; ++i) {
        many += integer(1) + attr(0x40);
    }
    std::string longText;
    for (int i = 0; i < 200; ++i) {
        // 200 strings of 255 characters joined by 199 concatenations, kConcat placed after each
        // string from the second on, give one text of 51000 characters.
        longText += text(std::string(255, 'x')) + (i > 0 ? kConcat : std::string());
    }
    // Every case here expects nullopt: the stream is cut short, points past its data, uses a token
    // that is not decoded, leaves the stack unbalanced, or is too large.
    const Case cases[] = {
        {"cut inside PtgNum", byte(0x1F) + std::string(3, '\0'), {}, std::nullopt},
        {"cut inside PtgRef", byte(0x24) + u32(0), {}, std::nullopt},
        {"PtgStr longer than the stream", byte(0x17) + u16(500) + "ab", {}, std::nullopt},
        {"PtgAttrChoose table past the end", integer(1) + attr(0x04, 60000), {}, std::nullopt},
        {"PtgExp outside an anchor", byte(0x01) + u32(0), u32(0), std::nullopt},
        {"PtgTbl", byte(0x02) + u32(0) + u16(0), {}, std::nullopt},
        {"PtgElfLel", byte(0x18) + byte(0x01) + u16(0), {}, std::nullopt},
        {"PtgSxName", byte(0x18) + byte(0x1D) + u32(0), {}, std::nullopt},
        {"no such token", byte(0x30), {}, std::nullopt},
        {"high bit", byte(0x84), {}, std::nullopt},
        {"operator without operands", integer(1) + kAdd, {}, std::nullopt},
        {"two values left", integer(1) + integer(2), {}, std::nullopt},
        {"nothing at all", {}, {}, std::nullopt},
        {"more arguments than operands", integer(1) + funcVar(200, 4), {}, std::nullopt},
        {"array without its data", byte(0x40) + std::string(14, '\0'), {}, std::nullopt},
        {"array of 2^32 elements", byte(0x40) + std::string(14, '\0'),
         u32(0xFFFFFFFF) + u32(0xFFFFFFFF), std::nullopt},
        {"array cut short", byte(0x40) + std::string(14, '\0'), u32(2) + u32(2) + byte(2) + byte(1),
         std::nullopt},
        {"memory area with a huge count", byte(0x26) + u32(0) + u16(0) + ref(0, 0), u32(0xFFFFFFFF),
         std::nullopt},
        {"unknown error code", byte(0x1C) + byte(0x2B), {}, std::nullopt},
        {"not a number", number(std::numeric_limits<double>::quiet_NaN()), {}, std::nullopt},
        {"row beyond the sheet", ref(1048576, 0), {}, std::nullopt},
        {"nested too deeply", deep, {}, std::nullopt},
        {"too many tokens", many + integer(1), {}, std::nullopt},
        {"too long a text", longText, {}, std::nullopt},
        {"extern sheet index beyond the table", ref3d(99, 0, 0), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, decode(c)) << c.what;
    }

    // Random streams: any answer will do, as long as it comes.
    std::mt19937 random(20261213);
    // A fixed seed makes every run feed the same streams, and one decoder and one output string
    // are reused for all 20000 calls; results are ignored, so only a crash or a hang fails.
    const FormulaBook b = book();
    FormulaDecoder decoder(b);
    std::string out;
    for (int i = 0; i < 20000; ++i) {
        // Between 0 and 63 bytes per stream.
        std::vector<std::uint8_t> bytes(random() % 64);
        for (auto& v : bytes) {
            v = static_cast<std::uint8_t>(random());
        }
        // The split point divides the bytes into token stream and extra data; it stays below the
        // size, so extra gets at least one byte whenever there are any bytes.
        const std::size_t cut = bytes.empty() ? 0 : random() % bytes.size();
        const std::span<const std::uint8_t> all(bytes);
        // random() % 3 picks one of the first three FormulaUse values, at row 5 and column 5.
        decoder.decode(all.first(cut), all.subspan(cut),
                       FormulaPlace{static_cast<FormulaUse>(random() % 3), 0, 5, 5}, out);
    }
}

} // namespace
