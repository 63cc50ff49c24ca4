// The distributions built on the incomplete beta and gamma functions: Student's t, chi-squared,
// F, beta and gamma, each with its density, its distribution and their inverses. The
// functions are computed by continued fractions and series to full double precision; the
// inverses by halving an interval on the distribution, which is monotone. The tests of
// hypotheses (T.TEST, F.TEST, CHISQ.TEST, Z.TEST) read their samples' numbers and take the
// tail of the distribution their statistic follows.
#include <cmath>
#include <functional>
#include <vector>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// ln B(a, b)
double logBeta(double a, double b)
{
    // Working in logarithms of the gamma function keeps B(a, b) finite for large a and b; the
    // caller exponentiates only after combining this with the other logarithmic terms.
    return std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
}

// The continued fraction of the incomplete beta function (modified Lentz), for
// x < (a + 1) / (a + b + 2) where it converges fast.
double betaFraction(double a, double b, double x)
{
    // kTiny replaces any denominator that comes out as zero, so the divisions of Lentz's method
    // never hit 0.
    constexpr double kTiny = 1e-300;
    // The fraction's first denominator is 1 - (a + b)x / (a + 1), and h starts at its reciprocal.
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    d = std::fabs(d) < kTiny ? kTiny : d;
    d = 1 / d;
    double h = d;
    // Each pass applies two partial numerators: the even one, m(b - m)x / ((a + 2m - 1)(a + 2m)),
    // then the odd one, -(a + m)(a + b + m)x / ((a + 2m)(a + 2m + 1)). After 10000 passes the
    // current h is returned as it stands.
    for (int m = 1; m <= 10000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
        d = 1 + aa * d;
        d = std::fabs(d) < kTiny ? kTiny : d;
        c = 1 + aa / c;
        c = std::fabs(c) < kTiny ? kTiny : c;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
        d = 1 + aa * d;
        d = std::fabs(d) < kTiny ? kTiny : d;
        c = 1 + aa / c;
        c = std::fabs(c) < kTiny ? kTiny : c;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        // Convergence is checked only after the odd step; a factor within 1e-16 of 1 can no longer
        // change h at double precision.
        if (std::fabs(step - 1) < 1e-16) {
            break;
        }
    }
    return h;
}

// The regularized incomplete beta function I_x(a, b).
double incompleteBeta(double x, double a, double b)
{
    if (x <= 0) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    // front is x^a (1 - x)^b / B(a, b), computed in logarithms; log1p keeps precision when x is
    // small.
    const double front = std::exp(a * std::log(x) + b * std::log1p(-x) - logBeta(a, b));
    // Below the threshold the fraction converges quickly as it is. Above it, the symmetry I_x(a,
    // b) = 1 - I_{1-x}(b, a) swaps the arguments so the fraction again runs on its fast side.
    // Example: a = b = 1 and x = 0.8 give a threshold of 2/4 = 0.5, so the code returns 1 - front
    // * betaFraction(1, 1, 0.2) / 1.
    if (x < (a + 1) / (a + b + 2)) {
        return front * betaFraction(a, b, x) / a;
    }
    return 1 - front * betaFraction(b, a, 1 - x) / b;
}

// The regularized lower incomplete gamma function P(a, x).
double incompleteGamma(double a, double x)
{
    if (x <= 0) {
        return 0;
    }
    // front is x^a e^(-x) / Γ(a), computed in logarithms.
    const double front = std::exp(a * std::log(x) - x - std::lgamma(a));
    // For x < a + 1 the series converges quickly. Otherwise the continued fraction for the upper
    // function Q is used, and P = 1 - Q.
    if (x < a + 1) {
        // The terms are 1/a, then 1/a times x/(a + 1), and so on. Example: a = 1, x = 0.5 gives 1
        // + 0.25 + 0.0417 + … ≈ 1.2974; front = 0.5 e^-0.5 ≈ 0.3033; the product is ≈ 0.3935,
        // which is 1 - e^-0.5.
        double term = 1 / a, sum = term;
        for (int n = 1; n <= 100000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-17) {
                break;
            }
        }
        return front * sum;
    }
    constexpr double kTiny = 1e-300;
    // This is the Lentz setup for Q: b starts at x + 1 - a and grows by 2 each step, and c starts
    // huge (1/kTiny).
    double b = x + 1 - a, c = 1 / kTiny, d = 1 / b, h = d;
    for (int i = 1; i <= 100000; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        d = std::fabs(d) < kTiny ? kTiny : d;
        c = b + an / c;
        c = std::fabs(c) < kTiny ? kTiny : c;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < 1e-16) {
            break;
        }
    }
    return 1 - front * h;
}

