// Math and trigonometry: the aggregates over ranges and the functions of one number.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// Shared by PI, DEGREES, RADIANS, ACOT and SQRTPI, so all five use the same value.
constexpr double kPi = 3.14159265358979323846;

// A function of one number.
template <double (*F)(double)> Value unary(Evaluator& ev, Args a)
{
    // argNumber either fills x or fails; on failure the function's result is whatever err then
    // holds.
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    return numberResult(F(x));
}

double fAbs(double x)
{
    return std::fabs(x);
}
double fSin(double x)
{
    return std::sin(x);
}
double fCos(double x)
{
    return std::cos(x);
}
double fTan(double x)
{
    return std::tan(x);
}
double fAtan(double x)
{
    return std::atan(x);
}
double fSinh(double x)
{
    return std::sinh(x);
}
double fCosh(double x)
{
    return std::cosh(x);
}
double fTanh(double x)
{
    return std::tanh(x);
}
double fAsinh(double x)
{
    return std::asinh(x);
}
double fExp(double x)
{
    return std::exp(x);
}
double fDegrees(double x)
{
    // DEGREES(kPi) is 180 and RADIANS(180) is kPi; the multiply comes before the divide.
    return x * 180.0 / kPi;
}
double fRadians(double x)
{
    return x * kPi / 180.0;
}
double fSign(double x)
{
    // SIGN gives 1 for positives, -1 for negatives and 0 for zero.
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}
double fInt(double x)
{
    // INT rounds toward minus infinity, so INT(-2.5) is -3, while TRUNC(-2.5) is -2.
    return std::floor(x);
}
double fAcot(double x)
{
    // ACOT stays in (0, pi): ACOT(1) is pi/4, ACOT(0) is pi/2 and ACOT(-1) is 3pi/4, never a
    // negative angle.
    return kPi / 2 - std::atan(x);
}

// A function of one number defined on part of the line: outside it, #NUM!.
template <double (*F)(double), bool (*Ok)(double)> Value partial(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    // Ok sees x before F runs, so F is only called inside its domain: SQRT(-4) and LN(0) give
    // #NUM! instead of a NaN or an infinity.
    if (!Ok(x)) {
        return fail(ErrorCode::Num);
    }
    return numberResult(F(x));
}
bool nonNegative(double x)
{
    return x >= 0;
}
bool positive(double x)
{
    return x > 0;
}
bool unit(double x)
{
    // ASIN and ACOS accept both ends of [-1, 1]; ATANH uses openUnit, which excludes them because
    // atanh of 1 or -1 is infinite.
    return x >= -1 && x <= 1;
}
bool atLeastOne(double x)
{
    return x >= 1;
}
bool openUnit(double x)
{
    return x > -1 && x < 1;
}
double fSqrt(double x)
{
    return std::sqrt(x);
}
double fLn(double x)
{
    return std::log(x);
}
double fLog10(double x)
{
    return std::log10(x);
}
double fAsin(double x)
{
    return std::asin(x);
}
double fAcos(double x)
{
    return std::acos(x);
}
double fAcosh(double x)
{
    return std::acosh(x);
}
double fAtanh(double x)
{
    return std::atanh(x);
}
double fSqrtPi(double x)
{
    // SQRTPI multiplies before taking the root: SQRTPI(4) is the square root of 4 pi, about 3.545.
    return std::sqrt(x * kPi);
}

Value sum(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    if (!gatherNumbers(ev, a, Gather::Numbers, xs, err)) {
        return err;
    }
    double s = 0;
    for (const double x : xs) {
        s += x;
    }
    return numberResult(s);
}

Value product(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    if (!gatherNumbers(ev, a, Gather::Numbers, xs, err)) {
        return err;
    }
    // When no numbers are gathered, PRODUCT returns 0 rather than the neutral 1.
    if (xs.empty()) {
        return Value::number(0);
    }
    double p = 1;
    for (const double x : xs) {
        p *= x;
    }
    return numberResult(p);
}

Value sumsq(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    if (!gatherNumbers(ev, a, Gather::Numbers, xs, err)) {
        return err;
    }
    double s = 0;
    for (const double x : xs) {
        s += x * x;
    }
    return numberResult(s);
}

Value roundWith(Evaluator& ev, Args a, int mode)
{
    double x = 0, d = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !optNumber(ev, a, 1, 0, d, err)) {
        return err;
    }
    // Digits are truncated toward zero, so a digits argument of 1.9 rounds to one place and -1.9
    // rounds to the tens.
    d = std::trunc(d);
    // A double's magnitude stays under about 1.8e308, so past 308 places x comes back as it is,
    // and below -308 places nothing but 0 is left.
    if (d > 308) {
        return Value::number(x);
    }
    if (d < -308) {
        return Value::number(0);
    }
    return numberResult(roundDecimal(x, static_cast<int>(d), mode));
}
Value round(Evaluator& ev, Args a)
{
    return roundWith(ev, a, 0);
}
Value roundUp(Evaluator& ev, Args a)
{
    return roundWith(ev, a, 1);
}
Value roundDown(Evaluator& ev, Args a)
{
    return roundWith(ev, a, -1);
}

Value trunc(Evaluator& ev, Args a)
{
    // TRUNC reuses ROUNDDOWN's mode; its digits default to 0 through optNumber, so TRUNC(-2.7) is
    // -2.
    return roundWith(ev, a, -1);
}

Value mod(Evaluator& ev, Args a)
{
    double x = 0, y = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], y, err)) {
        return err;
    }
    if (y == 0) {
        return fail(ErrorCode::Div0);
    }
    // Floor-based, so the result takes the divisor's sign: MOD(-3, 2) is -3 - 2*floor(-1.5) = 1,
    // and MOD(3, -2) is -1.
    const double r = x - y * std::floor(x / y);
    // A remainder below 1e-15 of the divisor's size is treated as rounding residue and returned as
    // 0.
    return numberResult(std::fabs(r) < 1e-15 * std::fabs(y) ? 0 : r);
}

Value quotient(Evaluator& ev, Args a)
{
    double x = 0, y = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], y, err)) {
        return err;
    }
    if (y == 0) {
        return fail(ErrorCode::Div0);
    }
    // Truncates toward zero: QUOTIENT(-7, 2) is -3, not the -4 that INT(-7/2) gives.
    return numberResult(std::trunc(x / y));
}

