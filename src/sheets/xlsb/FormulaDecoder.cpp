// Turning a binary formula's tokens (BIFF12 Ptg structures) back into formula text. Each token
// either pushes an operand's text or pops its operands and pushes what it makes of them; at the
// end exactly one text must be left. Parentheses are added only where the order of operations
// in the text would differ from the order of the tokens, so that a long sum stays flat.
#include "sheets/xlsb/FormulaDecoder.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "sheets/xls/Biff.h"
#include "sheets/xls/Text.h"
#include "sheets/xlsb/FunctionIndex.h"

namespace sheets::xlsb {

namespace {

// One past kMaxRow and kMaxCol. Relative offsets wrap modulo these sizes, and any finished
// reference must fall below them.
constexpr std::uint32_t kRows = 1048576;
constexpr std::uint32_t kCols = 16384;

// How tightly an operand's text binds, as the formula language orders its operators; an
// operand that binds less tightly than its operator needs parentheses.
enum Precedence : std::uint8_t {
    // The order of the values is what matters: comparisons bind loosest and kAtom tightest. Each
    // stacked text keeps the level of its outermost operator, so a later operator can decide
    // whether to wrap it.
    kCompare = 1,
    kConcat,
    kAdd,
    kMul,
    kPower,
    kPercent,
    kPrefix,
    kIntersect,
    kRange,
    kAtom,
};

// Bijective base 26 with no zero digit, built from the last letter backwards. Column 0 gives c=1,
// which is "A". Column 25 gives "Z". Column 26 gives c=27, which writes 'A' and leaves c=1, which
// writes another 'A', so the result is "AA". The 64-bit counter keeps col+1 from wrapping.
std::string columnName(std::uint32_t col)
{
    std::string out;
    for (std::uint64_t c = std::uint64_t{col} + 1; c > 0; c = (c - 1) / 26) {
        out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return out;
}

// Each quote character inside the text is doubled, so it's quoted with ' becomes 'it''s'.
void appendQuoted(std::string& out, std::string_view text, char quote)
{
    out += quote;
    for (const char c : text) {
        out += c;
        if (c == quote) {
            out += quote;
        }
    }
    out += quote;
}

// The error value of a code; nullptr for #GETTING_DATA and codes that are none, which the
// engine does not read.
const char* errorText(std::uint8_t code)
{
    // A name of "#N/A" is accepted only for code 0x2A. Any other code that errorName reports under
    // that name, and 0x2B, is refused.
    const std::string_view name = xls::errorName(code);
    if (code == 0x2B || (name == "#N/A" && code != 0x2A)) {
        return nullptr;
    }
    return name.data(); // the names are literals
}

// std::to_chars writes the shortest text that reads back as the same double, for example 0.1 as
// "0.1". NaN and infinities have no spelling in a formula, so they are refused.
bool numberText(double value, std::string& out)
{
    if (!std::isfinite(value)) {
        return false;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) {
        return false;
    }
    out.assign(buffer, result.ptr);
    return true;
}

} // namespace

// The bytes of an rgce or rgbExtra, read front to back; a read past the end fails.
class FormulaDecoder::Reader {
public:
    // Each read checks its length first and, on failure, returns false without moving, so callers
    // can report a cut-short formula instead of reading past the span.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    // at_ never passes the span's size, so this subtraction cannot wrap.
    bool has(std::size_t n) const { return bytes_.size() - at_ >= n; }
    bool u8(std::uint8_t& v)
    {
        if (!has(1)) {
            return false;
        }
        v = bytes_[at_++];
        return true;
    }
    bool u16(std::uint16_t& v)
    {
        if (!has(2)) {
            return false;
        }
        // Little-endian: the first byte is the low one.
        v = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        if (!has(4)) {
            return false;
        }
        v = static_cast<std::uint32_t>(bytes_[at_]) |
            (static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8) |
            (static_cast<std::uint32_t>(bytes_[at_ + 2]) << 16) |
            (static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24);
        at_ += 4;
        return true;
    }
    bool f64(double& v)
    {
        if (!has(8)) {
            return false;
        }
        std::uint64_t bits = 0;
        // The bytes are taken from the last to the first, so the first byte ends lowest. The
        // little-endian pattern is then copied bit for bit into the double.
        for (int i = 7; i >= 0; --i) {
            bits = (bits << 8) | bytes_[at_ + static_cast<std::size_t>(i)];
        }
        std::memcpy(&v, &bits, sizeof v);
        at_ += 8;
        return true;
    }
    bool skip(std::size_t n)
    {
        if (!has(n)) {
            return false;
        }
        at_ += n;
        return true;
    }
    // cch UTF-16 code units, appended to out as UTF-8.
    bool utf16(std::size_t units, std::string& out)
    {
        // The count is compared against half the remaining bytes before anything is multiplied, so
        // a huge cch cannot overflow units * 2.
        if (units > (bytes_.size() - at_) / 2) {
            return false;
        }
        // The pending surrogate starts empty and is finished within the same call, so a surrogate
        // pair never spans two strings.
        char16_t pending = 0;
        xls::appendUtf16(out, bytes_.data() + at_, units, pending);
        xls::finishUtf16(out, pending);
        at_ += units * 2;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// A cell of a shared or array formula holds only PtgExp, which names the anchor cell whose formula
// applies. The result is nullopt unless rgce starts with 0x01 and both the row and the column can
// be read.
std::optional<ExpAnchor> FormulaDecoder::expAnchor(std::span<const std::uint8_t> rgce,
                                                   std::span<const std::uint8_t> extra)
{
    Reader in(rgce);
    Reader more(extra);
    std::uint8_t ptg = 0;
    ExpAnchor anchor;
    // PtgExp holds the row; the column is the PtgExtraCol that comes first in rgbExtra, since
    // no token can precede PtgExp.
    if (!in.u8(ptg) || ptg != 0x01 || !in.u32(anchor.row) || !more.u32(anchor.col)) {
        return std::nullopt;
    }
    return anchor;
}

bool FormulaDecoder::decode(std::span<const std::uint8_t> rgce, std::span<const std::uint8_t> extra,
                            const FormulaPlace& place, std::string& out)
{
    // The stack is emptied on entry and on every return, so one decoder can be reused and a failed
    // decode leaves nothing for the next.
    stack_.clear();
    Reader in(rgce);
    Reader more(extra);
    std::string why;
    // On failure, out receives the reason in place of the formula text; the return value tells the
    // caller which one it got.
    if (!run(in, more, place, why)) {
        out = std::move(why);
        stack_.clear();
        return false;
    }
    // An empty rgce leaves nothing on the stack, and the tokens of two numbers with no operator
    // leave two items; both are rejected.
    if (stack_.size() != 1) {
        out = "its formula tokens do not make one formula";
        stack_.clear();
        return false;
    }
    out = std::move(stack_.back().text);
    stack_.clear();
    return true;
}

// Every text passes through here, so the length limit and the parenthesis-depth limit hold for
// each partial result, not only for the final one.
bool FormulaDecoder::push(std::string text, std::uint8_t precedence, int nesting, std::string& why)
{
    if (text.size() > kMaxText) {
        why = "its formula is too long";
        return false;
    }
    if (nesting > kMaxNesting) {
        why = "its formula is nested too deeply";
        return false;
    }
    Item item;
    item.text = std::move(text);
    item.precedence = precedence;
    item.nesting = static_cast<std::uint8_t>(nesting);
    stack_.push_back(std::move(item));
    return true;
}

bool FormulaDecoder::run(Reader& in, Reader& extra, const FormulaPlace& place, std::string& why)
{
    // Indexed by ptg minus 0x03, from 0x03 (add) to 0x11 (range). The space is the intersection
    // operator and the comma is union.
    static const char* const kBinary[] = {
        "+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};
    // Union is given kAtom because its text carries its own parentheses, so no outer operator ever
    // needs to wrap it again.
    static const std::uint8_t kBinaryPrecedence[] = {
        kAdd,     kAdd,     kMul,     kMul,     kPower,     kConcat, kCompare, kCompare,
        kCompare, kCompare, kCompare, kCompare, kIntersect, kAtom,   kRange};
    const auto truncated = [&why] {
        why = "its formula tokens are cut short";
        return false;
    };
    std::size_t tokens = 0;
    while (!in.done()) {
        if (++tokens > kMaxTokens) {
            why = "its formula has too many tokens";
            return false;
        }
        std::uint8_t ptg = 0;
        // This read cannot fail, because done() was false.
        in.u8(ptg);
        if (ptg >= 0x03 && ptg <= 0x11) {
            // Binary operators. The union (",") is written in parentheses, which a function's
            // arguments need; the range operator takes operands that are references.
            if (stack_.size() < 2) {
                why = "an operator of its formula lacks operands";
                return false;
            }
            const std::size_t op = ptg - 0x03;
            const std::uint8_t p = kBinaryPrecedence[op];
            Item right = std::move(stack_.back());
            stack_.pop_back();
            Item left = std::move(stack_.back());
            stack_.pop_back();
            const bool union_ = ptg == 0x10;
            // The left operand is wrapped only when it binds strictly looser, and the right
            // operand also when it binds equally, which keeps left-to-right order. Tokens 1 2 - 3
            // - give "1-2-3", but tokens 1 2 3 - - give "1-(2-3)".
            const bool wrapLeft = !union_ && left.precedence < p;
            const bool wrapRight = !union_ && (right.precedence <= p && p != kAtom);
            std::string text;
            if (union_) {
                text += '(';
            }
            text += wrapLeft ? "(" + left.text + ")" : left.text;
            text += kBinary[op];
            text += wrapRight ? "(" + right.text + ")" : right.text;
            if (union_) {
                text += ')';
            }
            // Nesting counts parenthesis depth. It grows only when this operator adds parentheses,
            // so a long flat sum stays at depth 0.
            const int nesting =
                std::max(left.nesting, right.nesting) + (union_ || wrapLeft || wrapRight ? 1 : 0);
            if (!push(std::move(text), p, nesting, why)) {
                return false;
            }
            continue;
        }
        switch (ptg) {
        case 0x12: // PtgUplus
        case 0x13: // PtgUminus
        case 0x14: // PtgPercent
        case 0x15: // PtgParen
        {
            if (stack_.empty()) {
                why = "an operator of its formula lacks its operand";
                return false;
            }
            Item x = std::move(stack_.back());
            stack_.pop_back();
            std::string text;
            std::uint8_t p = kAtom;
            int nesting = x.nesting;
            if (ptg == 0x15) {
                text = "(" + x.text + ")";
                ++nesting;
            } else if (ptg == 0x14) {
                const bool wrap = x.precedence < kPercent;
                text = wrap ? "(" + x.text + ")%" : x.text + "%";
                nesting += wrap ? 1 : 0;
                p = kPercent;
            } else {
                const bool wrap = x.precedence < kPrefix;
                text = ptg == 0x12 ? "+" : "-";
                text += wrap ? "(" + x.text + ")" : x.text;
                nesting += wrap ? 1 : 0;
                p = kPrefix;
            }
            if (!push(std::move(text), p, nesting, why)) {
                return false;
            }
            continue;
        }
        // Its empty text leaves a blank argument, for example "IF(A1,,2)".
        case 0x16: // PtgMissArg
            if (!push({}, kAtom, 0, why)) {
                return false;
            }
            continue;
        // cch UTF-16 code units follow the length. Inner double quotes are doubled, so He said
        // "hi" becomes "He said ""hi""".
        case 0x17: { // PtgStr
            std::uint16_t cch = 0;
            std::string value;
            if (!in.u16(cch) || !in.utf16(cch, value)) {
                return truncated();
            }
            std::string text;
            appendQuoted(text, value, '"');
            if (!push(std::move(text), kAtom, 0, why)) {
                return false;
            }
            continue;
        }
        // Only the eptg for tables is accepted; the other meanings of 0x18 end the decode with the
        // stated reason.
        case 0x18: { // PtgList (eptg 0x19) or PtgSxName
            std::uint8_t eptg = 0;
            if (!in.u8(eptg)) {
                return truncated();
            }
            if (eptg != 0x19) {
                why = "its formula refers to a PivotTable";
                return false;
            }
            if (!list(in, why)) {
                return false;
            }
            continue;
        }
        // The type byte is a set of flags. Apart from the choose jump table and the one-argument
        // sum, each form is only its three bytes and adds no text.
        case 0x19: { // PtgAttr
            std::uint8_t type = 0;
            std::uint16_t data = 0;
            if (!in.u8(type) || !in.u16(data)) {
                return truncated();
            }
            if ((type & 0x04) != 0) {
                // PtgAttrChoose: a jump table the text does not need.
                if (!in.skip((std::size_t{data} + 1) * 2)) {
                    return truncated();
                }
            }
            if ((type & 0x10) != 0) {
                // PtgAttrSum: SUM of one argument, written without its function token.
                if (!function(4, 1, why)) {
                    return false;
                }
            }
            continue; // spaces, volatility and IF/CHOOSE jumps do not change the text
        }
        // The error code becomes its literal text; a code that errorText maps to nullptr stops the
        // decode.
        case 0x1C: { // PtgErr
            std::uint8_t code = 0;
            if (!in.u8(code)) {
                return truncated();
            }
            const char* text = errorText(code);
            if (text == nullptr) {
                why = "its formula holds an error value the engine does not know";
                return false;
            }
            if (!push(text, kAtom, 0, why)) {
                return false;
            }
            continue;
        }
        case 0x1D: { // PtgBool
            std::uint8_t value = 0;
            if (!in.u8(value)) {
                return truncated();
            }
            if (!push(value != 0 ? "TRUE" : "FALSE", kAtom, 0, why)) {
                return false;
            }
            continue;
        }
        // The value is unsigned, so PtgInt covers 0 to 65535; other numbers come as PtgNum.
        case 0x1E: { // PtgInt
            std::uint16_t value = 0;
            if (!in.u16(value)) {
                return truncated();
            }
            if (!push(std::to_string(value), kAtom, 0, why)) {
                return false;
            }
            continue;
        }
        case 0x1F: { // PtgNum
            double value = 0;
            std::string text;
            if (!in.f64(value)) {
                return truncated();
            }
            if (!numberText(value, text)) {
                why = "its formula holds a number that is none";
                return false;
            }
            // A negative literal reads like a minus sign in front of a number, so it takes
            // kPrefix. Under PtgPercent, -5 therefore becomes "(-5)%".
            const std::uint8_t p = value < 0 ? kPrefix : kAtom;
            if (!push(std::move(text), p, 0, why)) {
                return false;
            }
            continue;
        }
        default:
            break;
        }
        // PtgExp only points to another cell's formula and has no text of its own; expAnchor reads
        // where it points.
        if (ptg == 0x01) {
            why = "its shared or array formula is missing";
            return false;
        }
        // Reached with 0x02, 0x1A, 0x1B, or any byte of 0x80 and above, none of which this decoder
        // turns into text.
        if (ptg < 0x20 || ptg >= 0x80) {
            why = "its formula holds a token the engine does not read";
            return false;
        }
        // Operand and function tokens: the same token in its reference, value and array class.
        const int base = (ptg & 0x1F) | 0x20;
        switch (base) {
        // The 14 bytes in rgce are unused. The values come from rgbExtra in token order, so two
        // array constants read two successive entries.
        case 0x20: // PtgArray: the values are in rgbExtra
            if (!in.skip(14)) {
                return truncated();
            }
            if (!arrayConstant(extra, why)) {
                return false;
            }
            continue;
        // PtgFunc has a fixed argument count taken from the function table; a negative count marks
        // an index that has none.
        case 0x21: { // PtgFunc
            std::uint16_t index = 0;
            if (!in.u16(index)) {
                return truncated();
            }
            const FunctionInfo info = functionInfo(index);
            if (info.fixedArgs < 0) {
                why = "its formula calls function number " + std::to_string(index) +
                      ", which the engine does not know";
                return false;
            }
            if (!function(index, info.fixedArgs, why)) {
                return false;
            }
            continue;
        }
        // The low 15 bits of tab are the function index; the top bit marks a command, which is
        // refused.
        case 0x22: { // PtgFuncVar
            std::uint8_t argc = 0;
            std::uint16_t tab = 0;
            if (!in.u8(argc) || !in.u16(tab)) {
                return truncated();
            }
            if ((tab & 0x8000) != 0) {
                why = "its formula runs a macro command";
                return false;
            }
            if (!function(tab & 0x7FFF, argc, why)) {
                return false;
            }
            continue;
        }
        // Names are numbered from 1. A name scoped to a sheet other than the formula's own gets a
        // quoted sheet prefix, for example a name of sheet 2 used on sheet 0 is written 'Sheet
        // name'!Name. A negative scope gets no prefix.
        case 0x23: { // PtgName
            std::uint32_t index = 0;
            if (!in.u32(index)) {
                return truncated();
            }
            if (index == 0 || index > book_.names.size()) {
                why = "its formula refers to a defined name that is missing";
                return false;
            }
            std::string text;
            const std::int32_t scope = book_.nameScopes[index - 1];
            if (scope >= 0 && static_cast<std::uint32_t>(scope) != place.sheet &&
                static_cast<std::size_t>(scope) < book_.sheets.size()) {
                appendQuoted(text, book_.sheets[static_cast<std::size_t>(scope)], '\'');
                text += '!';
            }
            text += book_.names[index - 1];
            if (!push(std::move(text), kAtom, 0, why)) {
                return false;
            }
            // Marking the item lets function() accept it as the name of a user function.
            stack_.back().isName = true;
            continue;
        }
        // These skip 4 reserved bytes and a cce count. The cce bytes are the next tokens, which
        // the loop decodes as usual. PtgMemArea also consumes a count and 16 bytes per rectangle
        // from rgbExtra; capping the count before multiplying keeps the skip from overflowing.
        case 0x26:   // PtgMemArea: the tokens that follow compute the area; its rectangles are
        case 0x27:   // in rgbExtra. PtgMemErr, PtgMemNoMem: the same, with an error cached.
        case 0x28: { // The text is the inner tokens', so only the wrapper is skipped.
            std::uint16_t cce = 0;
            if (!in.skip(4) || !in.u16(cce)) {
                return truncated();
            }
            if (base == 0x26) {
                std::uint32_t count = 0;
                if (!extra.u32(count) || count > (1U << 20) ||
                    !extra.skip(std::size_t{count} * 16)) {
                    why = "its formula's data is cut short";
                    return false;
                }
            }
            continue;
        }
        // PtgMemFunc has only its cce; the tokens it covers follow and are decoded normally.
        case 0x29: { // PtgMemFunc
            std::uint16_t cce = 0;
            if (!in.u16(cce)) {
                return truncated();
            }
            continue;
        }
        // xti selects an ExternSheet entry whose link decides where the names come from: an
        // add-in's own list or this workbook's names. Any other link refers to another workbook
        // and is refused.
        case 0x39: { // PtgNameX
            std::uint16_t xti = 0;
            std::uint32_t index = 0;
            if (!in.u16(xti) || !in.u32(index)) {
                return truncated();
            }
            if (xti >= book_.externSheets.size() ||
                book_.externSheets[xti].link >= book_.links.size()) {
                why = "its formula refers to a name of a missing link";
                return false;
            }
            const SupportingLink& link = book_.links[book_.externSheets[xti].link];
            const std::vector<std::string>* names = nullptr;
            if (link.kind == SupportingLink::Kind::AddIn) {
                names = &link.names;
            } else if (link.kind == SupportingLink::Kind::Self) {
                names = &book_.names;
            } else {
                why = "it refers to another workbook";
                return false;
            }
            if (index == 0 || index > names->size()) {
                why = "its formula refers to a name that is missing";
                return false;
            }
            if (!push((*names)[index - 1], kAtom, 0, why)) {
                return false;
            }
            stack_.back().isName = true;
            continue;
        }
        default:
            if (!reference(in, base, place, why)) {
                return false;
            }
            continue;
        }
    }
    return true;
}

// This takes the top argc items as arguments, in stack order. Arguments are joined without
// wrapping, because a union already carries its own parentheses and its comma cannot split them.
bool FormulaDecoder::function(std::uint32_t index, int argc, std::string& why)
{
    if (argc < 0 || static_cast<std::size_t>(argc) > stack_.size()) {
        why = "a function of its formula lacks arguments";
        return false;
    }
    const std::size_t first = stack_.size() - static_cast<std::size_t>(argc);
    std::string text;
    std::size_t from = first;
    // For example, a name item "_xlfn.IFS" followed by two arguments with argc 3 gives
    // "_xlfn.IFS(a,b)": the name counts as an argument but is written outside the parentheses.
    if (index == kUserFunction) {
        // The name of the function is the first argument: an add-in's, or one newer than the
        // table ("_xlfn.IFS"), from a name token.
        if (argc == 0 || !stack_[first].isName) {
            why = "its formula calls a function without a name";
            return false;
        }
        text = stack_[first].text;
        from = first + 1;
    } else {
        const FunctionInfo info = functionInfo(index);
        if (info.name.empty()) {
            why = "its formula calls function number " + std::to_string(index) +
                  ", which the engine does not know";
            return false;
        }
        text = info.name;
    }
    text += '(';
    int nesting = 0;
    for (std::size_t i = from; i < stack_.size(); ++i) {
        if (i > from) {
            text += ',';
        }
        text += stack_[i].text;
        nesting = std::max<int>(nesting, stack_[i].nesting);
    }
    text += ')';
    // Dropping the arguments before the push leaves the call as the single item in their place.
    stack_.resize(first);
    return push(std::move(text), kAtom, nesting + 1, why);
}

// There are three outcomes. True with nothing appended means the formula's own sheet. False with
// why left empty means a deleted sheet. False with why set means a hard failure. A range of sheets
// is quoted as one name, for example 'B:D'!.
bool FormulaDecoder::sheetPrefix(std::uint32_t xti, std::string& out, std::string& why) const
{
    if (xti >= book_.externSheets.size() || book_.externSheets[xti].link >= book_.links.size()) {
        why = "its formula refers to a sheet of a missing link";
        return false;
    }
    const ExternSheet& entry = book_.externSheets[xti];
    const SupportingLink& link = book_.links[entry.link];
    if (link.kind == SupportingLink::Kind::Same) {
        return true; // the sheet of the formula itself
    }
    if (link.kind != SupportingLink::Kind::Self) {
        why = "it refers to another workbook";
        return false;
    }
    const auto sheets = static_cast<std::int64_t>(book_.sheets.size());
    if (entry.firstSheet < 0 || entry.lastSheet < 0) {
        return false; // a deleted sheet: the caller writes #REF!
    }
    if (entry.firstSheet >= sheets || entry.lastSheet >= sheets) {
        why = "its formula refers to a sheet that is missing";
        return false;
    }
    std::string name = book_.sheets[static_cast<std::size_t>(entry.firstSheet)];
    if (entry.lastSheet != entry.firstSheet) {
        name += ':';
        name += book_.sheets[static_cast<std::size_t>(entry.lastSheet)];
    }
    appendQuoted(out, name, '\'');
    out += '!';
    return true;
}

bool FormulaDecoder::reference(Reader& in, int base, const FormulaPlace& place, std::string& why)
{
    const auto truncated = [&why] {
        why = "its formula tokens are cut short";
        return false;
    };
    // The reference tokens by their base: an area or a cell, #REF! in place of the reference,
    // offsets (PtgRefN, PtgAreaN), 3-D.
    struct Kind {
        int base;
        bool area, error, offsets, threeD;
    };
    static constexpr Kind kKinds[] = {
        {0x24, false, false, false, false}, // PtgRef
        {0x25, true, false, false, false},  // PtgArea
        {0x2A, false, true, false, false},  // PtgRefErr
        {0x2B, true, true, false, false},   // PtgAreaErr
        {0x2C, false, false, true, false},  // PtgRefN
        {0x2D, true, false, true, false},   // PtgAreaN
        {0x3A, false, false, false, true},  // PtgRef3d
        {0x3B, true, false, false, true},   // PtgArea3d
        {0x3C, false, true, false, true},   // PtgRefErr3d
        {0x3D, true, true, false, true},    // PtgAreaErr3d
    };
    const Kind* kind = nullptr;
    // A linear search over ten entries. Unknown bases, such as 0x2E, fall through to the failure
    // below.
    for (const Kind& k : kKinds) {
        if (k.base == base) {
            kind = &k;
        }
    }
    if (kind == nullptr) {
        why = "its formula holds a token the engine does not read";
        return false;
    }
    const bool area = kind->area;
    const bool error = kind->error;
    const bool offsets = kind->offsets;
    const bool threeD = kind->threeD;
    std::string text;
    bool deletedSheet = false;
    if (threeD) {
        std::uint16_t xti = 0;
        if (!in.u16(xti)) {
            return truncated();
        }
        // why is cleared first, so that an empty why after a false return can only mean a deleted
        // sheet.
        why.clear();
        if (!sheetPrefix(xti, text, why)) {
            if (!why.empty()) {
                return false;
            }
            deletedSheet = true;
        }
    }
    // An area's two rows come before its two columns, so both loops run before any text is built.
    std::uint32_t rows[2] = {0, 0};
    std::uint16_t cols[2] = {0, 0};
    const int n = area ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        if (!in.u32(rows[i])) {
            return truncated();
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!in.u16(cols[i])) {
            return truncated();
        }
    }
    // #REF! is pushed only after every field has been read, so the next token starts at the right
    // byte.
    if (error || deletedSheet) {
        return push("#REF!", kAtom, 0, why);
    }
    // A shared formula's offsets count from the cell it is read for; a name's relative
    // references from A1. Either wraps around the sheet's edges, as the application does.
    const bool fromOrigin = place.use == FormulaUse::Name;
    const bool fromCell = offsets && place.use == FormulaUse::Shared;
    if (offsets && !fromCell && !fromOrigin) {
        why = "its formula holds a relative token outside a shared formula";
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // Bit 14 of the column field marks a relative column and bit 15 a relative row; the low 14
        // bits are the column.
        const bool colRelative = (cols[i] & 0x4000) != 0;
        const bool rowRelative = (cols[i] & 0x8000) != 0;
        std::uint32_t col = cols[i] & 0x3FFF;
        std::uint32_t row = rows[i];
        if (rowRelative && (fromCell || fromOrigin)) {
            const std::int64_t base_ = fromCell ? place.row : 0;
            const std::int64_t offset = static_cast<std::int32_t>(row);
            // C++ % keeps the sign of the dividend, hence the second modulo. For row 2 with offset
            // -5, the sum -3 stays -3, adding kRows gives 1048573, and the text reads row 1048574.
            row = static_cast<std::uint32_t>(((base_ + offset) % kRows + kRows) % kRows);
        }
        if (colRelative && (fromCell || fromOrigin)) {
            const std::int64_t base_ = fromCell ? place.col : 0;
            // A 14-bit offset, negative with its top bit set.
            const std::int64_t offset = (col & 0x2000) != 0 ? std::int64_t{col} - 0x4000 : col;
            col = static_cast<std::uint32_t>(((base_ + offset) % kCols + kCols) % kCols);
        }
        // Absolute fields are not wrapped, so a stored row of 1048576 or more fails here.
        if (row >= kRows || col >= kCols) {
            why = "its formula refers to a cell beyond the sheet";
            return false;
        }
        if (i > 0) {
            text += ':';
        }
        // A $ marks each absolute part. A fixed column with a relative row at column 1, row 2
        // reads $B3.
        if (!colRelative) {
            text += '$';
        }
        text += columnName(col);
        if (!rowRelative) {
            text += '$';
        }
        text += std::to_string(row + 1);
    }
    return push(std::move(text), kAtom, 0, why);
}

// Elements are written row by row, with ',' between columns and ';' between rows, so a 2 by 2
// constant reads {1,2;3,4}.
bool FormulaDecoder::arrayConstant(Reader& extra, std::string& why)
{
    const auto cut = [&why] {
        why = "its formula's array constant is cut short";
        return false;
    };
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    if (!extra.u32(rows) || !extra.u32(cols)) {
        return cut();
    }
    // Every element takes at least two bytes, which bounds a count the data cannot hold.
    if (rows == 0 || cols == 0 || std::uint64_t{rows} * cols > kMaxText) {
        why = "its formula's array constant is too large";
        return false;
    }
    std::string text = "{";
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            if (c > 0) {
                text += ',';
            } else if (r > 0) {
                text += ';';
            }
            std::uint8_t type = 0;
            if (!extra.u8(type)) {
                return cut();
            }
            switch (type) {
            case 0x00: { // SerNum
                double value = 0;
                std::string number;
                if (!extra.f64(value)) {
                    return cut();
                }
                if (!numberText(value, number)) {
                    why = "its formula holds a number that is none";
                    return false;
                }
                text += number;
                break;
            }
            case 0x01: { // SerStr
                std::uint16_t cch = 0;
                std::string value;
                if (!extra.u16(cch) || !extra.utf16(cch, value)) {
                    return cut();
                }
                appendQuoted(text, value, '"');
                break;
            }
            case 0x02: { // SerBool
                std::uint8_t value = 0;
                if (!extra.u8(value)) {
                    return cut();
                }
                text += value != 0 ? "TRUE" : "FALSE";
                break;
            }
            case 0x04: { // SerErr
                std::uint8_t code = 0;
                // An error element is padded with three bytes, which are skipped.
                if (!extra.u8(code) || !extra.skip(3)) {
                    return cut();
                }
                const char* name = errorText(code);
                if (name == nullptr) {
                    why = "its formula holds an error value the engine does not know";
                    return false;
                }
                text += name;
                break;
            }
            default:
                why = "its formula's array constant holds a value the engine does not read";
                return false;
            }
            // Checking after every element stops a huge constant early, before its text grows far
            // past the limit.
            if (text.size() > kMaxText) {
                why = "its formula is too long";
                return false;
            }
        }
    }
    text += '}';
    return push(std::move(text), kAtom, 0, why);
}

// PtgList carries, in order, xti (unused here), flags, the table id and the first and last column
// indexes. The low 2 bits of flags say no column, one column or a column range; bits 2 to 6 give
// the row kind.
bool FormulaDecoder::list(Reader& in, std::string& why)
{
    std::uint16_t xti = 0;
    std::uint16_t flags = 0;
    std::uint32_t id = 0;
    std::uint16_t colFirst = 0;
    std::uint16_t colLast = 0;
    if (!in.u16(xti) || !in.u16(flags) || !in.u32(id) || !in.u16(colFirst) || !in.u16(colLast)) {
        why = "its formula tokens are cut short";
        return false;
    }
    const unsigned columns = flags & 0x3U;
    const unsigned rowType = (flags >> 2) & 0x1FU;
    const bool invalid = (flags & 0x1000U) != 0;
    const bool nonresident = (flags & 0x2000U) != 0;
    const ListTable* table = nullptr;
    // Tables are matched by id, and the first match wins.
    for (const ListTable& t : book_.tables) {
        if (t.id == id) {
            table = &t;
            break;
        }
    }
    // The rows of the whole data part and of the formula's own row are read; the other row
    // kinds (headers, totals, all) and tables of other workbooks are left uncalculated.
    if (invalid || nonresident || table == nullptr || (rowType != 0x00 && rowType != 0x10) ||
        columns > 2) {
        why = "its formula holds a structured reference the engine does not read";
        return false;
    }
    std::vector<std::string> specifiers;
    if (rowType == 0x10) {
        specifiers.emplace_back("[#This Row]");
    }
    const auto column = [&](std::uint16_t index, std::string& out) {
        if (index >= table->columns.size()) {
            return false;
        }
        const std::string& name = table->columns[index];
        // Column names holding brackets, '#' or an apostrophe would need escape marks in the text,
        // so such names are refused, as are empty ones.
        if (name.empty() || name.find_first_of("[]#'") != std::string::npos) {
            return false;
        }
        out = "[" + name + "]";
        return true;
    };
    std::string first;
    std::string last;
    if (columns >= 1 && !column(colFirst, first)) {
        why = "its formula holds a structured reference the engine does not read";
        return false;
    }
    if (columns == 2) {
        if (!column(colLast, last)) {
            why = "its formula holds a structured reference the engine does not read";
            return false;
        }
        specifiers.push_back(first + ":" + last);
    } else if (columns == 1) {
        specifiers.push_back(first);
    }
    // For example, the whole table gives "Name[]", one column gives "Name[Col]", a column range
    // gives "Name[[A]:[B]]", this row alone gives "Name[#This Row]", and this row with a column
    // gives "Name[[#This Row],[Col]]".
    std::string text = table->name;
    if (specifiers.empty()) {
        text += "[]";
    } else if (specifiers.size() == 1 && columns != 2) {
        text += specifiers[0];
    } else {
        text += '[';
        for (std::size_t i = 0; i < specifiers.size(); ++i) {
            text += (i > 0 ? "," : "") + specifiers[i];
        }
        text += ']';
    }
    return push(std::move(text), kAtom, 0, why);
}

} // namespace sheets::xlsb