// With z = df / (df + t²), I_z(df/2, 1/2) is the mass of both tails beyond |t|, so half of it is
// one tail. Example: t = 0 gives z = 1, incompleteBeta returns 1, and the result is 0.5.
double tCdf(double t, double df)
{
    const double tail = 0.5 * incompleteBeta(df / (df + t * t), df / 2, 0.5);
    return t >= 0 ? 1 - tail : tail;
}
// The density is Γ((df+1)/2) / (Γ(df/2) √(df π)) times (1 + t²/df)^(-(df+1)/2), with the gammas in
// logarithms.
double tPdf(double t, double df)
{
    return std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2) -
                    (df + 1) / 2 * std::log1p(t * t / df)) /
           std::sqrt(df * 3.14159265358979323846);
}
// Chi-squared with df degrees of freedom is a gamma distribution of shape df/2 and scale 2, hence
// P(df/2, x/2).
double chiCdf(double x, double df)
{
    return incompleteGamma(df / 2, x / 2);
}
double chiPdf(double x, double df)
{
    // At x = 0 the density is 0.5 for df = 2; any other df, and any negative x, gives 0.
    if (x <= 0) {
        return df == 2 && x == 0 ? 0.5 : 0;
    }
    return std::exp((df / 2 - 1) * std::log(x) - x / 2 - df / 2 * std::log(2.0) -
                    std::lgamma(df / 2));
}
// The F distribution's cdf is I_z(d1/2, d2/2) with z = d1·x / (d1·x + d2).
double fCdf(double x, double d1, double d2)
{
    return incompleteBeta(d1 * x / (d1 * x + d2), d1 / 2, d2 / 2);
}
double fPdf(double x, double d1, double d2)
{
    if (x <= 0) {
        return 0;
    }
    // This is √((d1 x)^d1 · d2^d2 / (d1 x + d2)^(d1+d2)) / (x B(d1/2, d2/2)), all computed in
    // logarithms.
    return std::exp(
        0.5 * (d1 * std::log(d1 * x) + d2 * std::log(d2) - (d1 + d2) * std::log(d1 * x + d2)) -
        std::log(x) - logBeta(d1 / 2, d2 / 2));
}
double gammaCdf(double x, double alpha, double beta)
{
    // Dividing x by the scale beta reduces the distribution to the standard gamma with shape
    // alpha.
    return incompleteGamma(alpha, x / beta);
}
double gammaPdf(double x, double alpha, double beta)
{
    if (x <= 0) {
        // At x = 0 only shape 1, which is the exponential density e^(-x/β)/β, is nonzero, with
        // value 1/beta.
        return x == 0 && alpha == 1 ? 1 / beta : 0;
    }
    return std::exp((alpha - 1) * std::log(x) - x / beta - std::lgamma(alpha) -
                    alpha * std::log(beta));
}

// The x in [lo, hi] where the increasing cdf reaches p.
double invert(const std::function<double(double)>& cdf, double p, double lo, double hi)
{
    // widen the upper end until it is past p
    for (int i = 0; i < 2000 && cdf(hi) < p; ++i) {
        // Each doubling also moves lo up to the old hi, since cdf(hi) was still below p. Widening
        // therefore needs hi > 0 on entry.
        lo = hi;
        hi *= 2;
    }
    for (int i = 0; i < 300; ++i) {
        const double mid = (lo + hi) / 2;
        // When mid equals an end, lo and hi are adjacent doubles and no further halving is
        // possible.
        if (mid == lo || mid == hi) {
            break;
        }
        const double y = cdf(mid);
        if (y == p) {
            return mid;
        }
        (y < p ? lo : hi) = mid;
    }
    // If the loop ends without an exact hit, the midpoint of the final bracket is the answer.
    return (lo + hi) / 2;
}