Value power(Evaluator& ev, Args a)
{
    double x = 0, y = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], y, err)) {
        return err;
    }
    // 0 to the 0 is #NUM! and 0 to a negative power is #DIV/0!; a negative base needs a whole
    // exponent, so POWER(-8, 1/3) is #NUM! rather than a NaN from std::pow.
    if (x == 0 && y == 0) {
        return fail(ErrorCode::Num);
    }
    if (x == 0 && y < 0) {
        return fail(ErrorCode::Div0);
    }
    if (x < 0 && y != std::floor(y)) {
        return fail(ErrorCode::Num);
    }
    return numberResult(std::pow(x, y));
}

Value logN(Evaluator& ev, Args a)
{
    double x = 0, b = 10;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !optNumber(ev, a, 1, 10, b, err)) {
        return err;
    }
    if (x <= 0 || b <= 0) {
        return fail(ErrorCode::Num);
    }
    // Base 1 makes the divisor log(1) equal 0, hence #DIV/0!; a non-positive x or base has already
    // given #NUM!.
    if (b == 1) {
        return fail(ErrorCode::Div0);
    }
    return numberResult(std::log(x) / std::log(b));
}

Value pi(Evaluator&, Args)
{
    return Value::number(kPi);
}

Value atan2(Evaluator& ev, Args a)
{
    double x = 0, y = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], y, err)) {
        return err;
    }
    if (x == 0 && y == 0) {
        return fail(ErrorCode::Div0);
    }
    // The sheet order is ATAN2(x, y) while std::atan2 takes (y, x): ATAN2(0, 1) is pi/2 and
    // ATAN2(-1, 0) is pi.
    return numberResult(std::atan2(y, x));
}

// CEILING and FLOOR: multiples of a significance, away from or toward zero as the sign says.
Value ceilingFloor(Evaluator& ev, Args a, bool up, bool math, bool precise)
{
    double x = 0, s = 1, m = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    // A significance given as an empty cell is 0; left out, 1.
    const bool plain = !math && !precise;
    // The mode m at index 2 defaults to 0, and only CEILING.MATH and FLOOR.MATH read it below.
    if ((a.size() > 1 && !argNumber(ev, a[1], s, err)) || !optNumber(ev, a, 2, 0, m, err)) {
        return err;
    }
    // 0 is a multiple of every significance, so it returns before the zero-significance and sign
    // checks: FLOOR(0, 0) is 0.
    if (x == 0) {
        return Value::number(0);
    }
    if (s == 0) {
        // FLOOR(x, 0) has no multiple to fall to; CEILING(x, 0) is 0
        return plain && !up ? fail(ErrorCode::Div0) : Value::number(0);
    }
    if (math || precise) {
        // MATH and PRECISE ignore the significance's sign: CEILING.PRECISE(-2.5, -2) has q =
        // -1.25, ceiling -1, so -2; FLOOR.MATH(-2.5, 2) floors q to -2, giving -4.
        s = std::fabs(s);
        double q = x / s;
        double r;
        // For example CEILING.MATH(-2.5, 2, 1): q = -1.25 is floored to -2, giving -4 instead of
        // -2.
        if (math && m != 0 && x < 0) {
            r = up ? std::floor(q) : std::ceil(q); // away from zero for negatives
        } else {
            r = up ? std::ceil(q) : std::floor(q);
        }
        // Snaps a quotient within rounding error of a whole number, so FLOOR.MATH(0.3, 0.1) gives
        // 0.3, not the 0.2 that flooring 2.9999999999999996 would give.
        const double near = std::round(q);
        if (std::fabs(q - near) <= 1e-12 * std::fabs(q)) {
            r = near;
        }
        return numberResult(r * s);
    }
    // Plain CEILING and FLOOR reject a positive number with a negative significance; a negative
    // number accepts either sign, as the examples below show.
    if (x > 0 && s < 0) {
        return fail(ErrorCode::Num);
    }
    // The quotient's own sign picks the direction: CEILING(-2.5,2) is -2, CEILING(-2.5,-2)
    // is -4, FLOOR(-2.5,2) is -4, FLOOR(-2.5,-2) is -2.
    const double q = x / s;
    const double near = std::round(q);
    // A quotient a rounding error away from a whole number is that number (0.3/0.1 is 3).
    const double r = std::fabs(q - near) <= 1e-12 * std::fabs(q) ? near
                     : up                                        ? std::ceil(q)
                                                                 : std::floor(q);
    return numberResult(r * s);
}
Value ceiling(Evaluator& ev, Args a)
{
    return ceilingFloor(ev, a, true, false, false);
}
Value floorF(Evaluator& ev, Args a)
{
    return ceilingFloor(ev, a, false, false, false);
}
Value ceilingMath(Evaluator& ev, Args a)
{
    return ceilingFloor(ev, a, true, true, false);
}
Value floorMath(Evaluator& ev, Args a)
{
    return ceilingFloor(ev, a, false, true, false);
}
Value ceilingPrecise(Evaluator& ev, Args a)
{
    return ceilingFloor(ev, a, true, false, true);
}
Value floorPrecise(Evaluator& ev, Args a)
{
    return ceilingFloor(ev, a, false, false, true);
}

Value mround(Evaluator& ev, Args a)
{
    double x = 0, m = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], m, err)) {
        return err;
    }
    if (m == 0) {
        // MROUND by 0 is 0 for any x, before the sign check.
        return Value::number(0);
    }
    // x and m must share a sign, with 0 matching either: MROUND(-7, 2) is #NUM!.
    if ((x > 0 && m < 0) || (x < 0 && m > 0)) {
        return fail(ErrorCode::Num);
    }
    // Rounds the quotient to a whole number and scales back: MROUND(10, 3) is round(3.33)*3 = 9.
    return numberResult(roundDecimal(x / m, 0, 0) * m);
}

Value evenOdd(Evaluator& ev, Args a, bool even)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    // Works on the magnitude and puts the sign back, so both round away from zero: EVEN(-1.5) is
    // -2, ODD(2.2) is 3, ODD(-2) is -3.
    const double sign = x < 0 ? -1 : 1;
    double v = std::ceil(std::fabs(x));
    const bool isEven = std::fmod(v, 2) == 0;
    if (even != isEven) {
        v += 1;
    }
    if (!even && v == 0) {
        v = 1;
    }
    return numberResult(sign * v);
}
Value even(Evaluator& ev, Args a)
{
    return evenOdd(ev, a, true);
}
Value odd(Evaluator& ev, Args a)
{
    return evenOdd(ev, a, false);
}

Value fact(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    // FACT floors its argument, so FACT(5.9) is 120; 171! overflows a double, so anything above
    // 170 is #NUM!. With p starting at 1, FACT(0) and FACT(1) are 1.
    x = std::floor(x);
    if (x < 0) {
        return fail(ErrorCode::Num);
    }
    if (x > 170) {
        return fail(ErrorCode::Num);
    }
    double p = 1;
    for (int i = 2; i <= static_cast<int>(x); ++i) {
        p *= i;
    }
    return Value::number(p);
}

