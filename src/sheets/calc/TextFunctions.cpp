// Text functions. Positions and lengths count characters, not bytes (the application counts
// UTF-16 code units, which differ only beyond the Basic Multilingual Plane).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "sheets/NumberFormat.h"
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// Byte offsets of each character of a UTF-8 text, and its end.
std::vector<std::size_t> charStarts(const std::string& s)
{
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character. The trailing
    // s.size() lets starts[i + 1] − starts[i] give each character's byte length. Example: "aé"
    // (bytes 61 C3 A9) gives {0, 1, 3}.
    std::vector<std::size_t> out;
    // At most one start per byte, plus the end entry.
    out.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            out.push_back(i);
        }
    }
    out.push_back(s.size());
    return out;
}

std::size_t charCount(const std::string& s)
{
    // The end entry is not a character, hence the − 1.
    return charStarts(s).size() - 1;
}

// Characters [from, from + count) of s.
std::string substring(const std::string& s, std::size_t from, std::size_t count)
{
    const auto starts = charStarts(s);
    const std::size_t n = starts.size() - 1;
    // A start at or past the last character gives an empty text.
    if (from >= n) {
        return {};
    }
    // Taking min(count, n) before the addition keeps from + count from overflowing when callers
    // pass a very large count.
    const std::size_t to = std::min(n, from + std::min(count, n));
    return s.substr(starts[from], starts[to] - starts[from]);
}

// With `ranges` false (CONCATENATE), a reference or array argument shrinks to the one value
// ev.scalar gives. With `ranges` true (CONCAT), every cell or element joins the text. The first
// value that will not convert to text ends the call with its error.
Value concat(Evaluator& ev, Args a, bool ranges)
{
    std::string out;
    Value error;
    for (const Value& arg : a) {
        if (!ranges && (arg.isRef() || arg.isArray())) {
            const Value v = ev.scalar(arg);
            std::string t;
            if (!argText(v, t, error)) {
                return error;
            }
            out += t;
            continue;
        }
        if (arg.isRef()) {
            // every cell of the range, empty ones too, row by row
            Grid g;
            ErrorCode e = ErrorCode::Value;
            // A reference that cannot be read as a grid returns the error code ev.grid reports.
            if (!ev.grid(arg, g, e)) {
                return fail(e);
            }
            for (std::uint32_t r = 0; r < g.rows; ++r) {
                for (std::uint32_t c = 0; c < g.cols; ++c) {
                    std::string t;
                    if (!argText(g.at(r, c), t, error)) {
                        return error;
                    }
                    out += t;
                }
            }
        } else {
            bool ok = true;
            // Arrays and single values go through ev.each, which calls back for each element. `ok`
            // records the first failing conversion because the callback cannot return it directly.
            ev.each(arg, [&](const Value& v, bool) {
                std::string t;
                if (ok && !argText(v, t, error)) {
                    ok = false;
                }
                out += t;
            });
            if (!ok) {
                return error;
            }
        }
        // Checking after each argument stops a long list of ranges soon after the text passes the
        // cap. The cap counts bytes, not characters.
        if (out.size() > 32767) {
            return fail(ErrorCode::Value);
        }
    }
    if (out.size() > 32767) {
        return fail(ErrorCode::Value);
    }
    return Value::text(out);
}
Value concatenate(Evaluator& ev, Args a)
{
    return concat(ev, a, false);
}
Value concatF(Evaluator& ev, Args a)
{
    return concat(ev, a, true);
}

// The first argument gives the delimiter and the second gives the ignore-empty flag; every later
// argument gives items. The delimiter goes only between kept items, so with "-" the items "a", ""
// and "b" join to "a-b" when empties are ignored and to "a--b" when they are not.
Value textjoin(Evaluator& ev, Args a)
{
    std::string delim;
    bool skipEmpty = true;
    Value err;
    // Only the one value ev.scalar picks from a range or array serves as the delimiter.
    const Value d = a[0].isRef() || a[0].isArray() ? ev.scalar(a[0]) : a[0];
    if (!argText(d, delim, err)) {
        return err;
    }
    if (!argBool(a[1].isRef() ? ev.scalar(a[1]) : a[1], skipEmpty, err)) {
        return err;
    }
    std::string out;
    bool first = true;
    for (std::size_t i = 2; i < a.size(); ++i) {
        std::vector<Value> items;
        // Reference cells are taken row by row, empty cells included, so the flag decides whether
        // empty cells add delimiters.
        if (a[i].isRef()) {
            Grid g;
            ErrorCode e = ErrorCode::Value;
            if (!ev.grid(a[i], g, e)) {
                return fail(e);
            }
            for (std::uint32_t r = 0; r < g.rows; ++r) {
                for (std::uint32_t c = 0; c < g.cols; ++c) {
                    items.push_back(g.at(r, c));
                }
            }
        } else if (a[i].isArray()) {
            items = a[i].matrix().cells;
        } else {
            items.push_back(a[i]);
        }
        for (const Value& v : items) {
            std::string t;
            if (!argText(v, t, err)) {
                return err;
            }
            if (skipEmpty && t.empty()) {
                continue;
            }
            if (!first) {
                out += delim;
            }
            first = false;
            out += t;
            // The cap is checked after every piece, so one huge range stops as soon as it passes
            // 32767 bytes.
            if (out.size() > 32767) {
                return fail(ErrorCode::Value);
            }
        }
    }
    return Value::text(out);
}

