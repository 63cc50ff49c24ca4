// Engineering functions: numbers written in binary, octal and hexadecimal (ten digits, the
// negative ones in two's complement), bitwise operations on whole numbers below 2^48, the
// error function, and the two step tests GESTEP and DELTA.
#include <cmath>
#include <cstdint>
#include <string>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

struct Radix {
    // The total bit width of ten digits; the top bit is the sign bit of two's complement.
    int base;
    int bits; // ten digits' worth: 10, 30, 40
};
constexpr Radix kBin{2, 10}, kOct{8, 30}, kHex{16, 40};

// The text of a number argument as these functions read it: a number given as such is its
// General text (BIN2DEC(1010)); a Boolean is #VALUE!.
bool digitsArg(const Value& v, std::string& out, Value& err)
{
    // A Boolean is refused before argText sees it.
    if (v.isBoolean()) {
        err = fail(ErrorCode::Value);
        return false;
    }
    return argText(v, out, err);
}

// Ten digits at most in the radix; the top bit set makes it negative.
bool parseRadix(const std::string& text, Radix r, double& out)
{
    // Text longer than ten characters is rejected. Empty text parses as 0.
    if (text.size() > 10) {
        return false;
    }
    std::int64_t v = 0;
    for (const char ch : text) {
        const int c = std::toupper(static_cast<unsigned char>(ch));
        // Any character that is not a digit or letter maps to 99, beyond every base, so it is
        // rejected along with letters past the base.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (d >= r.base) {
            return false;
        }
        v = v * r.base + d;
    }
    const std::int64_t full = std::int64_t{1} << r.bits;
    // Values at or above half the width are negative. Example: binary "1111111111" is 1023 ≥ 512,
    // so it becomes 1023 - 1024 = -1.
    if (v >= full / 2) {
        v -= full;
    }
    out = static_cast<double>(v);
    return true;
}

// A whole number in the radix, padded to `places` digits when given; negative ones as ten
// digits of two's complement, whatever the places.
Value formatRadix(double n, Radix r, bool hasPlaces, double places)
{
    n = std::trunc(n);
    // The accepted range is [-2^(bits-1), 2^(bits-1)); for binary that is -512 to 511.
    const double half = std::ldexp(1.0, r.bits - 1);
    if (n < -half || n >= half) {
        return fail(ErrorCode::Num);
    }
    if (hasPlaces) {
        places = std::trunc(places);
        if (places < 1 || places > 10) {
            return fail(ErrorCode::Num);
        }
    }
    auto v = static_cast<std::int64_t>(n);
    if (v < 0) {
        // Adding 2^bits gives the two's-complement digits. Example: -1 in binary becomes 1023,
        // which is "1111111111".
        v += std::int64_t{1} << r.bits;
    }
    std::string out;
    // Using do-while means 0 still writes one digit, "0".
    do {
        const auto d = static_cast<int>(v % r.base);
        out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        v /= r.base;
    } while (v > 0);
    // Example: DEC2BIN(5, 2) gives "101", which exceeds two places and returns #NUM!; with places
    // 5 it gives "00101".
    if (n >= 0 && hasPlaces) {
        if (out.size() > static_cast<std::size_t>(places)) {
            return fail(ErrorCode::Num);
        }
        out.insert(0, static_cast<std::size_t>(places) - out.size(), '0');
    }
    return Value::text(out);
}

template <int From, int To> Value convert(Evaluator& ev, Args a)
{
    // Index 3 is decimal. Its entry is never passed to parseRadix or formatRadix, because From ==
    // 3 reads a number and To == 3 returns n directly.
    static constexpr Radix kRadix[] = {kBin, kOct, kHex, {10, 0}};
    const Radix from = kRadix[From], to = kRadix[To];
    double n = 0;
    Value err;
    if (From == 3) {
        // Decimal input is read as a number, but a Boolean is refused first.
        if (a[0].isBoolean()) {
            return fail(ErrorCode::Value);
        }
        if (!argNumber(ev, a[0], n, err)) {
            return err;
        }
    } else {
        std::string text;
        if (!digitsArg(a[0], text, err)) {
            return err;
        }
        if (!parseRadix(text, from, n)) {
            return fail(ErrorCode::Num);
        }
    }
    if (To == 3) {
        return Value::number(n);
    }
    // Places given as an empty cell are 0, which is too few; TRUE is no count.
    double places = 0;
    const bool hasPlaces = a.size() > 1;
    if (hasPlaces && a[1].isBoolean()) {
        return fail(ErrorCode::Value);
    }
    if (hasPlaces && !argNumber(ev, a[1], places, err)) {
        return err;
    }
    return formatRadix(n, to, hasPlaces, places);
}