bool numbers(Evaluator& ev, Args a, std::size_t count, double* out, Value& err)
{
    // Reads the first count arguments in order; the first one that fails stops the loop, with err
    // already set by argNumber.
    for (std::size_t i = 0; i < count; ++i) {
        if (!argNumber(ev, a[i], out[i], err)) {
            return false;
        }
    }
    return true;
}

// --- Student's t

Value tDist(Evaluator& ev, Args a)
{
    double v[2];
    bool cumulative = false;
    Value err;
    // The third argument is the cumulative flag. Any failure returns the error the reader stored.
    if (!numbers(ev, a, 2, v, err) || !argBool(a[2], cumulative, err)) {
        return err;
    }
    // df is truncated, so 2.9 acts as 2. Below 1 this function returns #DIV/0!, while the tail
    // functions return #NUM!.
    const double df = std::trunc(v[1]);
    if (df < 1) {
        return fail(ErrorCode::Div0);
    }
    return numberResult(cumulative ? tCdf(v[0], df) : tPdf(v[0], df));
}
// The tails: 1 the right one, 2 both; x must not be negative.
Value tTails(Evaluator& ev, Args a, int tails)
{
    double v[2];
    Value err;
    if (!numbers(ev, a, 2, v, err)) {
        return err;
    }
    const double df = std::trunc(v[1]);
    // Only the two-tailed form rejects a negative x; the right-tailed one accepts any x.
    if (df < 1 || (tails == 2 && v[0] < 0)) {
        return fail(ErrorCode::Num);
    }
    const double right = 1 - tCdf(v[0], df);
    return numberResult(tails == 2 ? 2 * right : right);
}
Value tDistRt(Evaluator& ev, Args a)
{
    return tTails(ev, a, 1);
}
Value tDist2t(Evaluator& ev, Args a)
{
    return tTails(ev, a, 2);
}
// TDIST(x, df, tails) of the older name.
Value tdistOld(Evaluator& ev, Args a)
{
    double v[3];
    Value err;
    if (!numbers(ev, a, 3, v, err)) {
        return err;
    }
    const double tails = std::trunc(v[2]);
    const double df = std::trunc(v[1]);
    // Here the tail count is an argument, truncated and limited to 1 or 2, and x must not be
    // negative for either count.
    if (v[0] < 0 || df < 1 || (tails != 1 && tails != 2)) {
        return fail(ErrorCode::Num);
    }
    const double right = 1 - tCdf(v[0], df);
    return numberResult(tails == 2 ? 2 * right : right);
}
Value tInv(Evaluator& ev, Args a)
{
    double v[2];
    Value err;
    if (!numbers(ev, a, 2, v, err)) {
        return err;
    }
    const double p = v[0], df = std::trunc(v[1]);
    if (p <= 0 || p >= 1 || df < 1) {
        return fail(ErrorCode::Num);
    }
    const auto cdf = [df](double t) { return tCdf(t, df); };
    // The median of t is 0. Above it, invert searches from [0, 1], widening as needed. Below it,
    // the symmetry t_p = -t_(1-p) applies; for example, p = 0.25 returns -invert(cdf, 0.75).
    if (p == 0.5) {
        return Value::number(0);
    }
    return numberResult(p > 0.5 ? invert(cdf, p, 0, 1) : -invert(cdf, 1 - p, 0, 1));
}
// T.INV.2T and TINV: the t whose two tails hold p.
Value tInv2t(Evaluator& ev, Args a)
{
    double v[2];
    Value err;
    if (!numbers(ev, a, 2, v, err)) {
        return err;
    }
    const double p = v[0], df = std::trunc(v[1]);
    if (p <= 0 || p > 1 || df < 1) {
        return fail(ErrorCode::Num);
    }
    const auto cdf = [df](double t) { return tCdf(t, df); };
    // Two tails holding p means the right tail holds p/2, so the search targets a cdf of 1 - p/2.
    // Example: p = 0.05 searches for 0.975, near 1.96 for large df.
    return numberResult(invert(cdf, 1 - p / 2, 0, 1));
}

// --- chi-squared