Value len(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    return Value::number(static_cast<double>(charCount(s)));
}

// The count defaults to 1 and is floored, then clamped to the character count before the cast,
// which keeps huge counts in range. Example: RIGHT of "hello" with 2 gives count 5 and k 2, so
// substring(s, 3, 2) = "lo". LEFT of "abc" with 2.9 gives "ab".
Value leftRight(Evaluator& ev, Args a, bool left)
{
    std::string s;
    double n = 1;
    Value err;
    if (!argText(a[0], s, err) || !optNumber(ev, a, 1, 1, n, err)) {
        return err;
    }
    if (n < 0) {
        return fail(ErrorCode::Value);
    }
    const std::size_t count = charCount(s);
    const auto k =
        static_cast<std::size_t>(std::min<double>(std::floor(n), static_cast<double>(count)));
    return Value::text(left ? substring(s, 0, k) : substring(s, count - k, k));
}
Value left(Evaluator& ev, Args a)
{
    return leftRight(ev, a, true);
}
Value right(Evaluator& ev, Args a)
{
    return leftRight(ev, a, false);
}

// Start and length are floored, and a start below 1 or a negative length gives #VALUE!. Example:
// "abcdef" from 2 for 3 reads characters 1 to 3 (0-based) and gives "bcd".
Value mid(Evaluator& ev, Args a)
{
    std::string s;
    double start = 0, n = 0;
    Value err;
    if (!argText(a[0], s, err) || !argNumber(ev, a[1], start, err) ||
        !argNumber(ev, a[2], n, err)) {
        return err;
    }
    start = std::floor(start);
    n = std::floor(n);
    if (start < 1 || n < 0) {
        return fail(ErrorCode::Value);
    }
    // A start past 1e9 cannot reach any text, and the length is capped at 1e9 before its cast.
    // substring then clamps both to the text.
    if (start > 1e9) {
        return Value::text("");
    }
    return Value::text(substring(s, static_cast<std::size_t>(start) - 1,
                                 static_cast<std::size_t>(std::min(n, 1e9))));
}

Value upper(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    return Value::text(upperText(s));
}

Value lower(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    return Value::text(lowerText(s));
}

// A character counts as a letter when its upper and lower forms differ. A letter right after a
// letter is lowered; any other letter is raised. Example: "hello-world 2x" gives "Hello-World 2X".
Value proper(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    std::string out;
    bool prevLetter = false;
    const auto starts = charStarts(s);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::string ch = s.substr(starts[i], starts[i + 1] - starts[i]);
        const std::string up = upperText(ch), low = lowerText(ch);
        const bool letter = up != low;
        out += letter ? (prevLetter ? low : up) : ch;
        prevLetter = letter;
    }
    return Value::text(out);
}

// Only the ASCII space is trimmed. A pending space is written just before the next non-space
// character, and never at the start, so leading and trailing runs vanish and inner runs shrink to
// one: "  a   b  " gives "a b".
Value trim(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    std::string out;
    bool space = false;
    for (const char c : s) {
        if (c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return Value::text(out);
}

// Only bytes below 32 are dropped, so the bytes of multi-byte characters (all 128 or more) stay.
Value clean(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    std::string out;
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 32) {
            out += c;
        }
    }
    return Value::text(out);
}

// The count is floored, and the product with the byte length is checked against 32767 in double
// before the loop. Example: "ab" repeated 3.7 times gives "ababab".
Value rept(Evaluator& ev, Args a)
{
    std::string s;
    double n = 0;
    Value err;
    if (!argText(a[0], s, err) || !argNumber(ev, a[1], n, err)) {
        return err;
    }
    n = std::floor(n);
    if (n < 0 || static_cast<double>(s.size()) * n > 32767) {
        return fail(ErrorCode::Value);
    }
    std::string out;
    for (int i = 0; i < static_cast<int>(n); ++i) {
        out += s;
    }
    return Value::text(out);
}

// The texts are compared byte for byte, so case counts.
Value exact(Evaluator&, Args a)
{
    std::string x, y;
    Value err;
    if (!argText(a[0], x, err) || !argText(a[1], y, err)) {
        return err;
    }
    return Value::boolean(x == y);
}