Value factDouble(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    // Multiplies x, x-2, x-4 and so on while the factor is above 1: FACTDOUBLE(7) is 7*5*3 = 105,
    // and -1 and 0 give the empty product 1.
    x = std::floor(x);
    if (x < -1) {
        return fail(ErrorCode::Num);
    }
    double p = 1;
    for (double i = x; i > 1; i -= 2) {
        p *= i;
    }
    return numberResult(p);
}

double combin(double n, double k)
{
    // Uses the smaller of k and n-k to shorten the loop, so C(5, 3) runs as C(5, 2).
    if (k > n - k) {
        k = n - k;
    }
    double r = 1;
    for (double i = 1; i <= k; ++i) {
        // After step i the running value is C(n-k+i, i), a whole number: for C(5, 2) it goes 4/1 =
        // 4, then 4*5/2 = 10. The final round removes residue on large inputs.
        r = r * (n - k + i) / i;
    }
    return std::round(r);
}

Value combinF(Evaluator& ev, Args a)
{
    double n = 0, k = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], k, err)) {
        return err;
    }
    n = std::trunc(n);
    k = std::trunc(k);
    // Both are truncated first, so COMBIN(5.9, 2.1) is C(5, 2) = 10.
    if (n < 0 || k < 0 || k > n) {
        return fail(ErrorCode::Num);
    }
    return numberResult(combin(n, k));
}

Value combinA(Evaluator& ev, Args a)
{
    double n = 0, k = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], k, err)) {
        return err;
    }
    n = std::trunc(n);
    k = std::trunc(k);
    if (n < 0 || k < 0 || (n == 0 && k > 0)) {
        return k == 0 ? Value::number(1) : fail(ErrorCode::Num);
    }
    // Selections with repetition, C(n+k-1, k): COMBINA(4, 3) is C(6, 3) = 20.
    return numberResult(combin(n + k - 1, k));
}

Value permut(Evaluator& ev, Args a)
{
    double n = 0, k = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], k, err)) {
        return err;
    }
    n = std::trunc(n);
    k = std::trunc(k);
    if (n < 0 || k < 0 || k > n) {
        return fail(ErrorCode::Num);
    }
    double r = 1;
    // Multiplies the k falling factors n, n-1 and so on: PERMUT(5, 2) is 5*4 = 20, and k = 0 gives
    // 1.
    for (double i = 0; i < k; ++i) {
        r *= n - i;
    }
    return numberResult(r);
}

// Unlike SUM, GCD, LCM and MULTINOMIAL read a text or a Boolean met in a range as an argument
// (a text that is a number counts, any other is #VALUE!, and so is a Boolean); only empty
// cells are skipped.
bool strictNumbers(Evaluator& ev, Args a, std::vector<double>& xs, Value& err)
{
    for (const Value& arg : a) {
        bool ok = true;
        // Once ok is false the callback ignores the rest of this argument's values, so err keeps
        // the first failure.
        ev.each(arg, [&](const Value& v, bool) {
            if (!ok || v.isEmpty()) {
                return;
            }
            if (v.isBoolean()) {
                err = fail(ErrorCode::Value);
                ok = false;
                return;
            }
            double x = 0;
            if (!argNumber(ev, v, x, err)) {
                ok = false;
                return;
            }
            xs.push_back(x);
        });
        if (!ok) {
            return false;
        }
    }
    return true;
}

Value gcdLcm(Evaluator& ev, Args a, bool gcd)
{
    std::vector<double> xs;
    Value err;
    if (!strictNumbers(ev, a, xs, err)) {
        return err;
    }
    // GCD starts at 0 because gcd(0, x) is x; LCM starts at 1 because lcm(1, x) is x.
    double r = gcd ? 0 : 1;
    for (double x : xs) {
        x = std::trunc(x);
        // 2 to the 53rd is where doubles stop holding every integer, so values at or above it, and
        // negatives, are #NUM!; below it fmod is exact.
        if (x < 0 || x >= 9007199254740992.0) {
            return fail(ErrorCode::Num);
        }
        if (gcd) {
            double p = r, q = x;
            // Euclid's algorithm on doubles: gcd(12, 18) goes (12,18), (18,12), (12,6), (6,0),
            // giving 6.
            while (q != 0) {
                const double t = std::fmod(p, q);
                p = q;
                q = t;
            }
            r = p;
        } else {
            // Any 0 makes the LCM 0 and ends the loop at once, before later values are
            // range-checked.
            if (x == 0) {
                return Value::number(0);
            }
            double p = r, q = x;
            while (q != 0) {
                const double t = std::fmod(p, q);
                p = q;
                q = t;
            }
            // Divides by the gcd before multiplying to keep the intermediate small: lcm(4, 6) is
            // 4/2*6 = 12.
            r = r / p * x;
        }
    }
    return numberResult(r);
}
Value gcd(Evaluator& ev, Args a)
{
    return gcdLcm(ev, a, true);
}
Value lcm(Evaluator& ev, Args a)
{
    return gcdLcm(ev, a, false);
}

Value rand(Evaluator& ev, Args)
{
    return Value::number(ev.random());
}

Value randBetween(Evaluator& ev, Args a)
{
    double lo = 0, hi = 0;
    Value err;
    if (!argNumber(ev, a[0], lo, err) || !argNumber(ev, a[1], hi, err)) {
        return err;
    }
    // The bounds move inward to whole numbers: RANDBETWEEN(1.2, 3.8) picks from 2 and 3, and (2.5,
    // 2.7) contains no whole number, so #NUM!.
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi) {
        return fail(ErrorCode::Num);
    }
    // hi - lo + 1 is the count of whole numbers to choose among; the scaled random value is
    // floored to one offset from lo.
    return Value::number(lo + std::floor(ev.random() * (hi - lo + 1)));
}

