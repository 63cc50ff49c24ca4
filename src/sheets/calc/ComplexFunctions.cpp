// Complex numbers as the engineering functions keep them: texts such as "3+4i" or "-2.5j",
// read into a pair of doubles and written back with fifteen significant digits, the parts that
// are zero left out and a coefficient of one written as the bare suffix.
#include <complex>
#include <string>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

using Complex = std::complex<double>;

// The suffix "i" or "j" a text used; "" for a real number.
struct Parsed {
    Complex z;
    char suffix = 0;
};

bool parseReal(std::string_view s, double& out)
{
    if (s.empty()) {
        return false;
    }
    const auto n = textToNumber(s);
    // Only a plain decimal, no currency, percent or thousands: "1,5" is not a number here.
    for (const char c : s) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
              c == '+' || c == '-')) {
            return false;
        }
    }
    if (!n) {
        return false;
    }
    out = *n;
    return true;
}

// "a", "bi", "a+bi", "a-bi", "i", "-i", "a+i" (with j for i as well).
bool parseComplex(std::string_view s, Parsed& out)
{
    if (s.empty()) {
        out = Parsed{};
        return true;
    }
    const char last = s.back();
    if (last != 'i' && last != 'j') {
        double re = 0;
        if (!parseReal(s, re)) {
            return false;
        }
        out = Parsed{Complex(re, 0), 0};
        return true;
    }
    std::string_view body = s.substr(0, s.size() - 1);
    // The imaginary part starts at the last sign that does not follow an exponent's "e".
    std::size_t split = std::string_view::npos;
    for (std::size_t i = body.size(); i-- > 0;) {
        if ((body[i] == '+' || body[i] == '-') &&
            (i == 0 || (body[i - 1] != 'e' && body[i - 1] != 'E'))) {
            split = i;
            break;
        }
    }
    const std::string_view realText = split == std::string_view::npos ? "" : body.substr(0, split);
    std::string_view imagText = split == std::string_view::npos ? body : body.substr(split);
    double re = 0, im = 0;
    if (!realText.empty() && !parseReal(realText, re)) {
        return false;
    }
    if (imagText.empty() || imagText == "+") {
        im = 1;
    } else if (imagText == "-") {
        im = -1;
    } else if (!parseReal(imagText, im)) {
        return false;
    }
    out = Parsed{Complex(re, im), last};
    return true;
}

// An argument as a complex number: a text to parse, a number as a real; a Boolean is #VALUE!.
bool complexArg(Evaluator& ev, const Value& raw, Parsed& out, Value& err)
{
    const Value v = raw.isRef() || raw.isArray() ? ev.scalar(raw) : raw;
    if (v.isError()) {
        err = v;
        return false;
    }
    if (v.isNumber()) {
        out = Parsed{Complex(v.num(), 0), 0};
        return true;
    }
    if (v.isBoolean()) {
        err = fail(ErrorCode::Value);
        return false;
    }
    if (v.isEmpty()) {
        out = Parsed{};
        return true;
    }
    if (!parseComplex(v.str(), out)) {
        err = fail(ErrorCode::Num);
        return false;
    }
    return true;
}

// Fifteen significant digits, as the application writes each part.
std::string part(double x)
{
    return numberText(x);
}

Value complexText(Complex z, char suffix)
{
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
        return fail(ErrorCode::Num);
    }
    const char s = suffix == 0 ? 'i' : suffix;
    const double re = z.real() == 0 ? 0 : z.real(), im = z.imag() == 0 ? 0 : z.imag();
    const std::string reText = part(re), imText = part(im);
    if (imText == "0") {
        return Value::text(reText);
    }
    std::string out = reText == "0" ? std::string() : reText;
    if (imText == "1") {
        out += reText == "0" ? "" : "+";
    } else if (imText == "-1") {
        out += "-";
    } else {
        if (reText != "0" && im > 0) {
            out += "+";
        }
        out += imText;
    }
    out += s;
    return Value::text(out);
}

// COMPLEX(real, imaginary, [suffix])
Value complexF(Evaluator& ev, Args a)
{
    double re = 0, im = 0;
    Value err;
    if (!argNumber(ev, a[0], re, err) || !argNumber(ev, a[1], im, err)) {
        return err;
    }
    std::string suffix = "i";
    if (a.size() > 2 && !a[2].isEmpty() && !argText(a[2], suffix, err)) {
        return err;
    }
    if (suffix.empty()) {
        suffix = "i";
    }
    if (suffix != "i" && suffix != "j") {
        return fail(ErrorCode::Value);
    }
    return complexText(Complex(re, im), suffix[0]);
}

template <typename F> Value unary(Evaluator& ev, Args a, F f)
{
    Parsed p;
    Value err;
    if (!complexArg(ev, a[0], p, err)) {
        return err;
    }
    return f(p);
}