// FIND (with case) and SEARCH (without, with wildcards): 1-based character position.
Value findSearch(Evaluator& ev, Args a, bool search)
{
    std::string needle, hay;
    double start = 1;
    Value err;
    if (!argText(a[0], needle, err) || !argText(a[1], hay, err) ||
        !optNumber(ev, a, 2, 1, start, err)) {
        return err;
    }
    const auto starts = charStarts(hay);
    const std::size_t n = starts.size() - 1;
    // A start of n + 1 is allowed so that an empty needle can be found just past the end;
    // starts[n] exists for it.
    start = std::floor(start);
    if (start < 1 || start > static_cast<double>(n + 1)) {
        return fail(ErrorCode::Value);
    }
    const auto from = static_cast<std::size_t>(start) - 1;
    if (!search) {
        // FIND searches bytes from the start character's byte offset, and lower_bound turns the
        // byte hit back into a character index. Example: "é" in "aéé" from 3 gives starts {0, 1,
        // 3, 5}, a search from byte 3, a hit at 3, index 2 and the result 3.
        const std::size_t pos = hay.find(needle, starts[from]);
        if (pos == std::string::npos) {
            return fail(ErrorCode::Value);
        }
        const auto it = std::lower_bound(starts.begin(), starts.end(), pos);
        return Value::number(static_cast<double>(it - starts.begin()) + 1);
    }
    // An empty needle is found at once, at the start position itself.
    if (needle.empty()) {
        return Value::number(start);
    }
    if (!hasWildcards(needle)) {
        const std::string h = lowerText(hay), nd = lowerText(needle);
        // lowering keeps character boundaries for the letters it folds
        const auto lstarts = charStarts(h);
        // The lowered text's boundaries are recomputed, and `from` is clamped to its last entry so
        // the index stays valid.
        const std::size_t pos = h.find(nd, lstarts[std::min(from, lstarts.size() - 1)]);
        if (pos == std::string::npos) {
            return fail(ErrorCode::Value);
        }
        const auto it = std::lower_bound(lstarts.begin(), lstarts.end(), pos);
        return Value::number(static_cast<double>(it - lstarts.begin()) + 1);
    }
    // A pattern: the first position from which some prefix of the rest matches.
    for (std::size_t i = from; i < n; ++i) {
        for (std::size_t j = n + 1; j-- > i;) { // down to the empty text ("~" matches it)
            if (wildcardMatch(needle, hay.substr(starts[i], starts[j] - starts[i]))) {
                return Value::number(static_cast<double>(i) + 1);
            }
        }
    }
    return fail(ErrorCode::Value);
}
Value find(Evaluator& ev, Args a)
{
    return findSearch(ev, a, false);
}
Value search(Evaluator& ev, Args a)
{
    return findSearch(ev, a, true);
}

// Occurrences are found left to right without overlap. Without a fourth argument every one is
// replaced; with one, only occurrence number int(which) is replaced. Examples: "aa" → "b" in "aaa"
// gives "ba", and the second "-" → "+" in "a-b-c" gives "a-b+c". An empty search text returns the
// text unchanged.
Value substitute(Evaluator& ev, Args a)
{
    std::string s, from, to;
    Value err;
    if (!argText(a[0], s, err) || !argText(a[1], from, err) || !argText(a[2], to, err)) {
        return err;
    }
    double which = 0;
    if (a.size() > 3 && !argNumber(ev, a[3], which, err)) {
        return err;
    }
    if (a.size() > 3 && which < 1) {
        return fail(ErrorCode::Value);
    }
    if (from.empty()) {
        return Value::text(s);
    }
    std::string out;
    std::size_t pos = 0;
    int k = 0;
    for (;;) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) {
            break;
        }
        ++k;
        out.append(s, pos, hit - pos);
        if (a.size() <= 3 || k == static_cast<int>(which)) {
            out += to;
        } else {
            out += from;
        }
        pos = hit + from.size();
        // The cap is checked after each occurrence, so growing replacements stop early.
        if (out.size() > 32767) {
            return fail(ErrorCode::Value);
        }
    }
    out.append(s, pos, std::string::npos);
    return Value::text(out);
}

// Start and count are floored, and both are clamped to the character count, so a start past the
// end appends. Example: "abcdef" from 2 for 3 with "X" keeps "a", skips "bcd" and gives "aXef";
// "ab" from 5 with "X" gives "abX".
Value replace(Evaluator& ev, Args a)
{
    std::string s, with;
    double start = 0, n = 0;
    Value err;
    if (!argText(a[0], s, err) || !argNumber(ev, a[1], start, err) ||
        !argNumber(ev, a[2], n, err) || !argText(a[3], with, err)) {
        return err;
    }
    start = std::floor(start);
    n = std::floor(n);
    if (start < 1 || n < 0) {
        return fail(ErrorCode::Value);
    }
    const std::size_t count = charCount(s);
    const auto from =
        static_cast<std::size_t>(std::min<double>(start - 1, static_cast<double>(count)));
    const auto k = static_cast<std::size_t>(std::min<double>(n, static_cast<double>(count)));
    return Value::text(substring(s, 0, from) + with + substring(s, from + k, count));
}

