// A recursive-descent reader of formulas. Each level of nesting costs a few stack frames, so
// the depth is capped (the application itself stops at 64 levels of functions); the cap turns
// a hostile formula into one the engine cannot calculate, never into a crash.
#include "sheets/calc/Parser.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "sheets/calc/Functions.h"
#include "sheets/calc/Model.h"

namespace sheets::calc {

namespace {

// Both expr and prefix take one level through Depth, so each pair of parentheses costs two levels
// and each prefix sign costs one.
constexpr int kMaxDepth = 200;
// These are zero-based limits: row index 1048575 is row 1048576 and column index 16383 is XFD, as
// cellName's example spells them.
constexpr std::uint32_t kMaxRow = 1048575;
constexpr std::uint32_t kMaxCol = 16383;

// fail() throws this from any depth of Reader, and only parseFormula catches it, turning it into
// the result's problem text.
struct Failure {
    std::string why;
};

// These are the characters a name, function or cell token may be made of. Bytes 0x80 and above are
// included, so non-ASCII text stays inside one token.
bool identChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || c == '.' || c == '\\' || c == '?' || u >= 0x80;
}

// Each byte is folded with toupper on its own. Names, functions and TRUE/FALSE are compared in
// this form.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "$B$12" -> column, row, absolute flags. Letters and digits as a cell's name spells them.
struct Coord {
    std::uint32_t row = 0, col = 0;
    bool rowAbs = false, colAbs = false;
    bool hasRow = false, hasCol = false;
};

// Up to four letters are read so that a fourth can be seen and refused: "ABCD1" fails instead of
// reading ABC and leaving D. For "XFD" the loop gives ((24*26)+6)*26+4 = 16384, stored as col
// 16383.
bool parseColumn(std::string_view s, std::size_t& i, Coord& c)
{
    const std::size_t start = i;
    if (i < s.size() && s[i] == '$') {
        c.colAbs = true;
        ++i;
    }
    std::uint32_t col = 0;
    std::size_t letters = 0;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])) != 0 && letters < 4) {
        col = col * 26 +
              static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 1);
        ++i;
        ++letters;
    }
    // On failure, the position and the $ flag are put back, so the caller can try another reading
    // from the same place.
    if (letters == 0 || letters > 3 || col - 1 > kMaxCol) {
        i = start;
        c.colAbs = false;
        return false;
    }
    c.col = col - 1;
    c.hasCol = true;
    return true;
}

// Up to eight digits are read, which is enough for 1048576 and small enough that a longer number
// cannot overflow before the range check refuses it.
bool parseRowNumber(std::string_view s, std::size_t& i, Coord& c)
{
    const std::size_t start = i;
    if (i < s.size() && s[i] == '$') {
        c.rowAbs = true;
        ++i;
    }
    std::uint64_t row = 0;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0 && digits < 8) {
        row = row * 10 + static_cast<std::uint64_t>(s[i] - '0');
        ++i;
        ++digits;
    }
    // Row 0 is refused before row - 1 is taken. "1048576" passes as index 1048575, while "1048577"
    // fails.
    if (digits == 0 || row == 0 || row - 1 > kMaxRow) {
        i = start;
        c.rowAbs = false;
        return false;
    }
    c.row = static_cast<std::uint32_t>(row - 1);
    c.hasRow = true;
    return true;
}

// The whole token is a cell's name ("A1", "$XFD$1048576").
bool cellName(std::string_view tok, Coord& c)
{
    // The whole token must be consumed: "A1B" fails on the leftover B, and "A" fails for lack of a
    // row. c is written only on success.
    std::size_t i = 0;
    Coord out;
    if (!parseColumn(tok, i, out) || !parseRowNumber(tok, i, out) || i != tok.size()) {
        return false;
    }
    c = out;
    return true;
}

// A token of letters only, such as B in "B:D". Words like SUM also pass this test, so
// plainReference uses it only when a ':' follows.
bool columnName(std::string_view tok, Coord& c)
{
    std::size_t i = 0;
    Coord out;
    if (!parseColumn(tok, i, out) || i != tok.size()) {
        return false;
    }
    c = out;
    return true;
}

// Reads one formula into a Program. Relative parts of references are stored as offsets from the
// host cell given here, and structured references use the host cell to find their table.
class Reader {
public:
    Reader(std::string_view text, const Model& model, std::uint32_t sheet, std::uint32_t row,
           std::uint32_t col)
        : s_(text), model_(model), hostSheet_(sheet), hostRow_(row), hostCol_(col)
    {}