Value sumproduct(Evaluator& ev, Args a)
{
    std::vector<Value> arrays;
    std::uint32_t rows = 0, cols = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A scalar argument is wrapped as a 1x1 matrix so that every argument goes through
        // toArray; an error from toArray is returned at once.
        Value m = ev.toArray(
            a[i].isRef() || a[i].isArray() ? a[i] : Value::array(std::make_shared<Matrix>([&] {
                Matrix one(1, 1);
                one.cells[0] = a[i];
                return one;
            }())));
        if (m.isError()) {
            return m;
        }
        // The first argument fixes the shape and every later one must match it exactly, so a 3x1
        // against a 1x3 is #VALUE!.
        if (i == 0) {
            rows = m.matrix().rows;
            cols = m.matrix().cols;
        } else if (m.matrix().rows != rows || m.matrix().cols != cols) {
            return fail(ErrorCode::Value);
        }
        arrays.push_back(std::move(m));
    }
    double total = 0;
    // Cell k is the same position in every array; an error there is returned, and any non-number
    // counts as 0, zeroing that whole product.
    for (std::size_t k = 0; k < std::size_t{rows} * cols; ++k) {
        double p = 1;
        for (const Value& m : arrays) {
            const Value& v = m.matrix().cells[k];
            if (v.isError()) {
                return v;
            }
            p *= v.isNumber() ? v.num() : 0;
        }
        total += p;
    }
    return numberResult(total);
}

Value sqrtPi(Evaluator& ev, Args a)
{
    return partial<fSqrtPi, nonNegative>(ev, a);
}

Value base(Evaluator& ev, Args a)
{
    double n = 0, radix = 0, len = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], radix, err) ||
        !optNumber(ev, a, 2, 0, len, err)) {
        return err;
    }
    n = std::trunc(n);
    radix = std::trunc(radix);
    // 2 to the 53rd bounds exact integer doubles; the padding length len is capped at 255
    // characters.
    if (n < 0 || n >= 9007199254740992.0 || radix < 2 || radix > 36 || len < 0 || len > 255) {
        return fail(ErrorCode::Num);
    }
    std::string out;
    auto v = static_cast<std::uint64_t>(n);
    const auto r = static_cast<std::uint64_t>(radix);
    // The do-while writes "0" for 0. Digits come out least significant first and are inserted at
    // the front: 255 in radix 16 gives 15 as "F", then 15 again, "FF".
    do {
        const auto d = static_cast<int>(v % r);
        out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        v /= r;
    } while (v > 0);
    // Pads on the left with zeros up to len; a longer result is left as it is.
    while (out.size() < static_cast<std::size_t>(len)) {
        out.insert(out.begin(), '0');
    }
    return Value::text(out);
}

Value decimal(Evaluator& ev, Args a)
{
    std::string s;
    double radix = 0;
    Value err;
    if (!argText(a[0], s, err) || !argNumber(ev, a[1], radix, err)) {
        return err;
    }
    radix = std::trunc(radix);
    if (radix < 2 || radix > 36) {
        return fail(ErrorCode::Num);
    }
    double v = 0;
    for (const char ch : s) {
        const int c = std::toupper(static_cast<unsigned char>(ch));
        // Characters outside 0-9 and A-Z get 99, above any allowed radix, so they fail like an
        // out-of-range digit: DECIMAL("FF", 16) is 15*16+15 = 255, and DECIMAL("G", 16) is #NUM!.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (d >= radix) {
            return fail(ErrorCode::Num);
        }
        v = v * radix + d;
    }
    return numberResult(v);
}

Value arabic(Evaluator&, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    s = upperText(s);
    // A leading minus is stripped here and applied to the total at the end.
    bool negative = !s.empty() && s[0] == '-';
    if (negative) {
        s.erase(0, 1);
    }
    auto val = [](char c) {
        switch (c) {
        case 'I':
            return 1;
        case 'V':
            return 5;
        case 'X':
            return 10;
        case 'L':
            return 50;
        case 'C':
            return 100;
        case 'D':
            return 500;
        case 'M':
            return 1000;
        default:
            return 0;
        }
    };
    double total = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int v = val(s[i]);
        if (v == 0) {
            return fail(ErrorCode::Value);
        }
        // A symbol smaller than the one after it is subtracted: "XIV" is +10, then -1 because V
        // follows I, then +5, giving 14.
        const int next = i + 1 < s.size() ? val(s[i + 1]) : 0;
        total += next > v ? -v : v;
    }
    return Value::number(negative ? -total : total);
}

// ROMAN's forms 0 (classic) to 4 (most concise): a form above 0 lets a 4 or a 9 take a
// smaller symbol to subtract (499 is CDXCIX, LDVLIV, XDIX, VDIV, ID), one step per form, as
// long as what is left stays positive.
Value roman(Evaluator& ev, Args a)
{
    double n = 0, form = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err)) {
        return err;
    }
    // A Boolean form is read as such: TRUE is form 0 and FALSE is form 4.
    if (a.size() > 1 && a[1].isBoolean()) {
        form = a[1].truth() ? 0 : 4;
    } else if (!optNumber(ev, a, 1, 0, form, err)) {
        return err;
    }
    n = std::trunc(n);
    form = std::trunc(form);
    if (n < 0 || n > 3999 || form < 0 || form > 4) {
        return fail(ErrorCode::Value);
    }
    // kSymbol and kWorth run in step: the even indexes 0, 2, 4 and 6 are the powers of ten M, C, X
    // and I, and the odd indexes are the fives between them.
    static const char kSymbol[] = "MDCLXVI";
    static const int kWorth[] = {1000, 500, 100, 50, 10, 5, 1};
    const int steps = static_cast<int>(form);
    auto left = static_cast<int>(n);
    std::string out;
    // Walks the powers of ten down from M; since n is at most 3999, the digit at M is never 4, 9
    // or above 4, so p - 1 and p - 2 are never read there.
    for (int p = 0; p <= 6; p += 2) {
        const int digit = left / kWorth[p];
        if (digit % 5 == 4) {
            // A 4 subtracts from the five above it (CD for 400) and a 9 from the ten above it (CM
            // for 900).
            const int big = digit == 4 ? p - 1 : p - 2;
            int small = p;
            for (int s = 0; s < steps && small < 6; ++s) {
                if (kWorth[big] - kWorth[small + 1] > left) {
                    break;
                }
                ++small;
            }
            out += kSymbol[small];
            out += kSymbol[big];
            // What is left drops by the pair's value, big minus small: 499 - (500 - 1) = 0, and
            // the lower digits are then read from that.
            left += kWorth[small] - kWorth[big];
        } else {
            if (digit >= 5) {
                out += kSymbol[p - 1];
            }
            out.append(static_cast<std::size_t>(digit % 5), kSymbol[p]);
            left %= kWorth[p];
        }
    }
    return Value::text(out);
}