Value chisqDist(Evaluator& ev, Args a)
{
    double v[2];
    bool cumulative = false;
    Value err;
    if (!numbers(ev, a, 2, v, err) || !argBool(a[2], cumulative, err)) {
        return err;
    }
    const double df = std::trunc(v[1]);
    // df is capped at 1e10 as well as truncated.
    if (v[0] < 0 || df < 1 || df > 1e10) {
        return fail(ErrorCode::Num);
    }
    return numberResult(cumulative ? chiCdf(v[0], df) : chiPdf(v[0], df));
}
Value chisqDistRt(Evaluator& ev, Args a)
{
    double v[2];
    Value err;
    if (!numbers(ev, a, 2, v, err)) {
        return err;
    }
    const double df = std::trunc(v[1]);
    if (v[0] < 0 || df < 1 || df > 1e10) {
        return fail(ErrorCode::Num);
    }
    return numberResult(1 - chiCdf(v[0], df));
}
Value chisqInvWith(Evaluator& ev, Args a, bool right)
{
    double v[2];
    Value err;
    if (!numbers(ev, a, 2, v, err)) {
        return err;
    }
    const double df = std::trunc(v[1]);
    // The left inverse refuses p = 1 and the right inverse refuses p = 0, since either would ask
    // for the point where the cdf reaches 1.
    if (v[0] < 0 || v[0] > 1 || (right ? v[0] == 0 : v[0] == 1) || df < 1 || df > 1e10) {
        return fail(ErrorCode::Num);
    }
    const double p = right ? 1 - v[0] : v[0];
    const auto cdf = [df](double x) { return chiCdf(x, df); };
    // The starting upper end, df + 1, lies above the mean df; invert doubles it if the cdf there
    // is still below p.
    return numberResult(invert(cdf, p, 0, df + 1));
}
Value chisqInv(Evaluator& ev, Args a)
{
    return chisqInvWith(ev, a, false);
}
Value chisqInvRt(Evaluator& ev, Args a)
{
    return chisqInvWith(ev, a, true);
}

// --- F

Value fDist(Evaluator& ev, Args a)
{
    double v[3];
    bool cumulative = false;
    Value err;
    if (!numbers(ev, a, 3, v, err) || !argBool(a[3], cumulative, err)) {
        return err;
    }
    const double d1 = std::trunc(v[1]), d2 = std::trunc(v[2]);
    if (v[0] < 0 || d1 < 1 || d2 < 1) {
        return fail(ErrorCode::Num);
    }
    return numberResult(cumulative ? fCdf(v[0], d1, d2) : fPdf(v[0], d1, d2));
}
Value fDistRt(Evaluator& ev, Args a)
{
    double v[3];
    Value err;
    if (!numbers(ev, a, 3, v, err)) {
        return err;
    }
    const double d1 = std::trunc(v[1]), d2 = std::trunc(v[2]);
    if (v[0] < 0 || d1 < 1 || d2 < 1) {
        return fail(ErrorCode::Num);
    }
    return numberResult(1 - fCdf(v[0], d1, d2));
}
Value fInvWith(Evaluator& ev, Args a, bool right)
{
    double v[3];
    Value err;
    if (!numbers(ev, a, 3, v, err)) {
        return err;
    }
    const double d1 = std::trunc(v[1]), d2 = std::trunc(v[2]);
    if (v[0] < 0 || v[0] > 1 || (right ? v[0] == 0 : v[0] == 1) || d1 < 1 || d2 < 1) {
        return fail(ErrorCode::Num);
    }
    const double p = right ? 1 - v[0] : v[0];
    const auto cdf = [d1, d2](double x) { return fCdf(x, d1, d2); };
    // The search starts on [0, 1] and widens by doubling until it brackets p.
    return numberResult(invert(cdf, p, 0, 1));
}
Value fInv(Evaluator& ev, Args a)
{
    return fInvWith(ev, a, false);
}
Value fInvRt(Evaluator& ev, Args a)
{
    return fInvWith(ev, a, true);
}

// --- beta and gamma