// --- bits

constexpr double kBitLimit = 281474976710656.0; // 2^48

bool bitArg(Evaluator& ev, const Value& v, std::uint64_t& out, Value& err)
{
    double x = 0;
    if (!argNumber(ev, v, x, err)) {
        return false;
    }
    // Only whole numbers in [0, 2^48) are accepted.
    if (x < 0 || x >= kBitLimit || x != std::floor(x)) {
        err = fail(ErrorCode::Num);
        return false;
    }
    out = static_cast<std::uint64_t>(x);
    return true;
}

template <int Op> Value bitwise(Evaluator& ev, Args a)
{
    std::uint64_t x = 0, y = 0;
    Value err;
    if (!bitArg(ev, a[0], x, err) || !bitArg(ev, a[1], y, err)) {
        return err;
    }
    // Op 0 is AND, 1 is OR, 2 is XOR.
    const std::uint64_t r = Op == 0 ? (x & y) : Op == 1 ? (x | y) : (x ^ y);
    return Value::number(static_cast<double>(r));
}

Value shift(Evaluator& ev, Args a, bool left)
{
    std::uint64_t x = 0;
    double s = 0;
    Value err;
    if (!bitArg(ev, a[0], x, err) || !argNumber(ev, a[1], s, err)) {
        return err;
    }
    // The shift is truncated and limited to 53 places either way. A negative amount shifts the
    // other direction.
    s = std::trunc(s);
    if (std::fabs(s) > 53) {
        return fail(ErrorCode::Num);
    }
    const double by = left ? s : -s;
    // A right shift multiplies by 2^-k and floors the result. Example: BITRSHIFT(13, 2) gives 13/4
    // = 3.25, floored to 3.
    const double r = by >= 0 ? std::ldexp(static_cast<double>(x), static_cast<int>(by))
                             : std::floor(std::ldexp(static_cast<double>(x), static_cast<int>(by)));
    // A left shift that reaches 2^48 or beyond gives #NUM!.
    if (r >= kBitLimit) {
        return fail(ErrorCode::Num);
    }
    return Value::number(r);
}
Value bitlshift(Evaluator& ev, Args a)
{
    return shift(ev, a, true);
}
Value bitrshift(Evaluator& ev, Args a)
{
    return shift(ev, a, false);
}

// --- error function and steps

bool strictNumber(Evaluator& ev, Args a, std::size_t i, double& out, Value& err);

Value erfF(Evaluator& ev, Args a)
{
    double lo = 0, hi = 0;
    Value err;
    if (!strictNumber(ev, a, 0, lo, err)) {
        return err;
    }
    // With a second bound, ERF returns erf(upper) - erf(lower). A second argument that is an empty
    // cell falls back to erf of the first.
    if (a.size() > 1 && !a[1].isEmpty()) {
        if (!strictNumber(ev, a, 1, hi, err)) {
            return err;
        }
        return numberResult(std::erf(hi) - std::erf(lo));
    }
    return numberResult(std::erf(lo));
}
Value erfPrecise(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!strictNumber(ev, a, 0, x, err)) {
        return err;
    }
    return numberResult(std::erf(x));
}
Value erfcF(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!strictNumber(ev, a, 0, x, err)) {
        return err;
    }
    return numberResult(std::erfc(x));
}