// Reciprocal functions whose denominator can be 0 at a point: there #DIV/0!, as the
// application gives for COT(0) and CSCH(0).
template <double (*Den)(double)> Value reciprocal(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    // Only an exact zero is caught: COT(0) is #DIV/0!, but tan of the double nearest pi is tiny
    // and not 0, so COT(PI()) is a huge number.
    const double d = Den(x);
    if (d == 0) {
        return fail(ErrorCode::Div0);
    }
    return numberResult(1 / d);
}
Value acoth(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    if (std::fabs(x) <= 1) {
        return fail(ErrorCode::Num);
    }
    // ACOTH(x) is half of ln((x+1)/(x-1)), real only for |x| > 1: ACOTH(3) is half of ln 2.
    return numberResult(0.5 * std::log((x + 1) / (x - 1)));
}

// --- SUBTOTAL and AGGREGATE

// Whether a cell's formula calls SUBTOTAL or AGGREGATE: those cells are left out of the ranges
// the two read, so that subtotals inside a column are not counted twice.
bool holdsSubtotal(Evaluator& ev, std::uint32_t program)
{
    // Program 0 is never scanned and counts as holding no call.
    if (program == 0) {
        return false;
    }
    std::uint32_t subtotalId = 0, aggregateId = 0;
    // Both function ids are looked up by name on every call; any Call node whose index matches
    // either one marks the cell.
    findFunction("SUBTOTAL", &subtotalId);
    findFunction("AGGREGATE", &aggregateId);
    for (const Node& n : ev.model().program(program).nodes) {
        if (n.kind == NodeKind::Call && (n.index == subtotalId || n.index == aggregateId)) {
            return true;
        }
    }
    return false;
}

// The references without their cells that hold SUBTOTAL or AGGREGATE, as runs of rows per
// column; other values pass unchanged.
Value withoutSubtotals(Evaluator& ev, const Value& v)
{
    if (!v.isRef()) {
        return v;
    }
    ev.ready(v.areas());
    std::vector<Area> out;
    bool changed = false;
    for (const Area& a : v.areas()) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> skip; // (row, col)
        // A 3-D reference visits each sheet from a.sheet to a.lastSheet that exists in the model,
        // collecting the row and column of every subtotal cell.
        for (std::uint32_t s = a.sheet; s <= a.lastSheet && s < ev.model().sheets.size(); ++s) {
            ev.model().sheets[s].forEach(a.r1, a.c1, a.r2, a.c2,
                                         [&](std::uint32_t row, const CellRec& rec) {
                                             if (holdsSubtotal(ev, rec.program)) {
                                                 skip.emplace_back(row, rec.col);
                                             }
                                         });
        }
        // An area with no subtotal cells passes through whole; if no area has any, the original
        // value is returned unchanged.
        if (skip.empty()) {
            out.push_back(a);
            continue;
        }
        // Only an area that must be split reaches here; it must lie on one sheet and span at most
        // 256 columns, since each column becomes its own list of areas.
        if (a.sheet != a.lastSheet || a.cols() > 256) {
            throw Unsupported{"SUBTOTAL over a wide or 3-D range holding subtotals"};
        }
        changed = true;
        for (std::uint32_t c = a.c1; c <= a.c2; ++c) {
            std::vector<std::uint32_t> rows;
            for (const auto& [r, cc] : skip) {
                if (cc == c) {
                    rows.push_back(r);
                }
            }
            std::sort(rows.begin(), rows.end());
            // Builds runs of rows between skipped ones: rows 1 to 10 with a subtotal at row 5 give
            // 1 to 4 and 6 to 10. Two adjacent subtotal rows leave no empty run, since to > from
            // fails between them.
            std::uint32_t from = a.r1;
            for (std::size_t i = 0; i <= rows.size(); ++i) {
                const std::uint32_t to = i < rows.size() ? rows[i] : a.r2 + 1;
                if (to > from) {
                    Area part = a;
                    part.c1 = part.c2 = c;
                    part.r1 = from;
                    part.r2 = to - 1;
                    out.push_back(part);
                }
                from = to + 1;
            }
        }
    }
    if (!changed) {
        return v;
    }
    // When every cell was skipped, an empty 0x0 array is returned in place of a reference with no
    // areas.
    if (out.empty()) {
        return Value::array(std::make_shared<Matrix>(0, 0));
    }
    return Value::refs(std::move(out));
}

Value callNamed(Evaluator& ev, const char* name, Args a)
{
    // Calls the named function's body directly with the rewritten arguments; findFunction's result
    // is used without a check, so the name must be registered.
    return findFunction(name)->body(ev, a);
}

// Indexed by SUBTOTAL's code minus 1: 1 is AVERAGE, 9 is SUM, 11 is VARP.
const char* const kSubtotalNames[] = {"AVERAGE", "COUNT",  "COUNTA", "MAX", "MIN", "PRODUCT",
                                      "STDEV",   "STDEVP", "SUM",    "VAR", "VARP"};

Value subtotal(Evaluator& ev, Args a)
{
    double code = 0;
    Value err;
    // The code is reduced to a single value by ev.scalar and later truncated, so 9.7 acts as 9.
    Value first = ev.scalar(a[0]);
    if (!argNumber(ev, first, code, err)) {
        return err;
    }
    code = std::trunc(code);
    if (code >= 101 && code <= 111) {
        // Rows hidden by hand or by a filter are not known to the engine.
        throw Unsupported{"SUBTOTAL that leaves hidden rows out"};
    }
    if (code < 1 || code > 11) {
        return fail(ErrorCode::Value);
    }
    std::vector<Value> rest;
    for (std::size_t i = 1; i < a.size(); ++i) {
        // Each range after the code has its subtotal cells taken out; other values pass through as
        // they are.
        rest.push_back(withoutSubtotals(ev, a[i]));
    }
    return callNamed(ev, kSubtotalNames[static_cast<int>(code) - 1], Args(rest));
}