    // A leading '=' is optional. Any text left after the expression makes the formula fail, with
    // up to 20 of the leftover characters quoted.
    Program run()
    {
        skipWs();
        if (pos_ < s_.size() && s_[pos_] == '=') {
            ++pos_;
        }
        prog_.root = expr();
        skipWs();
        if (pos_ != s_.size()) {
            fail("unexpected \"" + std::string(s_.substr(pos_, 20)) + "\"");
        }
        // Moving prog_ out leaves the Reader spent, so each Reader is meant for one run.
        return std::move(prog_);
    }

private:
    [[noreturn]] static void fail(std::string why) { throw Failure{std::move(why)}; }

    // Returns whether anything was skipped, because intersection treats whitespace between two
    // operands as an operator.
    bool skipWs()
    {
        const std::size_t start = pos_;
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) {
            ++pos_;
        }
        return pos_ != start;
    }
    // Past the end this gives '\0', which primary uses to detect a formula that stops
    // mid-expression.
    char peek(std::size_t ahead = 0) const
    {
        return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
    }
    bool eat(char c)
    {
        skipWs();
        if (peek() == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Operands are built before the node that uses them, so a node's index is the position it was
    // pushed at, and its kids were pushed earlier.
    std::uint32_t add(Node n)
    {
        prog_.nodes.push_back(n);
        return static_cast<std::uint32_t>(prog_.nodes.size() - 1);
    }
    // A node's operands sit next to each other in prog_.kids, from firstKid, argc of them.
    std::uint32_t withKids(Node n, const std::vector<std::uint32_t>& kids)
    {
        n.firstKid = static_cast<std::uint32_t>(prog_.kids.size());
        n.argc = static_cast<std::uint16_t>(kids.size());
        prog_.kids.insert(prog_.kids.end(), kids.begin(), kids.end());
        return add(n);
    }
    std::uint32_t binary(BinaryOp op, std::uint32_t a, std::uint32_t b)
    {
        Node n;
        n.kind = NodeKind::Binary;
        n.op = static_cast<std::uint8_t>(op);
        return withKids(n, {a, b});
    }
    // op holds the operator character itself: '-', '+', '@' or '%'.
    std::uint32_t unary(char op, std::uint32_t a)
    {
        Node n;
        n.kind = NodeKind::Unary;
        n.op = static_cast<std::uint8_t>(op);
        return withKids(n, {a});
    }
    std::uint32_t error(ErrorCode e)
    {
        Node n;
        n.kind = NodeKind::Error;
        n.op = static_cast<std::uint8_t>(e);
        return add(n);
    }

    // Counts nesting on entry and gives it back on exit, so depth_ is the current recursion depth,
    // not a running total.
    struct Depth {
        explicit Depth(int& d) : d_(d)
        {
            if (++d_ > kMaxDepth) {
                fail("it is nested too deeply");
            }
        }
        ~Depth() { --d_; }
        int& d_;
    };

    // Precedence runs from low to high through the call chain: comparison, &, + and -, * and /, ^,
    // %, prefix signs, space intersection, ':' range. Each binary level is left-associative, so
    // "1=1=TRUE" reads as (1=1)=TRUE.
    std::uint32_t expr()
    {
        Depth guard(depth_);
        std::uint32_t left = concat();
        for (;;) {
            skipWs();
            BinaryOp op;
            // Two-character operators are tested before their one-character starts, so "<=" is
            // never read as "<" followed by "=".
            if (peek() == '=') {
                op = BinaryOp::Eq;
                pos_ += 1;
            } else if (peek() == '<' && peek(1) == '>') {
                op = BinaryOp::Ne;
                pos_ += 2;
            } else if (peek() == '<' && peek(1) == '=') {
                op = BinaryOp::Le;
                pos_ += 2;
            } else if (peek() == '>' && peek(1) == '=') {
                op = BinaryOp::Ge;
                pos_ += 2;
            } else if (peek() == '<') {
                op = BinaryOp::Lt;
                pos_ += 1;
            } else if (peek() == '>') {
                op = BinaryOp::Gt;
                pos_ += 1;
            } else {
                return left;
            }
            left = binary(op, left, concat());
        }
    }
    std::uint32_t concat()
    {
        std::uint32_t left = additive();
        while (eat('&')) {
            left = binary(BinaryOp::Concat, left, additive());
        }
        return left;
    }
    std::uint32_t additive()
    {
        std::uint32_t left = multiplicative();
        for (;;) {
            if (eat('+')) {
                left = binary(BinaryOp::Add, left, multiplicative());
            } else if (eat('-')) {
                left = binary(BinaryOp::Sub, left, multiplicative());
            } else {
                return left;
            }
        }
    }
    std::uint32_t multiplicative()
    {
        std::uint32_t left = power();
        for (;;) {
            if (eat('*')) {
                left = binary(BinaryOp::Mul, left, power());
            } else if (eat('/')) {
                left = binary(BinaryOp::Div, left, power());
            } else {
                return left;
            }
        }
    }
    // This level is left-associative too: 2^3^2 reads as (2^3)^2 = 64.
    std::uint32_t power()
    {
        std::uint32_t left = percent();
        while (eat('^')) {
            left = binary(BinaryOp::Pow, left, percent());
        }
        return left;
    }
    // The postfix % can repeat: "50%%" makes two Unary nodes around 50.
    std::uint32_t percent()
    {
        std::uint32_t x = prefix();
        while (eat('%')) {
            x = unary('%', x);
        }
        return x;
    }
    // Prefix signs sit below ^ in the chain, so "-2^2" reads as (-2)^2 = 4. "--A1" recurses once
    // per sign, and each sign counts against kMaxDepth.
    std::uint32_t prefix()
    {
        Depth guard(depth_);
        skipWs();
        const char c = peek();
        if (c == '-' || c == '+' || c == '@') {
            ++pos_;
            const std::uint32_t x = prefix();
            return unary(c, x);
        }
        return intersection();
    }
    // These are the characters that can begin a second operand after a space in intersection.
    bool startsOperand() const
    {
        const char c = peek();
        return identChar(c) || c == '$' || c == '\'' || c == '(' || c == '[';
    }
    // Whitespace counts as intersection only when a left side that may be a reference is followed
    // by something that can start an operand. "A1:B2 B1:C3" gives Intersect, while in "A1 +1" the
    // '+' starts no operand, so the spaces are given back.
    std::uint32_t intersection()
    {
        std::uint32_t left = range();
        for (;;) {
            const std::size_t save = pos_;
            // For "1 2", the left side is a Number, so the position is restored and run later
            // fails on the leftover "2".
            if (skipWs() && startsOperand() && isReference(left)) {
                left = binary(BinaryOp::Intersect, left, range());
                continue;
            }
            pos_ = save;
            return left;
        }
    }
    // Binary is let through because it may be a Range or Intersect, and Call because its result is
    // not known while parsing.
    bool isReference(std::uint32_t node) const
    {
        const NodeKind k = prog_.nodes[node].kind;
        return k == NodeKind::Ref || k == NodeKind::Name || k == NodeKind::Call ||
               k == NodeKind::Union || k == NodeKind::Binary || k == NodeKind::Spill;
    }
    // Plain "A1:B2" is already taken whole by plainReference. This level joins the other forms,
    // such as "A1:INDEX(B:B,3)" or "A1 : B2" with spaces. The right side comes from postfix, so it
    // takes no sign.
    std::uint32_t range()
    {
        std::uint32_t left = postfix();
        for (;;) {
            skipWs();
            if (peek() == ':') {
                ++pos_;
                left = binary(BinaryOp::Range, left, postfix());
            } else {
                return left;
            }
        }
    }
    std::uint32_t postfix()
    {
        std::uint32_t x = primary();
        // peek does not skip whitespace, so only "A1#" written without a gap becomes a spill
        // reference.
        if (peek() == '#' && prog_.nodes[x].kind == NodeKind::Ref) {
            ++pos_;
            Node n;
            n.kind = NodeKind::Spill;
            x = withKids(n, {x});
        }
        return x;
    }

    std::uint32_t primary()
    {
        skipWs();
        const char c = peek();
        if (c == '\0') {
            fail("it ends too early");
        }
        // Commas inside bare parentheses make a union, such as "(A1,B2)". A single item is
        // returned as it is, so plain grouping adds no node.
        if (c == '(') {
            ++pos_;
            std::vector<std::uint32_t> items{expr()};
            while (eat(',')) {
                items.push_back(expr());
            }
            if (!eat(')')) {
                fail("a \")\" is missing");
            }
            if (items.size() == 1) {
                return items[0];
            }
            Node n;
            n.kind = NodeKind::Union;
            return withKids(n, items);
        }
        if (c == '"') {
            Node n;
            n.kind = NodeKind::Text;
            n.index = constant(quoted('"'));
            return add(n);
        }
        if (c == '{') {
            return arrayConstant();
        }
        if (c == '#') {
            return errorLiteral();
        }
        // Whole rows such as "3:5" or "$3:$5" are tried first. A '$' that does not start rows
        // falls through to referenceOrName, where something like "$3" alone is refused.
        if (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' ||
            (c == '$' && std::isdigit(static_cast<unsigned char>(peek(1))) != 0)) {
            if (const auto rows = rowRange()) {
                return *rows;
            }
            if (c != '$') {
                Node n;
                n.kind = NodeKind::Number;
                n.number = number();
                return add(n);
            }
        }
        return referenceOrName();
    }

    std::uint32_t constant(std::string text)
    {
        prog_.consts.push_back(std::move(text));
        return static_cast<std::uint32_t>(prog_.consts.size() - 1);
    }

    // A doubled quote stands for one: the text "say ""hi""" yields say "hi". Reaching the end
    // without a closing quote fails the formula.
    std::string quoted(char q)
    {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) {
                fail("a quotation mark is missing");
            }
            if (s_[pos_] == q) {
                if (peek(1) == q) {
                    out += q;
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return out;
            }
            out += s_[pos_++];
        }
    }

    // Digits and dots are taken greedily, and the exponent only when a digit follows "e", "e+" or
    // "e-". from_chars must then consume the whole span, so "1.2.3" fails. "1e5" gives 100000.
    double number()
    {
        const std::size_t start = pos_;
        while (std::isdigit(static_cast<unsigned char>(peek())) != 0 || peek() == '.') {
            ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            std::size_t p = pos_ + 1;
            if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) {
                ++p;
            }
            if (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p])) != 0) {
                pos_ = p;
                while (std::isdigit(static_cast<unsigned char>(peek())) != 0) {
                    ++pos_;
                }
            }
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, value);
        if (ec != std::errc() || end != s_.data() + pos_) {
            fail("\"" + std::string(s_.substr(start, pos_ - start)) + "\" is no number");
        }
        return value;
    }

    // The position in names is cast straight to ErrorCode, so this list's order must match the
    // enum's. Matching ignores case and compares only the literal's own length.
    std::uint32_t errorLiteral()
    {
        static const char* const names[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?",
                                            "#NUM!",  "#N/A",    "#SPILL!", "#CALC!"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const std::size_t n = std::strlen(names[i]);
            if (iequal(s_.substr(pos_, n), names[i])) {
                pos_ += n;
                return error(static_cast<ErrorCode>(i));
            }
        }
        if (iequal(s_.substr(pos_, 14), "#GETTING_DATA")) {
            fail("it holds #GETTING_DATA");
        }
        fail("unknown error value");
    }

    // Array constants hold only literals: text, errors, signed numbers and TRUE/FALSE. Anything
    // else, including an empty item as in "{1,,2}", fails.
    Value arrayItem()
    {
        skipWs();
        const char c = peek();
        if (c == '"') {
            return Value::text(quoted('"'));
        }
        if (c == '#') {
            // errorLiteral pushes an Error node. It is popped at once, because the value lives
            // inside the matrix, not in the node list.
            const std::uint32_t e = errorLiteral();
            const ErrorCode code = static_cast<ErrorCode>(prog_.nodes[e].op);
            prog_.nodes.pop_back();
            return Value::error(code);
        }
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            ++pos_;
        }
        if (std::isdigit(static_cast<unsigned char>(peek())) != 0 || peek() == '.') {
            const double v = number();
            return Value::number(negative ? -v : v);
        }
        std::size_t end = pos_;
        while (end < s_.size() && identChar(s_[end])) {
            ++end;
        }
        const std::string word = upper(s_.substr(pos_, end - pos_));
        pos_ = end;
        if (word == "TRUE" || word == "FALSE") {
            return Value::boolean(word == "TRUE");
        }
        fail("an array constant holds \"" + word + "\"");
    }

    // ',' moves to the next column and ';' to the next row, so "{1,2;3,4}" becomes a 2x2 matrix.
    // Every row must have the first row's length.
    std::uint32_t arrayConstant()
    {
        ++pos_;
        std::vector<std::vector<Value>> rows(1);
        for (;;) {
            rows.back().push_back(arrayItem());
            skipWs();
            if (eat(',')) {
                continue;
            }
            if (eat(';')) {
                rows.emplace_back();
                continue;
            }
            if (eat('}')) {
                break;
            }
            fail("an array constant is not closed");
        }
        const std::size_t cols = rows[0].size();
        auto m = std::make_shared<Matrix>(static_cast<std::uint32_t>(rows.size()),
                                          static_cast<std::uint32_t>(cols));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].size() != cols) {
                fail("the rows of an array constant differ in length");
            }
            for (std::size_t k = 0; k < cols; ++k) {
                m->at(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(k)) =
                    std::move(rows[r][k]);
            }
        }
        // The node refers to the matrix by its index in prog_.arrays, much as Text nodes refer to
        // prog_.consts.
        prog_.arrays.push_back(std::move(m));
        Node n;
        n.kind = NodeKind::Array;
        n.index = static_cast<std::uint32_t>(prog_.arrays.size() - 1);
        return add(n);
    }

    // "3:5", "$3:$5": whole rows; nullopt (position kept) when it is not one.
    std::optional<std::uint32_t> rowRange(std::int32_t sheet = -1, std::int32_t lastSheet = -1)
    {
        const std::size_t start = pos_;
        Coord a, b;
        if (parseRowNumber(s_, pos_, a) && peek() == ':') {
            ++pos_;
            // Nothing name-like may follow the second row, so "1:2A" is not read as rows, and the
            // position goes back for another reading.
            if (parseRowNumber(s_, pos_, b) && !identChar(peek())) {
                return areaNode(a, b, sheet, lastSheet, true, false);
            }
        }
        pos_ = start;
        return std::nullopt;
    }

    // Relative parts are stored as offsets from the host cell. In C5 (row 4, col 2), A1 stores r1
    // = -4 and c1 = -2, while $A$1 stores 0 and 0. Copies of a formula down a column therefore get
    // equal keys and share one program through Model::intern.
    std::int32_t rel(std::uint32_t v, bool abs, std::uint32_t host) const
    {
        return abs ? static_cast<std::int32_t>(v)
                   : static_cast<std::int32_t>(v) - static_cast<std::int32_t>(host);
    }

    std::uint32_t areaNode(Coord a, Coord b, std::int32_t sheet, std::int32_t lastSheet,
                           bool wholeRows, bool wholeCols)
    {
        Node n;
        n.kind = NodeKind::Ref;
        RefSpec& r = n.ref;
        r.sheet = sheet;
        // A single-sheet reference repeats its sheet as lastSheet, so only 3-D references have the
        // two differ.
        r.lastSheet = lastSheet < 0 ? sheet : lastSheet;
        r.wholeRows = wholeRows;
        r.wholeCols = wholeCols;
        // Whole columns span every row and whole rows every column, and those spans are absolute
        // so they do not shift with the host cell.
        if (wholeCols) {
            a.row = 0;
            b.row = kMaxRow;
            a.rowAbs = b.rowAbs = true;
        }
        if (wholeRows) {
            a.col = 0;
            b.col = kMaxCol;
            a.colAbs = b.colAbs = true;
        }
        r.r1 = rel(a.row, a.rowAbs, hostRow_);
        r.c1 = rel(a.col, a.colAbs, hostCol_);
        r.r2 = rel(b.row, b.rowAbs, hostRow_);
        r.c2 = rel(b.col, b.colAbs, hostCol_);
        r.r1Abs = a.rowAbs;
        r.c1Abs = a.colAbs;
        r.r2Abs = b.rowAbs;
        r.c2Abs = b.colAbs;
        return add(n);
    }

    // '$' is kept inside the token so that "$B$2" reaches cellName as one piece.
    std::string identifier()
    {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && (identChar(s_[pos_]) || s_[pos_] == '$')) {
            ++pos_;
        }
        return std::string(s_.substr(start, pos_ - start));
    }

    std::int32_t sheetOf(const std::string& name)
    {
        const std::int32_t index = model_.sheetIndex(name);
        return index;
    }

    // After "Sheet1!" or "'My sheet'!" or "Jan:Mar!": a cell, an area, rows, columns, a name.
    std::uint32_t qualified(std::int32_t sheet, std::int32_t lastSheet, bool badSheet)
    {
        if (peek() == '#') {
            return errorLiteral();
        }
        if (const auto rows = rowRange(sheet, lastSheet)) {
            return badSheet ? error(ErrorCode::Ref) : *rows;
        }
        const std::string tok = identifier();
        if (tok.empty()) {
            fail("a reference is missing after \"!\"");
        }
        const std::uint32_t node = plainReference(tok, sheet, lastSheet);
        if (badSheet && prog_.nodes[node].kind == NodeKind::Ref) {
            prog_.nodes[node].ref.bad = true;
        }
        return node;
    }

    // A token that may be a cell ("B2"), the start of an area ("B2:C3"), columns ("B:D") or a
    // name, on the given sheet.
    std::uint32_t plainReference(const std::string& tok, std::int32_t sheet, std::int32_t lastSheet)
    {
        Coord a;
        if (cellName(tok, a)) {
            const std::size_t save = pos_;
            if (peek() == ':') {
                ++pos_;
                Coord b;
                const std::string second = identifier();
                if (cellName(second, b)) {
                    return areaNode(a, b, sheet, lastSheet, false, false);
                }
            }
            pos_ = save;
            return areaNode(a, a, sheet, lastSheet, false, false);
        }
        if (columnName(tok, a) && peek() == ':') {
            const std::size_t save = pos_;
            ++pos_;
            Coord b;
            const std::string second = identifier();
            if (columnName(second, b)) {
                return areaNode(a, b, sheet, lastSheet, false, true);
            }
            pos_ = save;
        }
        // A token with '$' that is neither cell nor columns cannot be a name, so the formula
        // fails.
        if (tok.find('$') != std::string::npos) {
            fail("\"" + tok + "\" is no reference");
        }
        Node n;
        n.kind = NodeKind::Name;
        // Names are stored upper-cased, ready for Model::findName, with the sheet they were
        // qualified by (-1 when unqualified).
        n.index = constant(upper(tok));
        n.ref.sheet = sheet;
        return add(n);
    }

    // After a quoted sheet, a '!' is required. A quoted name holding ':' is first tried whole as a
    // sheet and only then split into the first and last sheets of a 3-D reference.
    std::uint32_t referenceOrName()
    {
        std::int32_t sheet = -1;
        std::int32_t lastSheet = -1;
        if (peek() == '\'') {
            std::string name = quoted('\'');
            if (peek() != '!') {
                fail("a sheet name is not followed by \"!\"");
            }
            ++pos_;
            if (!name.empty() && name[0] == '[') {
                fail("it refers to another workbook");
            }
            const auto colon = name.find(':');
            bool bad = false;
            if (colon != std::string::npos && (sheet = sheetOf(name)) < 0) {
                sheet = sheetOf(name.substr(0, colon));
                lastSheet = sheetOf(name.substr(colon + 1));
                bad = sheet < 0 || lastSheet < 0;
            } else {
                sheet = sheetOf(name);
                bad = sheet < 0;
            }
            return qualified(sheet, lastSheet, bad);
        }
        // "[1]Sheet1!A1" points into another workbook, while "[@Amount]" or "[Amount]" is a
        // structured reference into the table holding the host cell.
        if (peek() == '[') {
            if (std::isdigit(static_cast<unsigned char>(peek(1))) != 0) {
                fail("it refers to another workbook");
            }
            return structured(nullptr);
        }
        const std::string tok = identifier();
        if (tok.empty()) {
            fail("unexpected \"" + std::string(s_.substr(pos_, 20)) + "\"");
        }
        // A call needs its '(' right after the name. peek does not skip spaces, so "SUM (A1)" is
        // not read as a call.
        if (peek() == '(') {
            return call(tok);
        }
        if (peek() == '!') {
            ++pos_;
            sheet = sheetOf(tok);
            return qualified(sheet, -1, sheet < 0);
        }
        // The scan looks past the word after ':' for a '!'. Only then is it a sheet span, and
        // otherwise plainReference reads the area.
        if (peek() == ':') {
            // "Jan:Mar!B2" is a 3-D reference; "A1:B2" and "B:D" are areas.
            std::size_t p = pos_ + 1;
            while (p < s_.size() && (identChar(s_[p]) || s_[p] == '$')) {
                ++p;
            }
            if (p < s_.size() && s_[p] == '!') {
                const std::string second(s_.substr(pos_ + 1, p - pos_ - 1));
                pos_ = p + 1;
                sheet = sheetOf(tok);
                lastSheet = sheetOf(second);
                return qualified(sheet, lastSheet, sheet < 0 || lastSheet < 0);
            }
        }
        // An unknown table name fails the whole formula instead of becoming an error value.
        if (peek() == '[') {
            const TableDef* table = model_.findTable(tok);
            if (table == nullptr) {
                fail("no table is named \"" + tok + "\"");
            }
            return structured(table);
        }
        const std::string up = upper(tok);
        // TRUE and FALSE cannot be cells, having four letters. "TRUE(" was already taken as a call
        // above.
        if ((up == "TRUE" || up == "FALSE") && tok.find('$') == std::string::npos) {
            Node n;
            n.kind = NodeKind::Boolean;
            n.number = up == "TRUE" ? 1 : 0;
            return add(n);
        }
        return plainReference(tok, -1, -1);
    }

    std::uint32_t call(const std::string& rawName)
    {
        std::string name = upper(rawName);
        bool prefixed = false;
        // The longest prefix is tried first, so "_xlfn._xlws.FILTER" becomes FILTER and not
        // "_XLWS.FILTER". A prefix marks the name as written in its stored form.
        for (const char* p : {"_XLFN._XLWS.", "_XLFN.", "_XLWS."}) {
            if (name.rfind(p, 0) == 0) {
                name = name.substr(std::strlen(p));
                prefixed = true;
                break;
            }
        }
        ++pos_; // "("
        std::vector<std::uint32_t> args;
        skipWs();
        // "NOW()" gets no arguments. Empty places between commas, as in "IF(A1,,0)" or a trailing
        // "f(1,)", become Missing nodes.
        if (peek() == ')') {
            ++pos_;
        } else {
            for (;;) {
                skipWs();
                if (peek() == ',' || peek() == ')') {
                    Node n;
                    n.kind = NodeKind::Missing;
                    args.push_back(add(n));
                } else {
                    args.push_back(expr());
                }
                skipWs();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == ')') {
                    ++pos_;
                    break;
                }
                fail("a \")\" is missing after the arguments of " + name);
            }
        }
        // SINGLE(x) is the '@' prefix and ANCHORARRAY(A1) is "A1#" in function form. Either one
        // with another argument count goes on to the function lookup.
        if (name == "SINGLE" && args.size() == 1) {
            return unary('@', args[0]);
        }
        if (name == "ANCHORARRAY" && args.size() == 1) {
            Node n;
            n.kind = NodeKind::Spill;
            return withKids(n, args);
        }
        std::uint32_t id = 0;
        // An unknown function refuses the whole formula, not just the cell's value, since the
        // engine could not calculate it.
        const FunctionDef* def = findFunction(name, &id);
        if (def == nullptr) {
            fail("it uses " + name + ", which this converter does not calculate");
        }
        // The arguments have already been read, so the position is past the ')' even when the call
        // becomes #NAME?.
        if ((def->flags & kPrefixed) != 0 && !prefixed) {
            return error(ErrorCode::Name); // written without its prefix: unknown to the application
        }
        // A maxArgs of 255 means there is no upper limit.
        if (args.size() < def->minArgs || (def->maxArgs != 255 && args.size() > def->maxArgs)) {
            fail(name + " is given " + std::to_string(args.size()) + " arguments");
        }
        // One volatile call makes the whole program volatile.
        if ((def->flags & kVolatile) != 0) {
            prog_.isVolatile = true;
        }
        Node n;
        n.kind = NodeKind::Call;
        n.index = id;
        return withKids(n, args);
    }

    // A structured reference: "Table1[Amount]", "Table1[[#Totals],[Amount]]", "[@Amount]",
    // "Table1[[Jan]:[Mar]]", "Table1[#All]". Read at once into the area it names.
    std::uint32_t structured(const TableDef* table)
    {
        if (table == nullptr) {
            // Without a table name, the table is the one whose range holds the host cell. If
            // ranges overlap, the last match in model_.tables wins.
            for (const TableDef& t : model_.tables) {
                if (t.sheet == hostSheet_ && hostRow_ >= t.range.firstRow &&
                    hostRow_ <= t.range.lastRow && hostCol_ >= t.range.firstCol &&
                    hostCol_ <= t.range.lastCol) {
                    table = &t;
                }
            }
            if (table == nullptr) {
                fail("a table reference lies outside any table");
            }
        }
        ++pos_; // "["
        enum Region { Data, All, Headers, Totals, ThisRow };
        Region region = Data;
        bool anyRegion = false;
        std::int64_t firstCol = -1, lastCol = -1;
        // Column names match without case. The lambda returns the index within the table, and a
        // name not found fails the formula.
        auto column = [&](const std::string& name) {
            for (std::size_t i = 0; i < table->columns.size(); ++i) {
                if (iequal(table->columns[i], name)) {
                    return static_cast<std::int64_t>(i);
                }
            }
            fail("table " + table->name + " has no column \"" + name + "\"");
        };
        auto item = [&](const std::string& text) {
            const std::string up = upper(text);
            if (up == "#ALL") {
                region = All;
                anyRegion = true;
            } else if (up == "#DATA") {
                if (!anyRegion) {
                    region = Data;
                }
                anyRegion = true;
            } else if (up == "#HEADERS") {
                region = anyRegion && region == Data ? All : Headers;
                anyRegion = true;
            } else if (up == "#TOTALS") {
                region = anyRegion && region == Data ? All : Totals;
                anyRegion = true;
            } else if (up == "#THIS ROW") {
                region = ThisRow;
                anyRegion = true;
            } else {
                // The first column named sets both ends and each later one moves only the last
                // end. "[[Jan]:[Mar]]" spans Jan to Mar, and with no column named the whole width
                // is used.
                const std::int64_t c = column(text);
                if (firstCol < 0) {
                    firstCol = lastCol = c;
                } else {
                    lastCol = c;
                }
            }
        };
        // One bracketed name, with ' escaping the next character.
        auto bracketed = [&]() {
            std::string out;
            for (;;) {
                if (pos_ >= s_.size()) {
                    fail("a \"]\" is missing");
                }
                const char c = s_[pos_++];
                if (c == '\'') {
                    if (pos_ < s_.size()) {
                        out += s_[pos_++];
                    }
                    continue;
                }
                if (c == ']') {
                    return out;
                }
                out += c;
            }
        };
        skipWs();
        // This is the doubled form "[[#Totals],[Amount]]". Items separated by ',' and by ':' are
        // handled alike, and '@' before an item selects the host's row.
        if (peek() == '[') {
            for (;;) {
                skipWs();
                if (peek() == '@') {
                    ++pos_;
                    region = ThisRow;
                    anyRegion = true;
                    continue;
                }
                if (peek() != '[') {
                    fail("a table reference is malformed");
                }
                ++pos_;
                item(bracketed());
                skipWs();
                if (peek() == ',' || peek() == ':') {
                    ++pos_;
                    continue;
                }
                if (peek() == ']') {
                    ++pos_;
                    break;
                }
                fail("a table reference is malformed");
            }
        } else {
            // This is the single form: "[Amount]", "[#All]", or "[@Amount]" for the host's row. An
            // empty "[]" names no item and so gives the whole data region.
            std::string text = bracketed();
            if (!text.empty() && text[0] == '@') {
                region = ThisRow;
                text.erase(0, 1);
                if (!text.empty() && text.front() == '[' && text.back() == ']') {
                    text = text.substr(1, text.size() - 2);
                }
            }
            if (!text.empty()) {
                item(text);
            }
        }
        const CellRange& r = table->range;
        Coord a, b;
        a.col = firstCol < 0 ? r.firstCol : r.firstCol + static_cast<std::uint32_t>(firstCol);
        b.col = firstCol < 0 ? r.lastCol : r.firstCol + static_cast<std::uint32_t>(lastCol);
        a.colAbs = b.colAbs = true;
        // Data rows lie between the header and totals rows. A table on rows 0..10 with one of each
        // has data rows 1..9.
        const std::uint32_t dataFirst = r.firstRow + table->headerRows;
        const std::uint32_t dataLast = r.lastRow - table->totalsRows;
        switch (region) {
        case Data:
            a.row = dataFirst;
            b.row = dataLast;
            break;
        case All:
            a.row = r.firstRow;
            b.row = r.lastRow;
            break;
        case Headers:
            // A table without a header row or totals row has no such row to name, so the reference
            // becomes #REF!.
            if (table->headerRows == 0) {
                return error(ErrorCode::Ref);
            }
            a.row = b.row = r.firstRow;
            break;
        case Totals:
            if (table->totalsRows == 0) {
                return error(ErrorCode::Ref);
            }
            a.row = b.row = r.lastRow;
            break;
        case ThisRow:
            a.row = b.row = hostRow_;
            // "This row" needs the host cell inside the table's data rows on the table's sheet,
            // and otherwise gives #VALUE!.
            if (hostSheet_ != table->sheet || hostRow_ < dataFirst || hostRow_ > dataLast) {
                return error(ErrorCode::Value);
            }
            break;
        }
        // Only the host-row form is relative. rel turns hostRow_ into offset 0, so copies of
        // "[@Amount]" down the table share one program.
        a.rowAbs = b.rowAbs = region != ThisRow;
        return areaNode(a, b, static_cast<std::int32_t>(table->sheet),
                        static_cast<std::int32_t>(table->sheet), false, false);
    }

    // s_ is a view, so the formula text must outlive the Reader. parseFormula keeps both within
    // one call.
    std::string_view s_;
    const Model& model_;
    std::uint32_t hostSheet_, hostRow_, hostCol_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    Program prog_;
};

} // namespace