// General as TEXT writes it: at most 11 characters besides the sign, in decimals or in
// scientific form, whichever shows more significant digits (decimals on a tie).
std::string generalText(double x)
{
    // Example: 1234.5678 has 4 integer digits, so it is printed with 6 decimals as "1234.567800"
    // and trimmed to "1234.5678" (8 significant digits). The scientific form "1.23457E+03" has 6,
    // so the decimals win.
    const double ax = std::fabs(x);
    if (ax == 0) {
        return "0";
    }
    // Only the mantissa is trimmed, and only when it has a point, so "1.50000E+03" becomes
    // "1.5E+03" while "100" keeps its zeros.
    auto trimZeros = [](std::string s) {
        const std::size_t e = s.find('E');
        std::string mant = e == std::string::npos ? s : s.substr(0, e);
        const std::string tail = e == std::string::npos ? "" : s.substr(e);
        if (mant.find('.') != std::string::npos) {
            while (!mant.empty() && mant.back() == '0') {
                mant.pop_back();
            }
            if (!mant.empty() && mant.back() == '.') {
                mant.pop_back();
            }
        }
        return mant + tail;
    };
    auto significant = [](const std::string& s) {
        const std::string mant = s.substr(0, s.find('E'));
        int n = 0;
        bool started = false;
        for (const char c : mant) {
            if (c >= '1' && c <= '9') {
                started = true;
            }
            if (started && c >= '0' && c <= '9') {
                ++n;
            }
        }
        return n;
    };
    char buf[64];
    std::string dec;
    // A magnitude below 1 still shows one "0" before the point.
    const int intDigits = ax < 1 ? 1 : static_cast<int>(std::floor(std::log10(ax))) + 1;
    if (intDigits <= 11) {
        // One of the 11 characters goes to the point, and the decimals fill the rest.
        const int decimals = std::max(0, 11 - intDigits - 1);
        std::snprintf(buf, sizeof buf, "%.*f", decimals, ax);
        dec = trimZeros(buf);
        // Too long, for example when rounding carried into an extra digit, so only the scientific
        // form remains.
        if (dec.size() > 11) {
            dec.clear();
        }
    }
    // Six significant digits in the mantissa plus the exponent fit the 11-character budget.
    std::snprintf(buf, sizeof buf, "%.5E", ax);
    std::string sci = buf;
    // two-digit exponents as the application writes them: E+11, E-09
    const std::size_t e = sci.find('E');
    // The exponent is read after the "E" and its sign, then its leading zeros are stripped down to
    // two digits.
    std::string exp = sci.substr(e + 2);
    while (exp.size() > 2 && exp[0] == '0') {
        exp.erase(0, 1);
    }
    sci = trimZeros(sci.substr(0, e)) + "E" + sci[e + 1] + exp;
    // A value too small for 11 characters prints all zeros and trims to "0", so it falls back to
    // scientific. Example: 1e-12 gives "1E-12".
    const bool useDec = !dec.empty() && dec != "0" && significant(dec) >= significant(sci);
    return (x < 0 ? "-" : "") + (useDec ? dec : sci);
}

// Whether a date format also holds digit placeholders the application refuses there ("mm###").
bool mixesDateAndDigits(std::string_view code)
{
    // Scans the code outside double quotes, skipping the character after each backslash. Any "#"
    // or "?" left means digits mixed into a date format: "mm###" is refused, while "mm\"#\"" is
    // not.
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '\\') {
            ++i;
        } else if (!quoted && (c == '#' || c == '?')) {
            return true;
        }
    }
    return false;
}

Value textF(Evaluator& ev, Args a)
{
    std::string code;
    Value err;
    if (!argText(a[1], code, err)) {
        return err;
    }
    // The code is compiled before any test, and the "General" check ignores case, so "general"
    // also takes the generalText path.
    const auto format = NumberFormat::compile(code);
    std::string out;
    const bool general = textEqualNoCase(code, "General");
    if (format->isDate() && mixesDateAndDigits(code)) {
        return fail(ErrorCode::Value);
    }
    // A date format shows only the serials of the calendar's days.
    auto render = [&](double n) -> Value {
        if (general) {
            return Value::text(generalText(n));
        }
        // Date formats refuse serials below 0 or at 2958466 and above with #VALUE!.
        if (format->isDate() && (n < 0 || n >= 2958466)) {
            return fail(ErrorCode::Value);
        }
        format->formatNumber(n, ev.dates(), out);
        return Value::text(out);
    };
    double x = 0;
    ErrorCode e = ErrorCode::Value;
    // A text that reads as a number (dates included, by the evaluator's date settings) is
    // formatted as that number, so "12" formats like 12. Other texts go through the format's text
    // section.
    if (a[0].isText()) {
        if (const auto n = textToNumber(a[0].str(), ev.dates())) {
            return render(*n);
        } else {
            format->formatText(a[0].str(), out);
        }
        return Value::text(out);
    }
    // An error argument is returned as it stands, before any coercion.
    if (a[0].isError()) {
        return a[0];
    }
    if (!ev.number(a[0], x, e)) {
        return fail(e);
    }
    return render(x);
}

// Numbers pass through and empty gives 0, but a Boolean is refused rather than read as 0 or 1. A
// text must read as a number or a date through textToNumber.
Value value(Evaluator& ev, Args a)
{
    if (a[0].isNumber()) {
        return a[0];
    }
    if (a[0].isEmpty()) {
        return Value::number(0);
    }
    if (a[0].isBoolean()) {
        return fail(ErrorCode::Value);
    }
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    if (const auto n = textToNumber(s, ev.dates())) {
        return Value::number(*n);
    }
    return fail(ErrorCode::Value);
}