Value aggregate(Evaluator& ev, Args a)
{
    double code = 0, options = 0;
    Value err;
    if (!argNumber(ev, ev.scalar(a[0]), code, err) ||
        !argNumber(ev, ev.scalar(a[1]), options, err)) {
        return err;
    }
    code = std::trunc(code);
    options = std::trunc(options);
    if (code < 1 || code > 19 || options < 0 || options > 7) {
        return fail(ErrorCode::Value);
    }
    const int opt = static_cast<int>(options);
    // Odd options ask for hidden rows to be left out, which throws. Of the rest, 0 and 2 drop
    // subtotal cells, 2 and 6 drop errors, and 4 drops nothing.
    if (opt % 2 == 1) {
        throw Unsupported{"AGGREGATE that leaves hidden rows out"};
    }
    const bool skipSubtotals = opt <= 3;
    const bool skipErrors = opt == 2 || opt == 3 || opt == 6;
    // Indexed by AGGREGATE's function code minus 1: 9 is SUM, 14 is LARGE, 19 is QUARTILE.EXC.
    static const char* const kNames[] = {
        "AVERAGE",        "COUNT",        "COUNTA",         "MAX",         "MIN",
        "PRODUCT",        "STDEV.S",      "STDEV.P",        "SUM",         "VAR.S",
        "VAR.P",          "MEDIAN",       "MODE.SNGL",      "LARGE",       "SMALL",
        "PERCENTILE.INC", "QUARTILE.INC", "PERCENTILE.EXC", "QUARTILE.EXC"};
    const int fn = static_cast<int>(code);
    // Functions 14 to 19 take one range and k; the others every argument after the options.
    const std::size_t lastData = fn >= 14 ? 3 : a.size();
    // Codes 14 to 19 need exactly four arguments (function, options, one range and k); k is
    // appended last as a single value.
    if (fn >= 14 && a.size() != 4) {
        return fail(ErrorCode::Value);
    }
    std::vector<Value> data;
    for (std::size_t i = 2; i < lastData; ++i) {
        Value v = skipSubtotals ? withoutSubtotals(ev, a[i]) : a[i];
        if (!skipErrors) {
            data.push_back(std::move(v));
            continue;
        }
        // Without their errors the values are read as a reference reads them: numbers count,
        // texts and Booleans do not (COUNTA counts them all).
        auto m = std::make_shared<Matrix>();
        ev.each(v, [&](const Value& x, bool) {
            if (x.isNumber() || (fn == 3 && !x.isError() && !x.isEmpty())) {
                m->cells.push_back(x);
            }
        });
        if (m->cells.size() > kMaxFunctionArray) {
            throw Unsupported{"an array is too large"};
        }
        m->rows = static_cast<std::uint32_t>(m->cells.size());
        m->cols = m->rows == 0 ? 0 : 1;
        data.push_back(Value::array(m));
    }
    if (fn >= 14) {
        data.push_back(ev.scalar(a[3]));
    }
    return callNamed(ev, kNames[fn - 1], Args(data));
}

// --- matrices

// A grid of numbers; #VALUE! when any cell is not a number.
bool numberGrid(Evaluator& ev, const Value& v, std::vector<double>& out, std::uint32_t& rows,
                std::uint32_t& cols, Value& err)
{
    // Cells are stored row-major, out[r*cols + c]; an error cell returns that error and any other
    // non-number returns #VALUE!.
    Grid g;
    ErrorCode e = ErrorCode::Value;
    if (!ev.grid(v, g, e)) {
        err = fail(e);
        return false;
    }
    rows = g.rows;
    cols = g.cols;
    out.resize(std::size_t{rows} * cols);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            const Value& x = g.at(r, c);
            if (x.isError()) {
                err = x;
                return false;
            }
            if (!x.isNumber()) {
                err = fail(ErrorCode::Value);
                return false;
            }
            out[std::size_t{r} * cols + c] = x.num();
        }
    }
    return true;
}

Value mmult(Evaluator& ev, Args a)
{
    std::vector<double> x, y;
    std::uint32_t xr = 0, xc = 0, yr = 0, yc = 0;
    Value err;
    if (!numberGrid(ev, a[0], x, xr, xc, err) || !numberGrid(ev, a[1], y, yr, yc, err)) {
        return err;
    }
    // The inner sizes must agree: a 2x3 times a 3x4 gives a 2x4 whose cells each sum 3 products.
    if (xc != yr) {
        return fail(ErrorCode::Value);
    }
    // Caps both the result's cell count and the total multiply count, rows times columns times the
    // inner size, at 64 Mi.
    if (std::uint64_t{xr} * yc > kMaxFunctionArray ||
        std::uint64_t{xr} * yc * xc > 64ull * 1024 * 1024) {
        throw Unsupported{"a matrix product too large"};
    }
    auto m = std::make_shared<Matrix>(xr, yc);
    for (std::uint32_t r = 0; r < xr; ++r) {
        for (std::uint32_t c = 0; c < yc; ++c) {
            double s = 0;
            for (std::uint32_t k = 0; k < xc; ++k) {
                s += x[std::size_t{r} * xc + k] * y[std::size_t{k} * yc + c];
            }
            m->at(r, c) = numberResult(s);
        }
    }
    return Value::array(m);
}

Value munit(Evaluator& ev, Args a)
{
    double n = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err)) {
        return err;
    }
    n = std::trunc(n);
    if (n < 1) {
        return fail(ErrorCode::Value);
    }
    // n*n is compared in double, so a huge n cannot overflow first; MUNIT(3) is the 3x3 identity.
    if (n * n > static_cast<double>(kMaxFunctionArray)) {
        throw Unsupported{"an array is too large"};
    }
    const auto size = static_cast<std::uint32_t>(n);
    auto m = std::make_shared<Matrix>(size, size);
    for (std::uint32_t r = 0; r < size; ++r) {
        for (std::uint32_t c = 0; c < size; ++c) {
            m->at(r, c) = Value::number(r == c ? 1 : 0);
        }
    }
    return Value::array(m);
}

// LU decomposition with partial pivoting of a square matrix, in place; false when singular.
// The determinant's sign is kept in `sign`.
bool luDecompose(std::vector<double>& m, std::uint32_t n, std::vector<std::uint32_t>& perm,
                 double& sign)
{
    perm.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        perm[i] = i;
    }
    sign = 1;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Partial pivoting: the row at or below k with the largest magnitude in column k becomes
        // the pivot; an exact 0 there leaves the column without a pivot, so the matrix is
        // singular.
        std::uint32_t p = k;
        for (std::uint32_t i = k + 1; i < n; ++i) {
            if (std::fabs(m[std::size_t{i} * n + k]) > std::fabs(m[std::size_t{p} * n + k])) {
                p = i;
            }
        }
        if (m[std::size_t{p} * n + k] == 0) {
            return false;
        }
        // A swap moves whole rows, stored multipliers included, records it in perm and flips the
        // determinant's sign.
        if (p != k) {
            for (std::uint32_t j = 0; j < n; ++j) {
                std::swap(m[std::size_t{p} * n + j], m[std::size_t{k} * n + j]);
            }
            std::swap(perm[p], perm[k]);
            sign = -sign;
        }
        for (std::uint32_t i = k + 1; i < n; ++i) {
            // Each multiplier f is stored where it creates a zero, so m ends with L below the
            // diagonal (its unit diagonal implied) and U on and above it.
            const double f = m[std::size_t{i} * n + k] / m[std::size_t{k} * n + k];
            m[std::size_t{i} * n + k] = f;
            for (std::uint32_t j = k + 1; j < n; ++j) {
                m[std::size_t{i} * n + j] -= f * m[std::size_t{k} * n + j];
            }
        }
    }
    return true;
}