// A function of one complex number giving one.
template <typename F> Value mapped(Evaluator& ev, Args a, F f)
{
    return unary(ev, a, [&](const Parsed& p) { return complexText(f(p.z), p.suffix); });
}

double modulus(Complex z)
{
    return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}

Value imreal(Evaluator& ev, Args a)
{
    return unary(ev, a, [](const Parsed& p) { return numberResult(p.z.real()); });
}
Value imaginary(Evaluator& ev, Args a)
{
    return unary(ev, a, [](const Parsed& p) { return numberResult(p.z.imag()); });
}
Value imabs(Evaluator& ev, Args a)
{
    return unary(ev, a, [](const Parsed& p) { return numberResult(modulus(p.z)); });
}
Value imargument(Evaluator& ev, Args a)
{
    return unary(ev, a, [](const Parsed& p) {
        return p.z == Complex(0, 0) ? fail(ErrorCode::Div0) : numberResult(std::arg(p.z));
    });
}
Value imconjugate(Evaluator& ev, Args a)
{
    return mapped(ev, a, [](Complex z) { return std::conj(z); });
}
Value imsqrt(Evaluator& ev, Args a)
{
    // by the polar form, as the application takes it: sqrt(-4) is 1.22464679914735E-16+2i
    return mapped(ev, a,
                  [](Complex z) { return std::polar(std::sqrt(std::abs(z)), std::arg(z) / 2); });
}
// The functions of a complex number by their textbook forms in the real functions of its
// parts, as the application computes them (the library's complex functions differ from it in
// the last digit now and then).
Complex expOf(Complex z)
{
    const double r = std::exp(z.real());
    return Complex(r * std::cos(z.imag()), r * std::sin(z.imag()));
}
Complex sinOf(Complex z)
{
    return Complex(std::sin(z.real()) * std::cosh(z.imag()),
                   std::cos(z.real()) * std::sinh(z.imag()));
}
Complex cosOf(Complex z)
{
    return Complex(std::cos(z.real()) * std::cosh(z.imag()),
                   -std::sin(z.real()) * std::sinh(z.imag()));
}
Complex sinhOf(Complex z)
{
    return Complex(std::sinh(z.real()) * std::cos(z.imag()),
                   std::cosh(z.real()) * std::sin(z.imag()));
}
Complex coshOf(Complex z)
{
    return Complex(std::cosh(z.real()) * std::cos(z.imag()),
                   std::sinh(z.real()) * std::sin(z.imag()));
}
// In the double angles, which keep their digits where the imaginary part is large.
Complex tanOf(Complex z)
{
    const double d = std::cos(2 * z.real()) + std::cosh(2 * z.imag());
    return Complex(std::sin(2 * z.real()) / d, std::sinh(2 * z.imag()) / d);
}

Value imexp(Evaluator& ev, Args a)
{
    return mapped(ev, a, expOf);
}
template <typename F> Value logarithm(Evaluator& ev, Args a, F scale)
{
    return unary(ev, a, [&](const Parsed& p) {
        if (p.z == Complex(0, 0)) {
            return fail(ErrorCode::Num);
        }
        return complexText(std::log(p.z) / scale(), p.suffix);
    });
}
Value imln(Evaluator& ev, Args a)
{
    return logarithm(ev, a, [] { return 1.0; });
}
Value imlog10(Evaluator& ev, Args a)
{
    return logarithm(ev, a, [] { return std::log(10.0); });
}
Value imlog2(Evaluator& ev, Args a)
{
    return logarithm(ev, a, [] { return std::log(2.0); });
}
Value imsin(Evaluator& ev, Args a)
{
    return mapped(ev, a, sinOf);
}
Value imcos(Evaluator& ev, Args a)
{
    return mapped(ev, a, cosOf);
}
Value imtan(Evaluator& ev, Args a)
{
    return mapped(ev, a, tanOf);
}
Value imsinh(Evaluator& ev, Args a)
{
    return mapped(ev, a, sinhOf);
}
Value imcosh(Evaluator& ev, Args a)
{
    return mapped(ev, a, coshOf);
}
// The reciprocal functions; #NUM! where the function they invert is zero.
template <typename F> Value reciprocal(Evaluator& ev, Args a, F f)
{
    return unary(ev, a, [&](const Parsed& p) {
        const Complex d = f(p.z);
        if (d == Complex(0, 0)) {
            return fail(ErrorCode::Num);
        }
        return complexText(Complex(1, 0) / d, p.suffix);
    });
}
Value imsec(Evaluator& ev, Args a)
{
    return reciprocal(ev, a, cosOf);
}
Value imcsc(Evaluator& ev, Args a)
{
    return reciprocal(ev, a, sinOf);
}
Value imcot(Evaluator& ev, Args a)
{
    return reciprocal(ev, a, tanOf);
}
Value imsech(Evaluator& ev, Args a)
{
    return reciprocal(ev, a, coshOf);
}
Value imcsch(Evaluator& ev, Args a)
{
    return reciprocal(ev, a, sinhOf);
}

