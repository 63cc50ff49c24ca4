// Helpers shared by the function categories.
#include "sheets/calc/Support.h"

#include <charconv>
#include <cstdlib>

#include "sheets/numfmt/Decimal.h"

namespace sheets::calc {

// Each argument is walked with ev.each, which reports one value at a time together with whether it
// came from a reference. Once `ok` turns false, both this loop and later callbacks stop, so `out`
// keeps only the numbers gathered before the first failure. Example: with A1 = TRUE and A2 = 5,
// the arguments A1:A2 and "3" gather {5, 3} under Gather::Numbers and {1, 5, 3} under Gather::All.
bool gatherNumbers(Evaluator& ev, Args args, Gather how, std::vector<double>& out, Value& err)
{
    bool ok = true;
    for (const Value& a : args) {
        // A failed callback cannot end ev.each early, so the outer loop has to check `ok` itself
        // before starting the next argument.
        if (!ok) {
            break;
        }
        ev.each(a, [&](const Value& v, bool fromRef) {
            // ev.each can still deliver more values of the same argument after a failure;
            // returning here leaves `err` and `out` as they were at the first one.
            if (!ok) {
                return;
            }
            switch (v.type()) {
            case Type::Number:
                out.push_back(v.num());
                break;
            case Type::Boolean:
                // A Boolean typed directly always counts. One read from a reference counts only
                // under Gather::All.
                if (!fromRef || how == Gather::All) {
                    out.push_back(v.num());
                }
                break;
            case Type::Text:
                // Text from a reference is never converted: under Gather::All it counts as 0,
                // otherwise it is skipped.
                if (fromRef) {
                    if (how == Gather::All) {
                        out.push_back(0);
                    }
                } else if (a.isArray()) {
                    // texts inside array constants are skipped like those of ranges
                    if (how == Gather::All) {
                        out.push_back(0);
                    }
                } else {
                    // Text given directly must read as a number, so "3" counts as 3. Any other
                    // text fails the whole gathering with argNumber's error.
                    double n = 0;
                    if (!argNumber(ev, v, n, err)) {
                        ok = false;
                        return;
                    }
                    out.push_back(n);
                }
                break;
            case Type::Error:
                // The first error value met becomes the result, and any later ones are never
                // looked at.
                err = v;
                ok = false;
                break;
            case Type::Empty:
                // An empty value from a range or from inside an array constant is skipped, so
                // empty cells never pull an average down.
                if (!fromRef && !a.isArray()) {
                    out.push_back(0); // a left-out argument counts as 0
                }
                break;
            default:
                break;
            }
        });
    }
    return ok;
}

// Works on the decimal form d (d.digits × 10^d.exponent) rather than on binary fractions. Example:
// digits 2345 with exponent −3 (2.345) and digits = 2 gives shift −1, so drop = 1, p = 10, q = 234
// and r = 5; mode 0 rounds up to 235, which "235e-2" reads as 2.35.
double roundDecimal(double x, int digits, int mode)
{
    // Zero, infinities and NaN are returned unchanged, so a negative zero keeps its sign.
    if (!std::isfinite(x) || x == 0) {
        return x;
    }
    const numfmt::Decimal d = numfmt::Decimal::of(x);
    if (d.isZero()) {
        return 0;
    }
    const int shift = d.exponent + digits;
    // Nothing lies beyond the requested place, so x is already exact there.
    if (shift >= 0) {
        return x;
    }
    const int drop = -shift;
    std::uint64_t q = 0;
    bool up = false;
    // Every digit falls below the place, so q stays 0 and only mode 1 lifts it to one unit.
    // Nearest gives 0 here because the value is under a tenth of the place. Example: 0.004 at 2
    // decimals rounds away to 0.01.
    if (drop > d.count) {
        up = mode == 1;
    } else {
        std::uint64_t p = 1;
        for (int i = 0; i < drop; ++i) {
            p *= 10;
        }
        q = d.digits / p;
        const std::uint64_t r = d.digits % p;
        // Rounding is decided on the magnitude and the sign is applied at the end, so r ≥ p/2
        // means half away from zero. Mode −1, or any other mode, leaves `up` false and truncates.
        if (mode == 0) {
            up = r >= p / 2;
        } else if (mode == 1) {
            up = r > 0;
        }
    }
    if (up) {
        ++q;
    }
    // Parsing the decimal text "q e −digits" gives the double nearest to q × 10^−digits in a
    // single rounding.
    std::string s = std::to_string(q) + "e" + std::to_string(-digits);
    double v = std::strtod(s.c_str(), nullptr);
    return d.negative ? -v : v;
}

// "~" counts as well, so a text whose only special character is an escape still goes to
// wildcardMatch.
bool hasWildcards(std::string_view p)
{
    return p.find_first_of("*?~") != std::string_view::npos;
}

// Both sides are lowered first, and the code compares the raw bytes. `star` holds the pattern
// position just after the last "*", and `mark` holds the text position that star has absorbed up
// to. Example: "a*c" against "abc" first lets "*" match nothing, then fails on "b" against "c",
// backtracks to absorb "b", and then matches "c".
bool wildcardMatch(std::string_view pattern, std::string_view text)
{
    const std::string p = lowerText(pattern);
    const std::string t = lowerText(text);
    // Iterative matching with one backtrack point for the last "*": linear in practice.
    std::size_t pi = 0, ti = 0, star = std::string::npos, mark = 0;
    // Gives the byte length of the UTF-8 sequence from its lead byte, capped at the string's end
    // so a cut-off sequence never reaches past it. A stray continuation byte counts as one.
    auto charLen = [](const std::string& s, std::size_t i) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return std::min(n, s.size() - i);
    };
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == '*') {
            // The star first matches nothing; failures later widen it through the backtrack below.
            star = ++pi;
            mark = ti;
            continue;
        }
        if (pi < p.size()) {
            if (p[pi] == '?') {
                pi += 1;
                ti += charLen(t, ti);
                continue;
            }
            if (p[pi] == '~' && pi + 1 == p.size()) {
                pi += 1; // a "~" with nothing after it escapes nothing and matches nothing
                continue;
            }
            std::size_t lit = pi;
            // After "~" the next character is compared literally, so "~*" matches only a "*" and
            // "~~" matches one "~".
            if (p[pi] == '~' && pi + 1 < p.size()) {
                lit = pi + 1;
            }
            const std::size_t n = charLen(p, lit);
            // The pattern character's n bytes must equal the text's bytes at ti. If fewer bytes
            // remain in the text, the comparison is unequal.
            if (t.compare(ti, n, p, lit, n) == 0) {
                pi = lit + n;
                ti += n;
                continue;
            }
        }
        // With no earlier "*" to widen, the mismatch is final.
        if (star == std::string::npos) {
            return false;
        }
        // Backtrack: the last star absorbs one more text character, and matching resumes just
        // after that star.
        pi = star;
        mark += charLen(t, mark);
        ti = mark;
    }
    // Once the text is used up, only stars and a dangling "~" may remain in the pattern, since
    // both match the empty text.
    while (pi < p.size() && (p[pi] == '*' || (p[pi] == '~' && pi + 1 == p.size()))) {
        ++pi;
    }
    return pi == p.size();
}

// An empty vector divides 0 by 0 and gives NaN.
double meanOf(const std::vector<double>& xs)
{
    double s = 0;
    for (const double x : xs) {
        s += x;
    }
    return s / static_cast<double>(xs.size());
}

// The mean is computed first and each deviation is taken from it, so {1, 2, 3} gives mean 2 and a
// sum of 1 + 0 + 1 = 2.
double squaredDeviations(const std::vector<double>& xs)
{
    const double m = meanOf(xs);
    double s = 0;
    for (const double x : xs) {
        s += (x - m) * (x - m);
    }
    return s;
}

} // namespace sheets::calc