Value betaDist(Evaluator& ev, Args a)
{
    double v[3], lo = 0, hi = 1;
    bool cumulative = false;
    Value err;
    if (!numbers(ev, a, 3, v, err) || !argBool(a[3], cumulative, err) ||
        !optNumber(ev, a, 4, 0, lo, err) || !optNumber(ev, a, 5, 1, hi, err)) {
        return err;
    }
    const double x = v[0], alpha = v[1], beta = v[2];
    // x must lie inside [lo, hi], and the interval must have positive width.
    if (alpha <= 0 || beta <= 0 || x < lo || x > hi || lo >= hi) {
        return fail(ErrorCode::Num);
    }
    // This maps x onto [0, 1]. Example: lo = 2, hi = 6, x = 3 gives z = 0.25.
    const double z = (x - lo) / (hi - lo);
    if (cumulative) {
        return numberResult(incompleteBeta(z, alpha, beta));
    }
    // At an end where the matching exponent is below 1, the density's logarithm would be infinite.
    if ((z == 0 && alpha < 1) || (z == 1 && beta < 1)) {
        return fail(ErrorCode::Num);
    }
    // The density on [lo, hi] is the standard density divided by the interval's width.
    return numberResult(
        std::exp((alpha - 1) * std::log(z) + (beta - 1) * std::log1p(-z) - logBeta(alpha, beta)) /
        (hi - lo));
}
Value betaInv(Evaluator& ev, Args a)
{
    double v[3], lo = 0, hi = 1;
    Value err;
    // BETA.INV has no cumulative flag, so its optional bounds are the fourth and fifth arguments
    // (indices 3 and 4).
    if (!numbers(ev, a, 3, v, err) || !optNumber(ev, a, 3, 0, lo, err) ||
        !optNumber(ev, a, 4, 1, hi, err)) {
        return err;
    }
    const double p = v[0], alpha = v[1], beta = v[2];
    if (p <= 0 || p > 1 || alpha <= 0 || beta <= 0 || lo >= hi) {
        return fail(ErrorCode::Num);
    }
    const auto cdf = [alpha, beta](double x) { return incompleteBeta(x, alpha, beta); };
    // The standard beta cdf lives on [0, 1], so bisection runs there directly without widening.
    // The result is scaled back to [lo, hi]; a standard quantile of 0.25 with lo = 2, hi = 6 gives
    // 3.
    double l = 0, h = 1;
    for (int i = 0; i < 300; ++i) {
        const double mid = (l + h) / 2;
        if (mid == l || mid == h) {
            break;
        }
        (cdf(mid) < p ? l : h) = mid;
    }
    return numberResult(lo + (l + h) / 2 * (hi - lo));
}
Value gammaDist(Evaluator& ev, Args a)
{
    double v[3];
    bool cumulative = false;
    Value err;
    if (!numbers(ev, a, 3, v, err) || !argBool(a[3], cumulative, err)) {
        return err;
    }
    if (v[0] < 0 || v[1] <= 0 || v[2] <= 0) {
        return fail(ErrorCode::Num);
    }
    if (!cumulative && v[0] == 0 && v[1] < 1) {
        return fail(ErrorCode::Num); // the density is unbounded there
    }
    return numberResult(cumulative ? gammaCdf(v[0], v[1], v[2]) : gammaPdf(v[0], v[1], v[2]));
}
Value gammaInv(Evaluator& ev, Args a)
{
    double v[3];
    Value err;
    if (!numbers(ev, a, 3, v, err)) {
        return err;
    }
    const double p = v[0], alpha = v[1], beta = v[2];
    if (p < 0 || p >= 1 || alpha <= 0 || beta <= 0) {
        return fail(ErrorCode::Num);
    }
    // The quantile of p = 0 is 0, handled before the search.
    if (p == 0) {
        return Value::number(0);
    }
    const auto cdf = [alpha, beta](double x) { return gammaCdf(x, alpha, beta); };
    // The search starts with alpha·beta + 1, above the mean alpha·beta.
    return numberResult(invert(cdf, p, 0, alpha * beta + 1));
}

Value confidenceT(Evaluator& ev, Args a)
{
    double v[3];
    Value err;
    if (!numbers(ev, a, 3, v, err)) {
        return err;
    }
    // n is truncated. The half-width is t_(1 - alpha/2, n - 1) · sd / √n.
    const double alpha = v[0], sd = v[1], n = std::trunc(v[2]);
    if (alpha <= 0 || alpha >= 1 || sd <= 0 || n < 1) {
        return fail(ErrorCode::Num);
    }
    // With one observation there are zero degrees of freedom.
    if (n == 1) {
        return fail(ErrorCode::Div0);
    }
    const auto cdf = [n](double t) { return tCdf(t, n - 1); };
    return numberResult(invert(cdf, 1 - alpha / 2, 0, 1) * sd / std::sqrt(n));
}

