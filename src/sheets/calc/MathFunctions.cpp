// Math and trigonometry: the aggregates over ranges and the functions of one number.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A function of one number.
template <double (*F)(double)> Value unary(Evaluator& ev, Args a)
{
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
    return x * 180.0 / kPi;
}
double fRadians(double x)
{
    return x * kPi / 180.0;
}
double fSign(double x)
{
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}
double fInt(double x)
{
    return std::floor(x);
}
double fCot(double x)
{
    return 1 / std::tan(x);
}
double fSec(double x)
{
    return 1 / std::cos(x);
}
double fCsc(double x)
{
    return 1 / std::sin(x);
}
double fAcot(double x)
{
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
    d = std::trunc(d);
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
    const double r = x - y * std::floor(x / y);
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
    return numberResult(std::trunc(x / y));
}

Value power(Evaluator& ev, Args a)
{
    double x = 0, y = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], y, err)) {
        return err;
    }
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
    const double def = x < 0 && !math && !precise ? -1 : 1;
    if (!optNumber(ev, a, 1, def, s, err) || !optNumber(ev, a, 2, 0, m, err)) {
        return err;
    }
    if (s == 0 || x == 0) {
        return Value::number(0);
    }
    if (math || precise) {
        s = std::fabs(s);
        double q = x / s;
        double r;
        if (math && m != 0 && x < 0) {
            r = up ? std::floor(q) : std::ceil(q); // away from zero for negatives
        } else {
            r = up ? std::ceil(q) : std::floor(q);
        }
        const double near = std::round(q);
        if (std::fabs(q - near) < 1e-12) {
            r = near;
        }
        return numberResult(r * s);
    }
    if (x > 0 && s < 0) {
        return fail(ErrorCode::Num);
    }
    const double q = x / s;
    const double near = std::round(q);
    double r;
    if (std::fabs(q - near) < 1e-12) {
        r = near;
    } else if (up) {
        r = x < 0 && s < 0 ? std::ceil(q) : (x < 0 ? std::floor(q) : std::ceil(q));
        if (x < 0 && s > 0) {
            r = std::ceil(q);
        }
    } else {
        r = x < 0 && s < 0 ? std::floor(q) : std::floor(q);
        if (x < 0 && s > 0) {
            r = std::floor(q);
        }
    }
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
        return Value::number(0);
    }
    if ((x > 0 && m < 0) || (x < 0 && m > 0)) {
        return fail(ErrorCode::Num);
    }
    return numberResult(roundDecimal(x / m, 0, 0) * m);
}

Value evenOdd(Evaluator& ev, Args a, bool even)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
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
    if (k > n - k) {
        k = n - k;
    }
    double r = 1;
    for (double i = 1; i <= k; ++i) {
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
    for (double i = 0; i < k; ++i) {
        r *= n - i;
    }
    return numberResult(r);
}

Value gcdLcm(Evaluator& ev, Args a, bool gcd)
{
    std::vector<double> xs;
    Value err;
    if (!gatherNumbers(ev, a, Gather::Numbers, xs, err)) {
        return err;
    }
    double r = gcd ? 0 : 1;
    for (double x : xs) {
        x = std::trunc(x);
        if (x < 0) {
            return fail(ErrorCode::Num);
        }
        if (gcd) {
            double p = r, q = x;
            while (q != 0) {
                const double t = std::fmod(p, q);
                p = q;
                q = t;
            }
            r = p;
        } else {
            if (x == 0) {
                return Value::number(0);
            }
            double p = r, q = x;
            while (q != 0) {
                const double t = std::fmod(p, q);
                p = q;
                q = t;
            }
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
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi) {
        return fail(ErrorCode::Num);
    }
    return Value::number(lo + std::floor(ev.random() * (hi - lo + 1)));
}

Value sumproduct(Evaluator& ev, Args a)
{
    std::vector<Value> arrays;
    std::uint32_t rows = 0, cols = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        Value m = ev.toArray(
            a[i].isRef() || a[i].isArray() ? a[i] : Value::array(std::make_shared<Matrix>([&] {
                Matrix one(1, 1);
                one.cells[0] = a[i];
                return one;
            }())));
        if (m.isError()) {
            return m;
        }
        if (i == 0) {
            rows = m.matrix().rows;
            cols = m.matrix().cols;
        } else if (m.matrix().rows != rows || m.matrix().cols != cols) {
            return fail(ErrorCode::Value);
        }
        arrays.push_back(std::move(m));
    }
    double total = 0;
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
    if (n < 0 || n >= 9007199254740992.0 || radix < 2 || radix > 36 || len < 0 || len > 255) {
        return fail(ErrorCode::Num);
    }
    std::string out;
    auto v = static_cast<std::uint64_t>(n);
    const auto r = static_cast<std::uint64_t>(radix);
    do {
        const auto d = static_cast<int>(v % r);
        out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        v /= r;
    } while (v > 0);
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
        const int next = i + 1 < s.size() ? val(s[i + 1]) : 0;
        total += next > v ? -v : v;
    }
    return Value::number(negative ? -total : total);
}

Value roman(Evaluator& ev, Args a)
{
    double n = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err)) {
        return err;
    }
    n = std::trunc(n);
    if (n < 0 || n > 3999) {
        return fail(ErrorCode::Value);
    }
    static const struct {
        int v;
        const char* s;
    } table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                 {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                 {5, "V"},    {4, "IV"},   {1, "I"}};
    std::string out;
    auto v = static_cast<int>(n);
    for (const auto& t : table) {
        while (v >= t.v) {
            out += t.s;
            v -= t.v;
        }
    }
    return Value::text(out);
}

} // namespace

void addMathFunctions(std::vector<FunctionDef>& out)
{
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
        {"CEILING", ceiling, 1, 2, "v"},
        {"FLOOR", floorF, 1, 2, "v"},
        {"CEILING.MATH", ceilingMath, 1, 3, "v", kPrefixed},
        {"FLOOR.MATH", floorMath, 1, 3, "v", kPrefixed},
        {"CEILING.PRECISE", ceilingPrecise, 1, 2, "v", kPrefixed},
        {"FLOOR.PRECISE", floorPrecise, 1, 2, "v", kPrefixed},
        {"ISO.CEILING", ceilingPrecise, 1, 2, "v", kPrefixed},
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
        {"COT", unary<fCot>, 1, 1, "v", kPrefixed},
        {"SEC", unary<fSec>, 1, 1, "v", kPrefixed},
        {"CSC", unary<fCsc>, 1, 1, "v", kPrefixed},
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
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