// The decimal count is truncated and may be negative. roundDecimal then rounds left of the point,
// and no decimals are shown. Example: 1234.567 with 1 decimal rounds to 1234.6 under the code
// "#,##0.0". DOLLAR's code gets a second section that puts negatives in parentheses.
Value fixedDollar(Evaluator& ev, Args a, bool dollar)
{
    double x = 0, d = 2;
    bool noCommas = false;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !optNumber(ev, a, 1, 2, d, err)) {
        return err;
    }
    if (!dollar && !optBool(a, 2, false, noCommas, err)) {
        return err;
    }
    d = std::trunc(d);
    if (d > 127) {
        return fail(ErrorCode::Value);
    }
    const int digits = static_cast<int>(d);
    const double r = roundDecimal(x, digits);
    std::string code = noCommas ? "0" : "#,##0";
    if (digits > 0) {
        code += "." + std::string(static_cast<std::size_t>(digits), '0');
    }
    if (dollar) {
        code = "$" + code + "_);($" + code + ")";
    }
    std::string out;
    NumberFormat::compile(code)->formatNumber(r, ev.dates(), out);
    // FIXED's code has one section, so a minus is added when the formatted text does not already
    // begin with one.
    if (!dollar && r < 0 && (out.empty() || out[0] != '-')) {
        out = "-" + out;
    }
    return Value::text(out);
}
Value fixed(Evaluator& ev, Args a)
{
    return fixedDollar(ev, a, false);
}
Value dollar(Evaluator& ev, Args a)
{
    return fixedDollar(ev, a, true);
}

// The number is truncated to 1–255. Codes 0x80–0x9F are looked up in the table, and every other
// code is used as its own code point, then written as UTF-8 in one to three bytes.
Value charF(Evaluator& ev, Args a)
{
    double n = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err)) {
        return err;
    }
    n = std::trunc(n);
    if (n < 1 || n > 255) {
        return fail(ErrorCode::Value);
    }
    // The Windows-1252 character of that number, as the application on the platform it comes
    // from gives it.
    static const char32_t high[] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                    0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    auto code = static_cast<char32_t>(n);
    if (code >= 0x80 && code < 0xA0) {
        code = high[code - 0x80];
    }
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return Value::text(out);
}

// The lead byte sets the length: 0xF0 and above gives four, 0xE0 and above three, anything else
// two. The mask 0x7F >> len keeps its payload bits (len 2 gives 0x1F). Example: "é" (C3 A9) gives
// (0x03 << 6) | 0x29 = 0xE9. A cut-off sequence stops at the string's end.
char32_t firstCodePoint(const std::string& s)
{
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) {
        return b;
    }
    const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t cp = b & (0x7F >> len);
    for (int k = 1; k < len && static_cast<std::size_t>(k) < s.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[static_cast<std::size_t>(k)]) & 0x3F);
    }
    return cp;
}

Value code(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    if (s.empty()) {
        return fail(ErrorCode::Value);
    }
    // Code points found in the table are mapped back to 0x80 plus their index. Others up to 0xFF
    // keep their value, and anything larger becomes "?" (63).
    char32_t cp = firstCodePoint(s);
    if (cp >= 0x80) {
        static const char32_t high[] = {
            0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
            0x2039, 0x152,  0x8D,   0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
        bool found = false;
        for (int i = 0; i < 32; ++i) {
            if (high[i] == cp) {
                cp = static_cast<char32_t>(0x80 + i);
                found = true;
            }
        }
        if (!found && cp > 0xFF) {
            cp = '?';
        }
    }
    return Value::number(cp);
}

// Truncated values from 1 to 0x10FFFF, surrogates excluded, are written as UTF-8 in one to four
// bytes.
Value unichar(Evaluator& ev, Args a)
{
    double n = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err)) {
        return err;
    }
    n = std::trunc(n);
    if (n < 1 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
        return fail(ErrorCode::Value);
    }
    const auto cp = static_cast<char32_t>(n);
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return Value::text(out);
}

Value unicode(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    if (s.empty()) {
        return fail(ErrorCode::Value);
    }
    // The first code point is given as is, without the table CODE uses.
    return Value::number(firstCodePoint(s));
}

Value t(Evaluator& ev, Args a)
{
    // Only a text passes through. Numbers, Booleans and empty values give "", while errors are
    // returned as they are.
    const Value v = ev.scalar(a[0]);
    if (v.isError()) {
        return v;
    }
    return v.isText() ? v : Value::text("");
}

// --- TEXTBEFORE, TEXTAFTER, TEXTSPLIT

// The delimiters of an argument: one text, or every element of a range or array.
bool delimitersOf(Evaluator& ev, const Value& v, std::vector<std::string>& out, Value& err)
{
    bool ok = true;
    // Each element of a range or array becomes one delimiter, converted to text, and the first
    // failed conversion stops the walk.
    ev.each(v, [&](const Value& d, bool) {
        if (!ok) {
            return;
        }
        std::string s;
        if (!argText(d, s, err)) {
            ok = false;
            return;
        }
        out.push_back(std::move(s));
    });
    return ok;
}