// --- tests of hypotheses: the probability of a statistic at least as extreme as the data's

// The numbers of a range or array, in order, with their positions (for pairing two ranges).
bool sample(Evaluator& ev, const Value& v, std::vector<double>& out, std::vector<bool>* present,
            Value& err)
{
    Grid g;
    ErrorCode e = ErrorCode::Value;
    // A scalar argument counts as a sample of one number.
    if (!(v.isRef() || v.isArray())) {
        double x = 0;
        if (!argNumber(ev, v, x, err)) {
            return false;
        }
        out.push_back(x);
        if (present != nullptr) {
            present->push_back(true);
        }
        return true;
    }
    if (!ev.grid(v, g, e)) {
        err = fail(e);
        return false;
    }
    // With present given, every cell gets a slot: a 0 placeholder and false for non-numbers. This
    // keeps two ranges aligned cell by cell. Without it, non-numbers are dropped. An error in any
    // cell aborts.
    for (std::uint32_t r = 0; r < g.rows; ++r) {
        for (std::uint32_t c = 0; c < g.cols; ++c) {
            const Value& x = g.at(r, c);
            if (x.isError()) {
                err = x;
                return false;
            }
            if (present != nullptr) {
                present->push_back(x.isNumber());
                out.push_back(x.isNumber() ? x.num() : 0);
            } else if (x.isNumber()) {
                out.push_back(x.num());
            }
        }
    }
    return true;
}

// A sample's variance (n - 1 in the denominator).
double varianceOf(const std::vector<double>& xs)
{
    // Callers ensure at least two values before calling.
    return squaredDeviations(xs) / static_cast<double>(xs.size() - 1);
}

// T.TEST(array1, array2, tails, type): type 1 paired, 2 two samples of equal variance, 3 of
// unequal variance (Welch's degrees of freedom, not rounded).
Value tTest(Evaluator& ev, Args a)
{
    std::vector<double> x, y;
    std::vector<bool> hx, hy;
    double tails = 0, type = 0;
    Value err;
    if (!sample(ev, a[0], x, &hx, err) || !sample(ev, a[1], y, &hy, err) ||
        !argNumber(ev, a[2], tails, err) || !argNumber(ev, a[3], type, err)) {
        return err;
    }
    // tails and type are truncated, so 2.7 acts as 2.
    tails = std::trunc(tails);
    type = std::trunc(type);
    if ((tails != 1 && tails != 2) || type < 1 || type > 3) {
        return fail(ErrorCode::Num);
    }
    double t = 0, df = 0;
    if (type == 1) {
        // Paired samples need equal cell counts. A pair is used only when both of its cells hold
        // numbers.
        if (x.size() != y.size()) {
            return fail(ErrorCode::NA);
        }
        std::vector<double> d;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (hx[i] && hy[i]) {
                d.push_back(x[i] - y[i]);
            }
        }
        // Fewer than two usable pairs, or differences with zero variance, leave t undefined.
        if (d.size() < 2) {
            return fail(ErrorCode::Div0);
        }
        const double v = varianceOf(d);
        if (v == 0) {
            return fail(ErrorCode::Div0);
        }
        // Example: differences {1, 2, 3} have mean 2 and variance 1, so t = 2 / √(1/3) ≈ 3.464
        // with df 2.
        t = meanOf(d) / std::sqrt(v / static_cast<double>(d.size()));
        df = static_cast<double>(d.size() - 1);
    } else {
        // keep drops the placeholders that sample stored for non-numeric cells.
        auto keep = [](const std::vector<double>& v, const std::vector<bool>& h) {
            std::vector<double> out;
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (h[i]) {
                    out.push_back(v[i]);
                }
            }
            return out;
        };
        x = keep(x, hx);
        y = keep(y, hy);
        if (x.size() < 2 || y.size() < 2) {
            return fail(ErrorCode::Div0);
        }
        const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
        const double v1 = varianceOf(x), v2 = varianceOf(y);
        if (type == 2) {
            // The pooled variance weights each sample's variance by its degrees of freedom.
            const double pooled = ((n1 - 1) * v1 + (n2 - 1) * v2) / (n1 + n2 - 2);
            const double se = std::sqrt(pooled * (1 / n1 + 1 / n2));
            if (se == 0) {
                return fail(ErrorCode::Div0);
            }
            t = (meanOf(x) - meanOf(y)) / se;
            df = n1 + n2 - 2;
        } else {
            const double a1 = v1 / n1, a2 = v2 / n2;
            if (a1 + a2 == 0) {
                return fail(ErrorCode::Div0);
            }
            t = (meanOf(x) - meanOf(y)) / std::sqrt(a1 + a2);
            // This is the Welch–Satterthwaite formula. Example: a1 = a2 = 1 and n1 = n2 = 5 give
            // df = 4 / (1/4 + 1/4) = 8.
            df = (a1 + a2) * (a1 + a2) / (a1 * a1 / (n1 - 1) + a2 * a2 / (n2 - 1));
        }
    }
    // The one-tail probability beyond |t|, multiplied by 1 or 2 tails.
    return numberResult(tails * (1 - tCdf(std::fabs(t), df)));
}