Value mdeterm(Evaluator& ev, Args a)
{
    std::vector<double> m;
    std::uint32_t rows = 0, cols = 0;
    Value err;
    if (!numberGrid(ev, a[0], m, rows, cols, err)) {
        return err;
    }
    if (rows != cols) {
        return fail(ErrorCode::Value);
    }
    // Caps n at 1024, which bounds the cubic elimination.
    if (rows > 1024) {
        throw Unsupported{"a matrix too large"};
    }
    std::vector<std::uint32_t> perm;
    double sign = 1;
    if (!luDecompose(m, rows, perm, sign)) {
        // A singular matrix has determinant 0, so MDETERM gives 0 where MINVERSE gives #NUM!.
        return Value::number(0);
    }
    // det(L) is 1, so the determinant is the sign times U's diagonal: [[0,1],[1,0]] takes one
    // swap, sign -1, and U is the identity, giving -1.
    double d = sign;
    for (std::uint32_t i = 0; i < rows; ++i) {
        d *= m[std::size_t{i} * rows + i];
    }
    return numberResult(d);
}

Value minverse(Evaluator& ev, Args a)
{
    std::vector<double> m;
    std::uint32_t n = 0, cols = 0;
    Value err;
    if (!numberGrid(ev, a[0], m, n, cols, err)) {
        return err;
    }
    if (n != cols) {
        return fail(ErrorCode::Value);
    }
    if (n > 1024) {
        throw Unsupported{"a matrix too large"};
    }
    std::vector<std::uint32_t> perm;
    double sign = 1;
    if (!luDecompose(m, n, perm, sign)) {
        return fail(ErrorCode::Num);
    }
    auto out = std::make_shared<Matrix>(n, n);
    std::vector<double> col(n);
    for (std::uint32_t j = 0; j < n; ++j) {
        // Solve L U x = P e_j.
        for (std::uint32_t i = 0; i < n; ++i) {
            // Row i of the permuted unit vector is 1 where the original row perm[i] is j.
            col[i] = perm[i] == j ? 1 : 0;
        }
        // Forward substitution with L's implied unit diagonal, then back substitution with U; the
        // solved vector is column j of the inverse.
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t k = 0; k < i; ++k) {
                col[i] -= m[std::size_t{i} * n + k] * col[k];
            }
        }
        for (std::uint32_t i = n; i-- > 0;) {
            for (std::uint32_t k = i + 1; k < n; ++k) {
                col[i] -= m[std::size_t{i} * n + k] * col[k];
            }
            col[i] /= m[std::size_t{i} * n + i];
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            out->at(i, j) = numberResult(col[i]);
        }
    }
    return Value::array(out);
}

// SUMX2MY2, SUMX2PY2 and SUMXMY2: over the pairs where both lists hold numbers.
template <double (*Term)(double, double)> Value sumPairs(Evaluator& ev, Args a)
{
    Grid gx, gy;
    ErrorCode e = ErrorCode::Value;
    if (!ev.grid(a[0], gx, e) || !ev.grid(a[1], gy, e)) {
        return fail(e);
    }
    // The lists need the same cell count, not the same shape; each grid is walked in its own
    // row-major order, so a 1x3 pairs with a 3x1.
    if (gx.rows * gx.cols != gy.rows * gy.cols) {
        return fail(ErrorCode::NA);
    }
    double s = 0;
    for (std::uint32_t i = 0; i < gx.rows * gx.cols; ++i) {
        const Value& x = gx.at(i / gx.cols, i % gx.cols);
        const Value& y = gy.at(i / gy.cols, i % gy.cols);
        // An error in either list at a position is returned even if the other cell is not a
        // number; a pair is summed only when both cells are numbers.
        if (x.isError()) {
            return x;
        }
        if (y.isError()) {
            return y;
        }
        if (x.isNumber() && y.isNumber()) {
            s += Term(x.num(), y.num());
        }
    }
    return numberResult(s);
}
double x2my2(double x, double y)
{
    return x * x - y * y;
}
double x2py2(double x, double y)
{
    return x * x + y * y;
}
double xmy2(double x, double y)
{
    return (x - y) * (x - y);
}

Value multinomial(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    if (!strictNumbers(ev, a, xs, err)) {
        return err;
    }
    double total = 0, result = 1;
    // Builds (x1+...+xk)! / (x1!...xk!) as a product of binomials: MULTINOMIAL(2, 3) stays 1
    // through the 2, then goes 3, 6, 10 through the 3, giving 10.
    for (double x : xs) {
        x = std::trunc(x);
        if (x < 0) {
            return fail(ErrorCode::Num);
        }
        // result *= C(total + x, x), built one factor at a time
        for (double i = 1; i <= x; ++i) {
            result = result * (total + i) / i;
        }
        total += x;
        // A running total over 170 is #NUM!, the same bound as FACT.
        if (total > 170) {
            return fail(ErrorCode::Num);
        }
    }
    return numberResult(std::round(result));
}

Value seriessum(Evaluator& ev, Args a)
{
    double x = 0, n = 0, m = 0;
    Value err;
    Value x0 = ev.scalar(a[0]), n0 = ev.scalar(a[1]), m0 = ev.scalar(a[2]);
    // x given as a Boolean is #VALUE!; n and m are read by argNumber as usual.
    if (x0.isBoolean()) {
        return fail(ErrorCode::Value);
    }
    if (!argNumber(ev, x0, x, err) || !argNumber(ev, n0, n, err) || !argNumber(ev, m0, m, err)) {
        return err;
    }
    if (x == 0) {
        return fail(ErrorCode::Num); // its first power would be 0 to the 0
    }
    std::vector<double> cs;
    bool bad = false;
    // Coefficients keep their order, empty cells are skipped, and an error or any other non-number
    // makes the result an error.
    ev.each(a[3], [&](const Value& v, bool) {
        if (v.isError() && !bad) {
            err = v;
            bad = true;
        } else if (v.isNumber()) {
            cs.push_back(v.num());
        } else if (!v.isEmpty()) {
            bad = true;
            err = fail(ErrorCode::Value);
        }
    });
    if (bad) {
        return err;
    }
    double s = 0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        // Term i is c_i times x to the power n + i*m: SERIESSUM(2, 1, 2, {1, 1}) is 1*2^1 + 1*2^3
        // = 10.
        s += cs[i] * std::pow(x, n + static_cast<double>(i) * m);
    }
    return numberResult(s);
}