// Byte offset and byte length of one delimiter occurrence in the text.
struct Cut {
    std::size_t at, length;
};
// Where the delimiters occur in the text, left to right without overlap; at each place the
// longest delimiter that matches wins.
std::vector<Cut> cutsOf(const std::string& text, const std::vector<std::string>& delims,
                        bool noCase)
{
    // Offsets found in the lowered text are applied to the original, which holds only while
    // lowering keeps every byte length; otherwise the call throws Unsupported. At each byte the
    // longest matching non-empty delimiter wins and is skipped whole. With "-" and "--", "a--b"
    // gives the single cut {1, 2}.
    std::string hay = text;
    std::vector<std::string> needles = delims;
    if (noCase) {
        hay = lowerText(text);
        for (std::string& d : needles) {
            d = lowerText(d);
        }
        bool same = hay.size() == text.size();
        for (std::size_t i = 0; i < needles.size(); ++i) {
            same = same && needles[i].size() == delims[i].size();
        }
        if (!same) {
            throw Unsupported{"a case-blind split of letters whose cases differ in length"};
        }
    }
    std::vector<Cut> cuts;
    std::size_t i = 0;
    while (i < hay.size()) {
        std::size_t best = 0;
        bool found = false;
        for (const std::string& d : needles) {
            if (!d.empty() && hay.compare(i, d.size(), d) == 0 && d.size() > best) {
                best = d.size();
                found = true;
            }
        }
        if (found) {
            cuts.push_back({i, best});
            i += best;
        } else {
            ++i;
        }
    }
    return cuts;
}

// The instance is floored. It is refused when it is 0, when its size exceeds the text's byte
// length (or 1 for an empty text), when there are no delimiters, or when mode or end is not 0 or
// 1. Positive instances count cuts from the left and negative ones from the right. Example: after
// the last "-" of "a-b-c" is "c"; before the second is "a-b".
Value textBeforeAfter(Evaluator& ev, Args a, bool before)
{
    std::string text;
    Value err;
    if (!argText(ev.scalar(a[0]), text, err)) {
        return err;
    }
    std::vector<std::string> delims;
    if (!delimitersOf(ev, a[1], delims, err)) {
        return err;
    }
    double instance = 1, mode = 0, end = 0;
    if (!optNumber(ev, a, 2, 1, instance, err) || !optNumber(ev, a, 3, 0, mode, err) ||
        !optNumber(ev, a, 4, 0, end, err)) {
        return err;
    }
    instance = std::floor(instance);
    const double length = static_cast<double>(text.size());
    if (instance == 0 || std::fabs(instance) > std::max(length, 1.0) || delims.empty() ||
        (mode != 0 && mode != 1) || (end != 0 && end != 1)) {
        return fail(ErrorCode::Value);
    }
    // An instance given where no delimiter fits in the text at all is #VALUE!, not "not found".
    std::size_t shortest = delims[0].size();
    for (const std::string& d : delims) {
        shortest = std::min(shortest, d.size());
    }
    // This applies only when an instance was actually given, even the default 1.
    if (a.size() > 2 && !a[2].isEmpty() && shortest > text.size()) {
        return fail(ErrorCode::Value);
    }
    const bool anyEmpty =
        std::any_of(delims.begin(), delims.end(), [](const std::string& d) { return d.empty(); });
    std::vector<Cut> cuts;
    if (anyEmpty) {
        // An empty delimiter matches at once: at the start from the left, the end from the right.
        cuts.push_back(instance > 0 ? Cut{0, 0} : Cut{text.size(), 0});
    } else {
        cuts = cutsOf(text, delims, mode == 1);
    }
    const std::size_t n = static_cast<std::size_t>(std::fabs(instance));
    std::optional<Cut> pick;
    if (instance > 0) {
        // With end set, the text's end counts as one more delimiter, so asking for one past the
        // last real delimiter picks the end.
        if (end != 0 && !anyEmpty) {
            cuts.push_back({text.size(), 0});
        }
        if (n <= cuts.size()) {
            pick = cuts[n - 1];
        }
    } else {
        // Counting from the right, the start of the text is the extra delimiter.
        if (end != 0 && !anyEmpty) {
            cuts.insert(cuts.begin(), Cut{0, 0});
        }
        if (n <= cuts.size()) {
            pick = cuts[cuts.size() - n];
        }
    }
    // More instances than cuts leaves `pick` empty. The sixth argument, reduced to one value, then
    // stands in, with an empty one giving "", and without it the result is #N/A.
    if (!pick) {
        if (a.size() > 5) {
            Value v = a[5].isRef() || a[5].isArray() ? ev.scalar(a[5]) : a[5];
            return v.isEmpty() ? Value::text("") : v;
        }
        return fail(ErrorCode::NA);
    }
    return Value::text(before ? text.substr(0, pick->at) : text.substr(pick->at + pick->length));
}
Value textBefore(Evaluator& ev, Args a)
{
    return textBeforeAfter(ev, a, true);
}
Value textAfter(Evaluator& ev, Args a)
{
    return textBeforeAfter(ev, a, false);
}