// Two complex numbers, which must not mix the suffixes i and j.
bool pair(Evaluator& ev, Args a, Parsed& x, Parsed& y, char& suffix, Value& err)
{
    if (!complexArg(ev, a[0], x, err) || !complexArg(ev, a[1], y, err)) {
        return false;
    }
    if (x.suffix != 0 && y.suffix != 0 && x.suffix != y.suffix) {
        err = fail(ErrorCode::Value);
        return false;
    }
    suffix = x.suffix != 0 ? x.suffix : y.suffix;
    return true;
}
Value imsub(Evaluator& ev, Args a)
{
    Parsed x, y;
    char s = 0;
    Value err;
    if (!pair(ev, a, x, y, s, err)) {
        return err;
    }
    return complexText(x.z - y.z, s);
}
Value imdiv(Evaluator& ev, Args a)
{
    Parsed x, y;
    char s = 0;
    Value err;
    if (!pair(ev, a, x, y, s, err)) {
        return err;
    }
    if (y.z == Complex(0, 0)) {
        return fail(ErrorCode::Num);
    }
    return complexText(x.z / y.z, s);
}
// IMPOWER(z, n): by the polar form.
Value impower(Evaluator& ev, Args a)
{
    Parsed x;
    double n = 0;
    Value err;
    if (!complexArg(ev, a[0], x, err) || !argNumber(ev, a[1], n, err)) {
        return err;
    }
    if (x.z == Complex(0, 0)) {
        return n > 0 ? Value::text("0") : fail(ErrorCode::Num);
    }
    return complexText(std::polar(std::pow(std::abs(x.z), n), std::arg(x.z) * n), x.suffix);
}

// IMSUM and IMPRODUCT over any number of values, ranges and arrays.
template <typename F> Value fold(Evaluator& ev, Args a, Complex start, F f)
{
    Complex acc = start;
    char suffix = 0;
    Value err;
    bool ok = true;
    for (const Value& arg : a) {
        ev.each(arg, [&](const Value& v, bool fromRef) {
            if (!ok || (fromRef && v.isEmpty())) {
                return;
            }
            Parsed p;
            if (!complexArg(ev, v, p, err)) {
                ok = false;
                return;
            }
            if (p.suffix != 0 && suffix != 0 && p.suffix != suffix) {
                err = fail(ErrorCode::Value);
                ok = false;
                return;
            }
            if (p.suffix != 0) {
                suffix = p.suffix;
            }
            acc = f(acc, p.z);
        });
        if (!ok) {
            return err;
        }
    }
    return complexText(acc, suffix);
}
Value imsum(Evaluator& ev, Args a)
{
    return fold(ev, a, Complex(0, 0), [](Complex x, Complex y) { return x + y; });
}
Value improduct(Evaluator& ev, Args a)
{
    return fold(ev, a, Complex(1, 0), [](Complex x, Complex y) { return x * y; });
}

} // namespace

void addComplexFunctions(std::vector<FunctionDef>& out)
{
    const FunctionDef defs[] = {
        {"COMPLEX", complexF, 2, 3, "v"},
        {"IMABS", imabs, 1, 1, "v"},
        {"IMAGINARY", imaginary, 1, 1, "v"},
        {"IMARGUMENT", imargument, 1, 1, "v"},
        {"IMCONJUGATE", imconjugate, 1, 1, "v"},
        {"IMCOS", imcos, 1, 1, "v"},
        {"IMCOSH", imcosh, 1, 1, "v", kPrefixed},
        {"IMCOT", imcot, 1, 1, "v", kPrefixed},
        {"IMCSC", imcsc, 1, 1, "v", kPrefixed},
        {"IMCSCH", imcsch, 1, 1, "v", kPrefixed},
        {"IMDIV", imdiv, 2, 2, "v"},
        {"IMEXP", imexp, 1, 1, "v"},
        {"IMLN", imln, 1, 1, "v"},
        {"IMLOG10", imlog10, 1, 1, "v"},
        {"IMLOG2", imlog2, 1, 1, "v"},
        {"IMPOWER", impower, 2, 2, "v"},
        {"IMPRODUCT", improduct, 1, 255, "r"},
        {"IMREAL", imreal, 1, 1, "v"},
        {"IMSEC", imsec, 1, 1, "v", kPrefixed},
        {"IMSECH", imsech, 1, 1, "v", kPrefixed},
        {"IMSIN", imsin, 1, 1, "v"},
        {"IMSINH", imsinh, 1, 1, "v", kPrefixed},
        {"IMSQRT", imsqrt, 1, 1, "v"},
        {"IMSUB", imsub, 2, 2, "v"},
        {"IMSUM", imsum, 1, 255, "r"},
        {"IMTAN", imtan, 1, 1, "v", kPrefixed},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