// GESTEP, DELTA and ERF take no Boolean: TRUE is #VALUE! there.
bool strictNumber(Evaluator& ev, Args a, std::size_t i, double& out, Value& err)
{
    // A missing or empty argument reads as 0, so GESTEP(5) compares 5 with 0.
    if (i >= a.size() || a[i].isEmpty()) {
        out = 0;
        return true;
    }
    if (a[i].isBoolean()) {
        err = fail(ErrorCode::Value);
        return false;
    }
    return argNumber(ev, a[i], out, err);
}
// The Bessel functions of integer order n (truncated, not negative) by the standard library's
// special functions; BESSELY and BESSELK need x > 0.
template <typename F> Value bessel(Evaluator& ev, Args a, bool positive, F f)
{
    double x = 0, n = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], n, err)) {
        return err;
    }
    // The order n is truncated, so 2.5 acts as 2.
    n = std::trunc(n);
    if (n < 0 || (positive && x <= 0)) {
        return fail(ErrorCode::Num);
    }
    return numberResult(f(n, x));
}
Value besselJ(Evaluator& ev, Args a)
{
    // J of a negative x: J_n(-x) = (-1)^n J_n(x)
    return bessel(ev, a, false, [](double n, double x) {
        // fmod(n, 2) is nonzero exactly for odd n, where the sign flips.
        const double v = std::cyl_bessel_j(n, std::fabs(x));
        return x < 0 && std::fmod(n, 2) != 0 ? -v : v;
    });
}
Value besselY(Evaluator& ev, Args a)
{
    return bessel(ev, a, true, [](double n, double x) { return std::cyl_neumann(n, x); });
}
Value besselI(Evaluator& ev, Args a)
{
    return bessel(ev, a, false, [](double n, double x) {
        // I_n(-x) = (-1)^n I_n(x), so the same sign rule applies as for J.
        const double v = std::cyl_bessel_i(n, std::fabs(x));
        return x < 0 && std::fmod(n, 2) != 0 ? -v : v;
    });
}
Value besselK(Evaluator& ev, Args a)
{
    return bessel(ev, a, true, [](double n, double x) { return std::cyl_bessel_k(n, x); });
}

Value gestep(Evaluator& ev, Args a)
{
    double n = 0, step = 0;
    Value err;
    if (!strictNumber(ev, a, 0, n, err) || !strictNumber(ev, a, 1, step, err)) {
        return err;
    }
    // The result is 1 when n is at least step, including when they are equal.
    return Value::number(n >= step ? 1 : 0);
}
Value delta(Evaluator& ev, Args a)
{
    double x = 0, y = 0;
    Value err;
    if (!strictNumber(ev, a, 0, x, err) || !strictNumber(ev, a, 1, y, err)) {
        return err;
    }
    // Exact equality is required; no tolerance is applied.
    return Value::number(x == y ? 1 : 0);
}

} // namespace

void addEngineeringFunctions(std::vector<FunctionDef>& out)
{
    // Decimal forms take no places argument, so their argument counts are 1 to 1; every other
    // conversion accepts an optional second argument.
    const FunctionDef defs[] = {
        {"BIN2DEC", convert<0, 3>, 1, 1, "v"},
        {"BIN2OCT", convert<0, 1>, 1, 2, "v"},
        {"BIN2HEX", convert<0, 2>, 1, 2, "v"},
        {"OCT2DEC", convert<1, 3>, 1, 1, "v"},
        {"OCT2BIN", convert<1, 0>, 1, 2, "v"},
        {"OCT2HEX", convert<1, 2>, 1, 2, "v"},
        {"HEX2DEC", convert<2, 3>, 1, 1, "v"},
        {"HEX2BIN", convert<2, 0>, 1, 2, "v"},
        {"HEX2OCT", convert<2, 1>, 1, 2, "v"},
        {"DEC2BIN", convert<3, 0>, 1, 2, "v"},
        {"DEC2OCT", convert<3, 1>, 1, 2, "v"},
        {"DEC2HEX", convert<3, 2>, 1, 2, "v"},
        {"BITAND", bitwise<0>, 2, 2, "v", kPrefixed},
        {"BITOR", bitwise<1>, 2, 2, "v", kPrefixed},
        {"BITXOR", bitwise<2>, 2, 2, "v", kPrefixed},
        {"BITLSHIFT", bitlshift, 2, 2, "v", kPrefixed},
        {"BITRSHIFT", bitrshift, 2, 2, "v", kPrefixed},
        {"ERF", erfF, 1, 2, "v"},
        {"ERF.PRECISE", erfPrecise, 1, 1, "v", kPrefixed},
        {"ERFC", erfcF, 1, 1, "v"},
        {"ERFC.PRECISE", erfcF, 1, 1, "v", kPrefixed},
        {"BESSELI", besselI, 2, 2, "v"},
        {"BESSELJ", besselJ, 2, 2, "v"},
        {"BESSELK", besselK, 2, 2, "v"},
        {"BESSELY", besselY, 2, 2, "v"},
        {"GESTEP", gestep, 1, 2, "v"},
        {"DELTA", delta, 1, 2, "v"},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