// Only one text is split. It is cut into rows by the row delimiters, and each row into columns by
// the column delimiters. Short rows are padded with the sixth argument or #N/A. Example: "a,b;c"
// split by "," and ";" gives a 2×2 array whose second row is "c" and #N/A.
Value textSplit(Evaluator& ev, Args a)
{
    const Value& src = a[0];
    if (src.isArray() || (src.isRef() && !(src.areas().size() == 1 && src.areas()[0].single()))) {
        throw Unsupported{"TEXTSPLIT of several texts"};
    }
    std::string text;
    Value err;
    if (!argText(ev.scalar(src), text, err)) {
        return err;
    }
    std::vector<std::string> colDelims, rowDelims;
    if (!a[1].isEmpty() && !delimitersOf(ev, a[1], colDelims, err)) {
        return err;
    }
    if (a.size() > 2 && !a[2].isEmpty() && !delimitersOf(ev, a[2], rowDelims, err)) {
        return err;
    }
    bool ignoreEmpty = false;
    double mode = 0;
    if (a.size() > 3 && !a[3].isEmpty() && !argBool(ev.scalar(a[3]), ignoreEmpty, err)) {
        return err;
    }
    if (a.size() > 4 && !a[4].isEmpty() && !argNumber(ev, ev.scalar(a[4]), mode, err)) {
        return err;
    }
    auto allEmpty = [](const std::vector<std::string>& d) {
        return std::all_of(d.begin(), d.end(), [](const std::string& x) { return x.empty(); });
    };
    // Absent delimiter lists count as all empty too, so at least one non-empty delimiter must be
    // given.
    if (allEmpty(colDelims) && allEmpty(rowDelims)) {
        return fail(ErrorCode::Value);
    }
    // There is always one part more than there are cuts, so "a,,b" gives "a", "" and "b" before
    // ignoreEmpty drops the "".
    auto split = [&](const std::string& s, const std::vector<std::string>& d) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (const Cut& c : cutsOf(s, d, mode == 1)) {
            parts.push_back(s.substr(from, c.at - from));
            from = c.at + c.length;
        }
        parts.push_back(s.substr(from));
        if (ignoreEmpty) {
            parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
        }
        return parts;
    };
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line :
         rowDelims.empty() ? std::vector<std::string>{text} : split(text, rowDelims)) {
        rows.push_back(colDelims.empty() ? std::vector<std::string>{line} : split(line, colDelims));
    }
    std::size_t cols = 0;
    for (const auto& r : rows) {
        cols = std::max(cols, r.size());
    }
    // ignoreEmpty can remove every part, for example when the text holds only delimiters, and that
    // gives #CALC!.
    if (rows.empty() || cols == 0) {
        return fail(ErrorCode::Calc);
    }
    // The size is checked before the matrix is allocated, against the same bound as the
    // evaluator's arrays.
    if (rows.size() * cols > kMaxFunctionArray) {
        throw Unsupported{"an array is too large"};
    }
    Value pad = Value::error(ErrorCode::NA);
    if (a.size() > 5 && !a[5].isEmpty()) {
        pad = ev.scalar(a[5]);
    }
    auto m = std::make_shared<Matrix>(static_cast<std::uint32_t>(rows.size()),
                                      static_cast<std::uint32_t>(cols));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            m->at(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)) =
                c < rows[r].size() ? Value::text(rows[r][c]) : pad;
        }
    }
    return Value::array(m);
}

// --- VALUETOTEXT, ARRAYTOTEXT, NUMBERVALUE

// A value as text; strict quotes texts so that they read back as texts.
std::string valueAsText(const Value& v, bool strict)
{
    switch (v.type()) {
    case Type::Number:
        return numberText(v.num());
    case Type::Boolean:
        return v.truth() ? "TRUE" : "FALSE";
    case Type::Error:
        return std::string(errorName(v.err()));
    case Type::Text: {
        if (!strict) {
            return v.str();
        }
        std::string out = "\"";
        for (const char c : v.str()) {
            out += c;
            if (c == '"') {
                out += '"';
            }
        }
        return out + "\"";
    }
    default:
        return {};
    }
}

Value valueToText(Evaluator& ev, Args a)
{
    double format = 0;
    Value err;
    if (!optNumber(ev, a, 1, 0, format, err)) {
        return err;
    }
    // The format is truncated, so 1.9 counts as 1, and anything other than 0 or 1 gives #VALUE!.
    format = std::trunc(format);
    if (format != 0 && format != 1) {
        return fail(ErrorCode::Value);
    }
    return Value::text(valueAsText(a[0], format == 1));
}

Value arrayToText(Evaluator& ev, Args a)
{
    double format = 0;
    Value err;
    if (a.size() > 1 && !optNumber(ev, a, 1, 0, format, err)) {
        return err;
    }
    format = std::trunc(format);
    if (format != 0 && format != 1) {
        return fail(ErrorCode::Value);
    }
    Grid g;
    ErrorCode e = ErrorCode::Value;
    if (!ev.grid(a[0], g, e)) {
        return fail(e);
    }
    const bool strict = format == 1;
    // Every cell after the first gets a separator. Loose output uses ", " throughout, while strict
    // output uses "," between columns and ";" before each new row inside braces. Example: the
    // array {1,2;3,4} gives "{1,2;3,4}" or "1, 2, 3, 4".
    std::string out = strict ? "{" : "";
    for (std::uint32_t r = 0; r < g.rows; ++r) {
        for (std::uint32_t c = 0; c < g.cols; ++c) {
            if (r + c > 0) {
                out += !strict ? ", " : c == 0 ? ";" : ",";
            }
            out += valueAsText(g.at(r, c), strict);
            // The cap is checked after each cell, so a large grid stops as soon as the text passes
            // it.
            if (out.size() > 32767) {
                return fail(ErrorCode::Value);
            }
        }
    }
    return Value::text(strict ? out + "}" : out);
}