Value permutationa(Evaluator& ev, Args a)
{
    double n = 0, k = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], k, err)) {
        return err;
    }
    n = std::trunc(n);
    k = std::trunc(k);
    if (n < 0 || k < 0) {
        return fail(ErrorCode::Num);
    }
    // Ordered selections with repetition: PERMUTATIONA(3, 2) is 3 squared, 9, and k = 0 gives 1
    // through pow.
    return numberResult(std::pow(n, k));
}

} // namespace

void addMathFunctions(std::vector<FunctionDef>& out)
{
    // Each entry gives a name, its body and the fewest and most arguments it takes (ROUND exactly
    // 2, SUM 1 to 255). ISO.CEILING shares CEILING.PRECISE's body, and TRUNC shares ROUNDDOWN's
    // mode.
    const FunctionDef defs[] = {
        {"SUM", sum, 1, 255, "r"},
        {"PRODUCT", product, 1, 255, "r"},
        {"SUMSQ", sumsq, 1, 255, "r"},
        {"SUMPRODUCT", sumproduct, 1, 255, "a"},
        {"ABS", unary<fAbs>, 1, 1, "v"},
        {"SIGN", unary<fSign>, 1, 1, "v"},
        {"INT", unary<fInt>, 1, 1, "v"},
        {"TRUNC", trunc, 1, 2, "v"},
        {"ROUND", round, 2, 2, "v"},
        {"ROUNDUP", roundUp, 2, 2, "v"},
        {"ROUNDDOWN", roundDown, 2, 2, "v"},
        {"MROUND", mround, 2, 2, "v"},
        {"CEILING", ceiling, 2, 2, "v"},
        {"FLOOR", floorF, 2, 2, "v"},
        {"CEILING.MATH", ceilingMath, 1, 3, "v", kPrefixed},
        {"FLOOR.MATH", floorMath, 1, 3, "v", kPrefixed},
        {"CEILING.PRECISE", ceilingPrecise, 1, 2, "v", kPrefixed},
        {"FLOOR.PRECISE", floorPrecise, 1, 2, "v", kPrefixed},
        {"ISO.CEILING", ceilingPrecise, 1, 2, "v"},
        {"EVEN", even, 1, 1, "v"},
        {"ODD", odd, 1, 1, "v"},
        {"MOD", mod, 2, 2, "v"},
        {"QUOTIENT", quotient, 2, 2, "v"},
        {"POWER", power, 2, 2, "v"},
        {"SQRT", partial<fSqrt, nonNegative>, 1, 1, "v"},
        {"SQRTPI", sqrtPi, 1, 1, "v"},
        {"EXP", unary<fExp>, 1, 1, "v"},
        {"LN", partial<fLn, positive>, 1, 1, "v"},
        {"LOG10", partial<fLog10, positive>, 1, 1, "v"},
        {"LOG", logN, 1, 2, "v"},
        {"PI", pi, 0, 0, "v"},
        {"SIN", unary<fSin>, 1, 1, "v"},
        {"COS", unary<fCos>, 1, 1, "v"},
        {"TAN", unary<fTan>, 1, 1, "v"},
        {"COT", reciprocal<fTan>, 1, 1, "v", kPrefixed},
        {"SEC", reciprocal<fCos>, 1, 1, "v", kPrefixed},
        {"CSC", reciprocal<fSin>, 1, 1, "v", kPrefixed},
        {"ASIN", partial<fAsin, unit>, 1, 1, "v"},
        {"ACOS", partial<fAcos, unit>, 1, 1, "v"},
        {"ATAN", unary<fAtan>, 1, 1, "v"},
        {"ACOT", unary<fAcot>, 1, 1, "v", kPrefixed},
        {"ATAN2", atan2, 2, 2, "v"},
        {"SINH", unary<fSinh>, 1, 1, "v"},
        {"COSH", unary<fCosh>, 1, 1, "v"},
        {"TANH", unary<fTanh>, 1, 1, "v"},
        {"ASINH", unary<fAsinh>, 1, 1, "v"},
        {"ACOSH", partial<fAcosh, atLeastOne>, 1, 1, "v"},
        {"ATANH", partial<fAtanh, openUnit>, 1, 1, "v"},
        {"DEGREES", unary<fDegrees>, 1, 1, "v"},
        {"RADIANS", unary<fRadians>, 1, 1, "v"},
        {"FACT", fact, 1, 1, "v"},
        {"FACTDOUBLE", factDouble, 1, 1, "v"},
        {"COMBIN", combinF, 2, 2, "v"},
        {"COMBINA", combinA, 2, 2, "v", kPrefixed},
        {"PERMUT", permut, 2, 2, "v"},
        {"GCD", gcd, 1, 255, "r"},
        {"LCM", lcm, 1, 255, "r"},
        {"RAND", rand, 0, 0, "v", kVolatile},
        {"RANDBETWEEN", randBetween, 2, 2, "v", kVolatile},
        {"BASE", base, 2, 3, "v", kPrefixed},
        {"DECIMAL", decimal, 2, 2, "v", kPrefixed},
        {"ARABIC", arabic, 1, 1, "v", kPrefixed},
        {"ROMAN", roman, 1, 2, "v"},
        {"COTH", reciprocal<fTanh>, 1, 1, "v", kPrefixed},
        {"CSCH", reciprocal<fSinh>, 1, 1, "v", kPrefixed},
        {"SECH", reciprocal<fCosh>, 1, 1, "v", kPrefixed},
        {"ACOTH", acoth, 1, 1, "v", kPrefixed},
        {"SUBTOTAL", subtotal, 2, 255, "r"},
        {"AGGREGATE", aggregate, 3, 255, "r", kPrefixed},
        {"MMULT", mmult, 2, 2, "r"},
        {"MUNIT", munit, 1, 1, "v", kPrefixed},
        {"MDETERM", mdeterm, 1, 1, "r"},
        {"MINVERSE", minverse, 1, 1, "r"},
        {"SUMX2MY2", sumPairs<x2my2>, 2, 2, "r"},
        {"SUMX2PY2", sumPairs<x2py2>, 2, 2, "r"},
        {"SUMXMY2", sumPairs<xmy2>, 2, 2, "r"},
        {"MULTINOMIAL", multinomial, 1, 255, "r"},
        {"SERIESSUM", seriessum, 4, 4, "r"},
        {"PERMUTATIONA", permutationa, 2, 2, "v", kPrefixed},
    };
    // Appends to out, so entries already there stay ahead of these.
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