// F.TEST(array1, array2): two-tailed, on the ratio of the sample variances.
Value fTest(Evaluator& ev, Args a)
{
    std::vector<double> x, y;
    Value err;
    // No presence vectors are passed, so non-numbers are dropped and the two ranges need not
    // align.
    if (!sample(ev, a[0], x, nullptr, err) || !sample(ev, a[1], y, nullptr, err)) {
        return err;
    }
    if (x.size() < 2 || y.size() < 2) {
        return fail(ErrorCode::Div0);
    }
    const double v1 = varianceOf(x), v2 = varianceOf(y);
    if (v1 == 0 || v2 == 0) {
        return fail(ErrorCode::Div0);
    }
    // p is the cdf of the variance ratio, and twice the smaller tail is returned. Example: p = 0.9
    // gives 0.2.
    const double p =
        fCdf(v1 / v2, static_cast<double>(x.size() - 1), static_cast<double>(y.size() - 1));
    return numberResult(2 * std::min(p, 1 - p));
}

// CHISQ.TEST(actual, expected): the statistic over (rows - 1)(columns - 1) degrees of freedom,
// or n - 1 for a single row or column.
Value chisqTest(Evaluator& ev, Args a)
{
    Grid actual, expected;
    ErrorCode e = ErrorCode::Value;
    // Both arguments must be ranges or arrays; a single value gives #N/A.
    if (!(a[0].isRef() || a[0].isArray()) || !(a[1].isRef() || a[1].isArray())) {
        return fail(ErrorCode::NA);
    }
    if (!ev.grid(a[0], actual, e) || !ev.grid(a[1], expected, e)) {
        return fail(e);
    }
    if (actual.rows != expected.rows || actual.cols != expected.cols) {
        return fail(ErrorCode::NA);
    }
    double chi = 0;
    for (std::uint32_t r = 0; r < actual.rows; ++r) {
        for (std::uint32_t c = 0; c < actual.cols; ++c) {
            const Value& o = actual.at(r, c);
            const Value& x = expected.at(r, c);
            if (o.isError()) {
                return o;
            }
            if (x.isError()) {
                return x;
            }
            // A cell pair is skipped unless both cells hold numbers.
            if (!o.isNumber() || !x.isNumber()) {
                continue;
            }
            if (x.num() == 0) {
                return fail(ErrorCode::Div0);
            }
            if (x.num() < 0) {
                return fail(ErrorCode::Num);
            }
            chi += (o.num() - x.num()) * (o.num() - x.num()) / x.num();
        }
    }
    const double rows = actual.rows, cols = actual.cols;
    // Example: a 2 × 3 grid gives df 2; a 1 × 4 grid gives 3; a 1 × 1 grid gives 0, hence #N/A.
    const double df = rows > 1 && cols > 1 ? (rows - 1) * (cols - 1) : rows * cols - 1;
    if (df < 1) {
        return fail(ErrorCode::NA);
    }
    return numberResult(1 - chiCdf(chi, df));
}