// Every refusal inside the Reader ends here as problem text, leaving program as
// default-constructed.
ParseResult parseFormula(std::string_view text, const Model& model, std::uint32_t hostSheet,
                         std::uint32_t hostRow, std::uint32_t hostCol)
{
    ParseResult result;
    try {
        Reader reader(text, model, hostSheet, hostRow, hostCol);
        result.program = reader.run();
    } catch (const Failure& f) {
        result.problem = f.why;
    }
    return result;
}

// The key is a byte image of every node field, then the kids, the text constants and the root.
// Programs with equal keys are taken as equal by Model::intern. Because relative references are
// stored as offsets, the same formula copied to other cells yields the same key.
std::string Program::key() const
{
    std::string out;
    out.reserve(nodes.size() * 40);
    auto put = [&out](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
    for (const Node& n : nodes) {
        put(&n.kind, 1);
        put(&n.op, 1);
        put(&n.argc, 2);
        put(&n.firstKid, 4);
        put(&n.index, 4);
        put(&n.number, 8);
        const RefSpec& r = n.ref;
        put(&r.sheet, 4);
        put(&r.lastSheet, 4);
        put(&r.r1, 4);
        put(&r.c1, 4);
        put(&r.r2, 4);
        put(&r.c2, 4);
        // The seven reference flags are packed into one byte, one bit each, from r1Abs in bit 0 to
        // bad in bit 6.
        const char flags[] = {static_cast<char>(r.r1Abs | r.c1Abs << 1 | r.r2Abs << 2 |
                                                r.c2Abs << 3 | r.wholeRows << 4 | r.wholeCols << 5 |
                                                r.bad << 6)};
        put(flags, 1);
    }
    // A '|' separates the node and kid bytes from the constants, and one more comes before each
    // constant.
    out += '|';
    for (const auto k : kids) {
        put(&k, 4);
    }
    for (const auto& c : consts) {
        out += '|';
        out += c;
    }
    // Array constants are rare; a program holding one is not shared.
    if (!arrays.empty()) {
        out += "|arrays@";
        // The address of the first matrix is put into the key, so this program's key differs from
        // that of any other program holding its own matrix.
        out += std::to_string(reinterpret_cast<std::uintptr_t>(arrays[0].get()));
    }
    put(&root, 4);
    return out;
}

} // namespace sheets::calc