// Only the first character of each separator text counts. Whitespace is skipped anywhere, group
// separators are dropped before the decimal and refused after it, and once a "%" is met only more
// "%" may follow. Example: "2.500,27" with "," and "." gives "2500.27", that is 2500.27, and each
// "%" divides by 100 once more.
Value numberValue(Evaluator&, Args a)
{
    std::string s, dec = ".", group = ",";
    Value err;
    if (!argText(a[0], s, err) || (a.size() > 1 && !a[1].isEmpty() && !argText(a[1], dec, err)) ||
        (a.size() > 2 && !a[2].isEmpty() && !argText(a[2], group, err))) {
        return err;
    }
    if (dec.empty() || group.empty()) {
        return fail(ErrorCode::Value);
    }
    const char d = dec[0], g = group[0];
    std::string plain;
    int percents = 0;
    bool seenDecimal = false;
    for (const char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        if (percents > 0 && c != '%') {
            return fail(ErrorCode::Value);
        }
        // Only the first decimal separator becomes "."; a repeated one is copied as it stands and
        // left to the checks below.
        if (c == d && !seenDecimal) {
            seenDecimal = true;
            plain += '.';
        } else if (c == g && c != d) {
            if (seenDecimal) {
                return fail(ErrorCode::Value);
            }
        } else if (c == '%') {
            ++percents;
        } else {
            plain += c;
        }
    }
    // A text that is empty after whitespace and separators are stripped reads as 0.
    if (plain.empty()) {
        return Value::number(0);
    }
    // Only digits, ".", "e", "E", "+" and "-" may reach textToNumber, so currency signs or letters
    // give #VALUE!.
    if (plain.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return fail(ErrorCode::Value);
    }
    const auto n = textToNumber(plain);
    if (!n) {
        return fail(ErrorCode::Value);
    }
    return numberResult(*n / std::pow(100.0, percents));
}

// HYPERLINK shows its friendly name, or the link itself without one; the link is not followed.
Value hyperlink(Evaluator&, Args a)
{
    // A given friendly name is returned as is, even an error or a number.
    if (a.size() > 1 && !a[1].isEmpty()) {
        return a[1];
    }
    if (a[0].isError()) {
        return a[0];
    }
    std::string link;
    Value err;
    if (!argText(a[0], link, err)) {
        return err;
    }
    return Value::text(link);
}

} // namespace

void addTextFunctions(std::vector<FunctionDef>& out)
{
    // The same handler can back several names, and the B forms reuse the character-counting ones.
    const FunctionDef defs[] = {
        {"CONCATENATE", concatenate, 1, 255, "v"},
        {"CONCAT", concatF, 1, 255, "r", kPrefixed},
        {"TEXTJOIN", textjoin, 3, 255, "r", kPrefixed},
        {"LEN", len, 1, 1, "v"},
        {"LEFT", left, 1, 2, "v"},
        {"RIGHT", right, 1, 2, "v"},
        {"MID", mid, 3, 3, "v"},
        {"UPPER", upper, 1, 1, "v"},
        {"LOWER", lower, 1, 1, "v"},
        {"PROPER", proper, 1, 1, "v"},
        {"TRIM", trim, 1, 1, "v"},
        {"CLEAN", clean, 1, 1, "v"},
        {"REPT", rept, 2, 2, "v"},
        {"EXACT", exact, 2, 2, "v"},
        {"FIND", find, 2, 3, "v"},
        {"SEARCH", search, 2, 3, "v"},
        {"SUBSTITUTE", substitute, 3, 4, "v"},
        {"REPLACE", replace, 4, 4, "v"},
        {"TEXT", textF, 2, 2, "v"},
        {"VALUE", value, 1, 1, "v"},
        {"FIXED", fixed, 1, 3, "v"},
        {"DOLLAR", dollar, 1, 2, "v"},
        {"CHAR", charF, 1, 1, "v"},
        {"CODE", code, 1, 1, "v"},
        {"UNICHAR", unichar, 1, 1, "v", kPrefixed},
        {"UNICODE", unicode, 1, 1, "v", kPrefixed},
        {"T", t, 1, 1, "r"},
        {"TEXTBEFORE", textBefore, 2, 6, "vrv", kPrefixed},
        {"TEXTAFTER", textAfter, 2, 6, "vrv", kPrefixed},
        {"TEXTSPLIT", textSplit, 2, 6, "rrrvvv", kPrefixed},
        {"VALUETOTEXT", valueToText, 1, 2, "v", kPrefixed},
        {"ARRAYTOTEXT", arrayToText, 1, 2, "rv", kPrefixed},
        {"NUMBERVALUE", numberValue, 1, 3, "v", kPrefixed},
        // In the application's single-byte languages the byte-counting forms count characters.
        {"LENB", len, 1, 1, "v"},
        {"LEFTB", left, 1, 2, "v"},
        {"RIGHTB", right, 1, 2, "v"},
        {"MIDB", mid, 3, 3, "v"},
        {"FINDB", find, 2, 3, "v"},
        {"SEARCHB", search, 2, 3, "v"},
        {"REPLACEB", replace, 4, 4, "v"},
        {"HYPERLINK", hyperlink, 1, 2, "v"},
    };
    // The definitions are appended after whatever `out` already holds.
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