// Z.TEST(array, x, [sigma]): one-tailed, the sample's own standard deviation when sigma is
// left out.
Value zTest(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    double x = 0, sigma = 0;
    Value err;
    if (!sample(ev, a[0], xs, nullptr, err) || !argNumber(ev, a[1], x, err)) {
        return err;
    }
    if (xs.empty()) {
        return fail(ErrorCode::NA);
    }
    // A sigma passed as an empty cell counts as left out.
    if (a.size() > 2 && !a[2].isEmpty()) {
        if (!argNumber(ev, a[2], sigma, err)) {
            return err;
        }
    } else {
        if (xs.size() < 2) {
            return fail(ErrorCode::Div0);
        }
        sigma = std::sqrt(varianceOf(xs));
    }
    if (sigma <= 0) {
        // Zero sigma gives #DIV/0! and negative sigma #NUM!.
        return fail(sigma == 0 ? ErrorCode::Div0 : ErrorCode::Num);
    }
    const double z = (meanOf(xs) - x) / (sigma / std::sqrt(static_cast<double>(xs.size())));
    // This is 1 - Φ(z), with Φ(z) = 0.5·erfc(-z/√2). Example: z = 0 gives 0.5.
    return numberResult(1 - 0.5 * std::erfc(-z / std::sqrt(2.0)));
}

} // namespace

void addDistributionFunctions(std::vector<FunctionDef>& out)
{
    // Older names share the handler of their newer counterpart; for example, TINV uses tInv2t and
    // CHIINV uses chisqInvRt.
    const FunctionDef defs[] = {
        {"T.DIST", tDist, 3, 3, "v", kPrefixed},
        {"T.DIST.RT", tDistRt, 2, 2, "v", kPrefixed},
        {"T.DIST.2T", tDist2t, 2, 2, "v", kPrefixed},
        {"TDIST", tdistOld, 3, 3, "v"},
        {"T.INV", tInv, 2, 2, "v", kPrefixed},
        {"T.INV.2T", tInv2t, 2, 2, "v", kPrefixed},
        {"TINV", tInv2t, 2, 2, "v"},
        {"CHISQ.DIST", chisqDist, 3, 3, "v", kPrefixed},
        {"CHISQ.DIST.RT", chisqDistRt, 2, 2, "v", kPrefixed},
        {"CHIDIST", chisqDistRt, 2, 2, "v"},
        {"CHISQ.INV", chisqInv, 2, 2, "v", kPrefixed},
        {"CHISQ.INV.RT", chisqInvRt, 2, 2, "v", kPrefixed},
        {"CHIINV", chisqInvRt, 2, 2, "v"},
        {"F.DIST", fDist, 4, 4, "v", kPrefixed},
        {"F.DIST.RT", fDistRt, 3, 3, "v", kPrefixed},
        {"FDIST", fDistRt, 3, 3, "v"},
        {"F.INV", fInv, 3, 3, "v", kPrefixed},
        {"F.INV.RT", fInvRt, 3, 3, "v", kPrefixed},
        {"FINV", fInvRt, 3, 3, "v"},
        {"BETA.DIST", betaDist, 4, 6, "v", kPrefixed},
        {"BETA.INV", betaInv, 3, 5, "v", kPrefixed},
        {"GAMMA.DIST", gammaDist, 4, 4, "v", kPrefixed},
        {"GAMMADIST", gammaDist, 4, 4, "v"},
        {"GAMMA.INV", gammaInv, 3, 3, "v", kPrefixed},
        {"GAMMAINV", gammaInv, 3, 3, "v"},
        {"CONFIDENCE.T", confidenceT, 3, 3, "v", kPrefixed},
        {"T.TEST", tTest, 4, 4, "rrv", kPrefixed},
        {"TTEST", tTest, 4, 4, "rrv"},
        {"F.TEST", fTest, 2, 2, "r", kPrefixed},
        {"FTEST", fTest, 2, 2, "r"},
        {"CHISQ.TEST", chisqTest, 2, 2, "r", kPrefixed},
        {"CHITEST", chisqTest, 2, 2, "r"},
        {"Z.TEST", zTest, 2, 3, "rv", kPrefixed},
        {"ZTEST", zTest, 2, 3, "rv"},
    };
    // The entries are appended after whatever the vector already holds.
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
