// Financial functions: the time value of money (PMT, FV, PV, NPER, RATE, IPMT, PPMT) and the
// discounted cash flows (NPV, IRR, XNPV, XIRR).
#include <cmath>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// Future value with the sign flipped, so money paid in comes out positive; at a zero rate the
// balance only grows by the payments. For example, rate 0.1, nper 2, pmt -100, pv 0 and type 0
// give g = 1.21, so the result is -(-100 * 0.21 / 0.1) = 210.
double fvOf(double rate, double nper, double pmt, double pv, double type)
{
    if (rate == 0) {
        return -(pv + pmt * nper);
    }
    const double g = std::pow(1 + rate, nper);
    // Type 1 moves every payment one period earlier, and that multiplies the annuity part by 1 +
    // rate.
    return -(pv * g + pmt * (1 + rate * type) * (g - 1) / rate);
}

// Solves pv*g + pmt*(1+rate*type)*(g-1)/rate + fv = 0 for pmt. For example, rate 0.1, nper 2, pv
// 1000, fv 0 and type 0 give -(0.1 * 1210) / 0.21 = -576.19. Callers keep nper away from zero,
// which would divide by zero here.
double pmtOf(double rate, double nper, double pv, double fv, double type)
{
    if (rate == 0) {
        return -(pv + fv) / nper;
    }
    const double g = std::pow(1 + rate, nper);
    return -(rate * (fv + pv * g)) / ((1 + rate * type) * (g - 1));
}

// The interest part of payment `per`: the balance before it times the rate; with payments at
// the start of periods the first one carries no interest.
double interestOf(double rate, double per, double payment, double pv, double type)
{
    // A fractional per between 1 and 2 takes the general branch with a fractional count of
    // periods.
    if (per == 1) {
        return type == 1 ? 0 : -pv * rate;
    }
    // fvOf gives the balance with its sign flipped, so balance * rate carries the payment's sign.
    // With start-of-period payments, payment per pays the interest of period per-1. That is
    // charged on the balance after per-2 periods plus the payment made at the start of period
    // per-1.
    const double balance = type == 1 ? fvOf(rate, per - 2, payment, pv, 1) - payment
                                     : fvOf(rate, per - 1, payment, pv, 0);
    return balance * rate;
}

// Reads the first `required` arguments as mandatory numbers and the rest as optional ones with
// defaults[i]. It stops at the first failure, which is left in err. out must hold `total` entries,
// and defaults is read only from index `required` on.
bool args(Evaluator& ev, Args a, std::size_t required, double* out, const double* defaults,
          std::size_t total, Value& err)
{
    for (std::size_t i = 0; i < total; ++i) {
        if (i < required) {
            if (!argNumber(ev, a[i], out[i], err)) {
                return false;
            }
        } else if (!optNumber(ev, a, i, defaults[i], out[i], err)) {
            return false;
        }
    }
    return true;
}

Value pmt(Evaluator& ev, Args a)
{
    double v[5];
    const double d[5] = {0, 0, 0, 0, 0};
    Value err;
    if (!args(ev, a, 3, v, d, 5, err)) {
        return err;
    }
    if (v[0] <= -1) {
        return fail(ErrorCode::Num); // no growth factor below -100%
    }
    // A zero count of periods would divide by zero in pmtOf.
    if (v[1] == 0) {
        return fail(ErrorCode::Num);
    }
    // Any nonzero type counts as payments at the start of each period.
    return numberResult(pmtOf(v[0], v[1], v[2], v[3], v[4] != 0 ? 1 : 0));
}

Value fv(Evaluator& ev, Args a)
{
    double v[5];
    const double d[5] = {0, 0, 0, 0, 0};
    Value err;
    if (!args(ev, a, 3, v, d, 5, err)) {
        return err;
    }
    return numberResult(fvOf(v[0], v[1], v[2], v[3], v[4] != 0 ? 1 : 0));
}

Value pv(Evaluator& ev, Args a)
{
    double v[5];
    const double d[5] = {0, 0, 0, 0, 0};
    Value err;
    if (!args(ev, a, 3, v, d, 5, err)) {
        return err;
    }
    // Inverts the future-value equation: pv = (-fv - annuity) / g. For example, rate 0.1, nper 2,
    // pmt -100 and fv 0 give 210 / 1.21 = 173.55.
    const double rate = v[0], nper = v[1], pmt = v[2], fv = v[3], type = v[4] != 0 ? 1 : 0;
    if (rate == 0) {
        return numberResult(-fv - pmt * nper);
    }
    const double g = std::pow(1 + rate, nper);
    return numberResult((-fv - pmt * (1 + rate * type) * (g - 1) / rate) / g);
}

Value nper(Evaluator& ev, Args a)
{
    double v[5];
    const double d[5] = {0, 0, 0, 0, 0};
    Value err;
    if (!args(ev, a, 3, v, d, 5, err)) {
        return err;
    }
    if (v[0] <= -1) {
        return fail(ErrorCode::Num); // no growth factor below -100%
    }
    const double rate = v[0], pmt = v[1], pv = v[2], fv = v[3], type = v[4] != 0 ? 1 : 0;
    if (rate == 0) {
        if (pmt == 0) {
            return fail(ErrorCode::Num);
        }
        return numberResult(-(pv + fv) / pmt);
    }
    // From pv*g + k*(g-1) + fv = 0 it follows that g = (k - fv) / (k + pv), and n = log g / log(1
    // + rate). For example, rate 0.1, pmt -100, pv 173.55 and fv 0 give k = -1000 and g = -1000 /
    // -826.45 = 1.21, so n = 2.
    const double k = pmt * (1 + rate * type) / rate;
    const double num = k - fv, den = k + pv;
    // The logarithm needs a positive ratio, so a zero or negative ratio is #NUM!.
    if (den == 0 || num / den <= 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult(std::log(num / den) / std::log(1 + rate));
}

Value ipmtPpmt(Evaluator& ev, Args a, bool interest)
{
    double v[6];
    const double d[6] = {0, 0, 0, 0, 0, 0};
    Value err;
    if (!args(ev, a, 4, v, d, 6, err)) {
        return err;
    }
    const double rate = v[0], per = v[1], nper = v[2], pv = v[3], fv = v[4],
                 type = v[5] != 0 ? 1 : 0;
    // A fractional period counts as it is, up to the one after the last.
    if (per < 1 || per >= nper + 1 || rate <= -1) {
        return fail(ErrorCode::Num);
    }
    // The level payment; PPMT is what is left of it after the period's interest.
    const double payment = pmtOf(rate, nper, pv, fv, type);
    return numberResult(interest ? interestOf(rate, per, payment, pv, type)
                                 : payment - interestOf(rate, per, payment, pv, type));
}
Value ipmt(Evaluator& ev, Args a)
{
    return ipmtPpmt(ev, a, true);
}
Value ppmt(Evaluator& ev, Args a)
{
    return ipmtPpmt(ev, a, false);
}

Value rate(Evaluator& ev, Args a)
{
    double v[6];
    // Only the sixth default, the guess of 10%, is ever used, since the first three are required.
    const double d[6] = {0, 0, 0, 0, 0, 0.1};
    Value err;
    if (!args(ev, a, 3, v, d, 6, err)) {
        return err;
    }
    const double nper = v[0], pmt = v[1], pv = v[2], fv = v[3], type = v[4] != 0 ? 1 : 0;
    double r = v[5];
    // Newton's method for at most 100 steps, starting from the guess.
    for (int i = 0; i < 100; ++i) {
        const double f = -fvOf(r, nper, pmt, pv, type) - 0 + 0;
        // f(r) = pv*(1+r)^n + pmt*(1+r*type)*((1+r)^n-1)/r + fv
        const double h = 1e-7 * std::max(1.0, std::fabs(r));
        const double f1 = -fvOf(r + h, nper, pmt, pv, type);
        const double y = f + fv * -1 * -1;
        const double y1 = f1 + fv * -1 * -1;
        (void)y1;
        // The residual pv*(1+r)^n + annuity + fv, which is zero at the rate sought.
        const double g0 = -fvOf(r, nper, pmt, pv, type) - (-fv);
        const double g1 = -fvOf(r + h, nper, pmt, pv, type) - (-fv);
        (void)y;
        const double slope = (g1 - g0) / h;
        // A flat or overflowing slope gives no Newton step.
        if (slope == 0 || !std::isfinite(slope)) {
            return fail(ErrorCode::Num);
        }
        const double next = r - g0 / slope;
        // Settles once a step moves the rate by less than 1e-10.
        if (std::fabs(next - r) < 1e-10) {
            return numberResult(next);
        }
        r = next;
        // At or below -100% the growth factor is zero or negative.
        if (r <= -1) {
            return fail(ErrorCode::Num);
        }
    }
    return fail(ErrorCode::Num);
}

// The first value is discounted one full period. For example, rate 0.1 with values 110 and 121
// gives 100 + 100 = 200.
Value npv(Evaluator& ev, Args a)
{
    double rate = 0;
    Value err;
    if (!argNumber(ev, a[0], rate, err)) {
        return err;
    }
    std::vector<double> xs;
    if (!gatherNumbers(ev, a.subspan(1), Gather::Numbers, xs, err)) {
        return err;
    }
    // Checked after gathering, so an error among the values takes precedence over this #DIV/0!.
    if (rate == -1) {
        return fail(ErrorCode::Div0);
    }
    double total = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        total += xs[i] / std::pow(1 + rate, static_cast<double>(i) + 1);
    }
    return numberResult(total);
}

// A rate above -100% where f is 0: Newton's method from the guess, kept above -1; when that
// does not settle, the sign change of f nearest the guess on a grid of rates, narrowed by
// halves. The flows' count bounds the cost of each step.
template <typename F, typename D> bool solveRate(F f, D df, double guess, double& out)
{
    double r = guess;
    for (int i = 0; i < 100; ++i) {
        const double y = f(r), d = df(r);
        // A non-finite value or a zero derivative leaves Newton's method for the grid search.
        if (!std::isfinite(y) || !std::isfinite(d) || d == 0) {
            break;
        }
        double next = r - y / d;
        if (next <= -1) {
            next = (r - 1) / 2; // halfway to -100%
        }
        // Once the step is small relative to the rate, the grid is not tried. The root is reported
        // only if |f| there is below 1e-6 of the last residual's size (at least 1e-6).
        if (std::fabs(next - r) <= 1e-12 * std::max(1.0, std::fabs(r))) {
            out = next;
            return std::fabs(f(next)) < 1e-6 * std::max(1.0, std::fabs(y));
        }
        r = next;
    }
    // Sign changes on a grid from just above -1 up to 1000%, the one nearest the guess.
    double bestLo = 0, bestHi = 0, bestDistance = -1;
    double prevR = -0.999999, prevY = f(prevR);
    for (int i = 1; i <= 2000; ++i) {
        // Steps of 11/2000 = 0.0055 reach from -0.999999 to about 10.
        const double x = -0.999999 + i * (11.0 / 2000);
        const double y = f(x);
        // A sign change between neighbours whose values are both finite brackets a root.
        if (std::isfinite(prevY) && std::isfinite(y) && (prevY < 0) != (y < 0)) {
            const double distance = std::fabs((prevR + x) / 2 - guess);
            // The bracket whose midpoint is nearest the guess wins; on a tie the lower bracket
            // found first stays.
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                bestLo = prevR;
                bestHi = x;
            }
        }
        prevR = x;
        prevY = y;
    }
    if (bestDistance < 0) {
        return false;
    }
    double lo = bestLo, hi = bestHi, ylo = f(lo);
    // Bisection for at most 200 halvings, or until the bracket is as narrow as doubles allow near
    // lo.
    for (int i = 0; i < 200 && hi - lo > 1e-16 * std::max(1.0, std::fabs(lo)); ++i) {
        const double mid = (lo + hi) / 2;
        const double ym = f(mid);
        // The half that keeps the sign change is kept: lo moves whenever mid has lo's sign.
        if ((ym < 0) == (ylo < 0)) {
            lo = mid;
            ylo = ym;
        } else {
            hi = mid;
        }
    }
    out = (lo + hi) / 2;
    return true;
}

Value irr(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    // Only the first argument supplies the flows; the second is the guess.
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, xs, err)) {
        return err;
    }
    double guess = 0.1;
    if (!optNumber(ev, a, 1, 0.1, guess, err)) {
        return err;
    }
    // A guess at or below -100% is #VALUE! here, while XIRR gives #NUM! for it.
    if (guess <= -1) {
        return fail(ErrorCode::Value);
    }
    // Without both a positive and a negative flow the sum never changes sign, so no rate exists.
    bool pos = false, neg = false;
    for (const double x : xs) {
        pos = pos || x > 0;
        neg = neg || x < 0;
    }
    if (!pos || !neg) {
        return fail(ErrorCode::Num);
    }
    // Unlike npv(), the first flow is not discounted, because its exponent k starts at 0.
    auto f = [&](double r) {
        double y = 0;
        for (std::size_t k = 0; k < xs.size(); ++k) {
            y += xs[k] / std::pow(1 + r, static_cast<double>(k));
        }
        return y;
    };
    // The derivative term by term: d/dr of x(1+r)^-k is -k x (1+r)^-(k+1).
    auto df = [&](double r) {
        double d = 0;
        for (std::size_t k = 0; k < xs.size(); ++k) {
            const auto t = static_cast<double>(k);
            d -= t * xs[k] / std::pow(1 + r, t + 1);
        }
        return d;
    };
    double r = 0;
    if (!solveRate(f, df, guess, r)) {
        return fail(ErrorCode::Num);
    }
    return numberResult(r);
}

bool pairs(Evaluator& ev, Args a, std::vector<double>& values, std::vector<double>& dates,
           Value& err)
{
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, values, err) ||
        !gatherNumbers(ev, a.subspan(1, 1), Gather::Numbers, dates, err)) {
        return false;
    }
    // Values and dates must pair one to one and be non-empty.
    if (values.size() != dates.size() || values.empty()) {
        err = fail(ErrorCode::Num);
        return false;
    }
    for (const double d : dates) {
        // The first date must be the earliest, while the dates after it may come in any order.
        if (d < 0 || d < dates[0]) {
            err = fail(ErrorCode::Num);
            return false;
        }
    }
    return true;
}

double xnpvOf(double rate, const std::vector<double>& v, const std::vector<double>& d)
{
    double total = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Whole days from the first date, over 365, give years. For example, at rate 0.1, -100 on
        // day 0 and 110 on day 365 give -100 + 100 = 0.
        total += v[i] / std::pow(1 + rate, (std::floor(d[i]) - std::floor(d[0])) / 365.0);
    }
    return total;
}

Value xnpv(Evaluator& ev, Args a)
{
    double rate = 0;
    Value err;
    if (!argNumber(ev, a[0], rate, err)) {
        return err;
    }
    std::vector<double> v, d;
    if (!pairs(ev, a.subspan(1), v, d, err)) {
        return err;
    }
    // Checked after the pairs, so their errors come first.
    if (rate < 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult(xnpvOf(rate, v, d));
}

Value xirr(Evaluator& ev, Args a)
{
    // Every value must be a number: a text or a Boolean among them is #VALUE!.
    bool bad = false;
    // Text or Booleans among the values are #VALUE!, checked before the values are gathered as
    // numbers.
    ev.each(a[0], [&](const Value& x, bool) { bad = bad || x.isText() || x.isBoolean(); });
    if (bad) {
        return fail(ErrorCode::Value);
    }
    std::vector<double> v, d;
    Value err;
    // pairs reads the values from argument 0 and the dates from argument 1; the guess is argument
    // 2.
    if (!pairs(ev, a, v, d, err)) {
        return err;
    }
    double guess = 0.1;
    if (!optNumber(ev, a, 2, 0.1, guess, err)) {
        return err;
    }
    bool pos = false, neg = false;
    for (const double x : v) {
        pos = pos || x > 0;
        neg = neg || x < 0;
    }
    if (!pos || !neg || guess <= -1) {
        return fail(ErrorCode::Num);
    }
    auto f = [&](double r) { return xnpvOf(r, v, d); };
    auto df = [&](double r) {
        double s = 0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            // The same year fraction that xnpvOf uses, so f and df agree.
            const double t = (std::floor(d[k]) - std::floor(d[0])) / 365.0;
            s -= t * v[k] / std::pow(1 + r, t + 1);
        }
        return s;
    };
    double r = 0;
    if (!solveRate(f, df, guess, r)) {
        return fail(ErrorCode::Num);
    }
    return numberResult(r);
}

// --- interest over several periods

Value cumulative(Evaluator& ev, Args a, bool interest)
{
    // Checks the raw arguments before any conversion to numbers.
    for (const Value& x : a) {
        if (x.isBoolean()) {
            return fail(ErrorCode::Value); // unlike most, these take no TRUE or FALSE
        }
    }
    double v[6];
    const double d[6] = {0, 0, 0, 0, 0, 0};
    Value err;
    if (!args(ev, a, 6, v, d, 6, err)) {
        return err;
    }
    const double rate = v[0], nper = v[1], pv = v[2];
    // Periods are whole: the first rounds up, the last down.
    const double first = std::ceil(v[3]), last = std::floor(v[4]), type = v[5];
    // The range tests use the raw bounds, so a start of 1.5 passes and becomes period 2. Type must
    // be exactly 0 or 1 here, unlike the other functions, which take any nonzero type as 1.
    if (rate <= 0 || nper <= 0 || pv <= 0 || v[3] < 1 || v[4] < v[3] || last > nper ||
        (type != 0 && type != 1)) {
        return fail(ErrorCode::Num);
    }
    // The loan is taken to end at zero: fv is fixed at 0.
    const double payment = pmtOf(rate, nper, pv, 0, type);
    double total = 0;
    // Bounds such as 2.2 and 2.8 round to 3 and 2, so the loop does not run and the total is 0.
    for (double per = first; per <= last; ++per) {
        const double i = interestOf(rate, per, payment, pv, type);
        total += interest ? i : payment - i;
    }
    return numberResult(total);
}
Value cumipmt(Evaluator& ev, Args a)
{
    return cumulative(ev, a, true);
}
Value cumprinc(Evaluator& ev, Args a)
{
    return cumulative(ev, a, false);
}

Value ispmt(Evaluator& ev, Args a)
{
    double v[4];
    Value err;
    // All four arguments are required, so the defaults pointer is never read.
    if (!args(ev, a, 4, v, v, 4, err)) {
        return err;
    }
    if (v[2] == 0) {
        return fail(ErrorCode::Div0);
    }
    // The interest of period v[1], counted from 0, on a principal repaid in equal parts. For
    // example, rate 0.1, period 1, nper 4 and pv 1000 give 1000 * 0.1 * (0.25 - 1) = -75.
    return numberResult(v[3] * v[0] * (v[1] / v[2] - 1));
}

Value mirr(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    double financeRate = 0, reinvestRate = 0;
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, xs, err) ||
        !argNumber(ev, a[1], financeRate, err) || !argNumber(ev, a[2], reinvestRate, err)) {
        return err;
    }
    const auto n = static_cast<double>(xs.size());
    double futurePositive = 0, presentNegative = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const auto t = static_cast<double>(i);
        if (xs[i] > 0) {
            // Inflows are compounded to the last period at the reinvestment rate. Zeros and
            // outflows are discounted to period 0 at the finance rate.
            futurePositive += xs[i] * std::pow(1 + reinvestRate, n - 1 - t);
        } else {
            presentNegative += xs[i] / std::pow(1 + financeRate, t);
        }
    }
    // Without inflows the rate is -100%; without outflows there is none.
    if (presentNegative == 0 || n < 2) {
        return fail(ErrorCode::Div0);
    }
    // The (n-1)th root of the ratio. For example, -100 and 121 give 1.21^1 - 1 = 0.21.
    return numberResult(std::pow(-futurePositive / presentNegative, 1 / (n - 1)) - 1);
}

Value fvschedule(Evaluator& ev, Args a)
{
    double principal = 0;
    Value err;
    // The principal is reduced to one value before it is read as a number.
    if (!argNumber(ev, ev.scalar(a[0]), principal, err)) {
        return err;
    }
    bool ok = true;
    // Each rate in turn multiplies the principal; empty cells are skipped. The first value that is
    // not a number stops the loop, and its error is returned. For example, 100 with 0.1 and 0.2
    // gives 132.
    ev.each(a[1], [&](const Value& v, bool) {
        if (!ok || v.isEmpty()) {
            return;
        }
        double r = 0;
        if (!argNumber(ev, v, r, err)) {
            ok = false;
            return;
        }
        principal *= 1 + r;
    });
    return ok ? numberResult(principal) : err;
}

// --- rates

Value effect(Evaluator& ev, Args a)
{
    double r = 0, n = 0;
    Value err;
    if (!argNumber(ev, a[0], r, err) || !argNumber(ev, a[1], n, err)) {
        return err;
    }
    // The count of periods is truncated, so 2.9 compounds twice. For example, 0.12 over 12 gives
    // 1.01^12 - 1 = 0.1268.
    n = std::trunc(n);
    if (r <= 0 || n < 1) {
        return fail(ErrorCode::Num);
    }
    return numberResult(std::pow(1 + r / n, n) - 1);
}
Value nominal(Evaluator& ev, Args a)
{
    double r = 0, n = 0;
    Value err;
    if (!argNumber(ev, a[0], r, err) || !argNumber(ev, a[1], n, err)) {
        return err;
    }
    // The inverse of EFFECT, and the count is truncated the same way.
    n = std::trunc(n);
    if (r <= 0 || n < 1) {
        return fail(ErrorCode::Num);
    }
    return numberResult(n * (std::pow(1 + r, 1 / n) - 1));
}
Value rri(Evaluator& ev, Args a)
{
    double n = 0, pv = 0, fv = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], pv, err) ||
        !argNumber(ev, a[2], fv, err)) {
        return err;
    }
    // A zero present value would divide by zero.
    if (n <= 0 || pv == 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult(std::pow(fv / pv, 1 / n) - 1);
}
Value pduration(Evaluator& ev, Args a)
{
    double r = 0, pv = 0, fv = 0;
    Value err;
    if (!argNumber(ev, a[0], r, err) || !argNumber(ev, a[1], pv, err) ||
        !argNumber(ev, a[2], fv, err)) {
        return err;
    }
    if (r <= 0 || pv <= 0 || fv <= 0) {
        return fail(ErrorCode::Num);
    }
    // log1p keeps precision when the rate is small.
    return numberResult((std::log(fv) - std::log(pv)) / std::log1p(r));
}

// --- depreciation

Value sln(Evaluator& ev, Args a)
{
    double cost = 0, salvage = 0, life = 0;
    Value err;
    if (!argNumber(ev, a[0], cost, err) || !argNumber(ev, a[1], salvage, err) ||
        !argNumber(ev, a[2], life, err)) {
        return err;
    }
    if (life == 0) {
        return fail(ErrorCode::Div0);
    }
    return numberResult((cost - salvage) / life);
}
Value syd(Evaluator& ev, Args a)
{
    double cost = 0, salvage = 0, life = 0, per = 0;
    Value err;
    if (!argNumber(ev, a[0], cost, err) || !argNumber(ev, a[1], salvage, err) ||
        !argNumber(ev, a[2], life, err) || !argNumber(ev, a[3], per, err)) {
        return err;
    }
    // A period past the life is #NUM!.
    if (life <= 0 || per <= 0 || per > life) {
        return fail(ErrorCode::Num);
    }
    // The period's share of the digits summed from 1 to the life. For example, cost 1000, salvage
    // 0, life 4 and period 1 give 1000 * 4 * 2 / 20 = 400.
    return numberResult((cost - salvage) * (life - per + 1) * 2 / (life * (life + 1)));
}
// Fixed-declining balance: a rate rounded to three decimals, the first year prorated by the
// months it has and the remainder of those months in a year after the life.
Value db(Evaluator& ev, Args a)
{
    double cost = 0, salvage = 0, life = 0, period = 0, months = 12;
    Value err;
    if (!argNumber(ev, a[0], cost, err) || !argNumber(ev, a[1], salvage, err) ||
        !argNumber(ev, a[2], life, err) || !argNumber(ev, a[3], period, err) ||
        (a.size() > 4 && !argNumber(ev, a[4], months, err))) {
        return err;
    }
    period = std::trunc(period);
    months = std::trunc(months);
    // Only a partial first year allows one period beyond the life.
    if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || months < 1 || months > 12 ||
        period > life + (months < 12 ? 1 : 0) || life > 10000) {
        return fail(ErrorCode::Num);
    }
    // Returns before salvage / cost would divide by zero.
    if (cost == 0) {
        return Value::number(0);
    }
    // For example, cost 1000, salvage 100 and life 3 give 1 - 0.1^(1/3) = 0.5358, which rounds to
    // 0.536.
    const double rate = roundDecimal(1 - std::pow(salvage / cost, 1 / life), 3);
    double total = 0, dep = 0;
    // Every year up to the one asked for is computed, because each depends on the total taken
    // before it; the last one is returned.
    for (double p = 1; p <= period; ++p) {
        if (p == 1) {
            dep = cost * rate * months / 12;
        } else if (p == std::floor(life) + 1) {
            dep = (cost - total) * rate * (12 - months) / 12;
        } else {
            dep = (cost - total) * rate;
        }
        total += dep;
    }
    return numberResult(dep);
}
Value ddb(Evaluator& ev, Args a)
{
    double cost = 0, salvage = 0, life = 0, period = 0, factor = 2;
    Value err;
    if (!argNumber(ev, a[0], cost, err) || !argNumber(ev, a[1], salvage, err) ||
        !argNumber(ev, a[2], life, err) || !argNumber(ev, a[3], period, err) ||
        (a.size() > 4 && !argNumber(ev, a[4], factor, err))) {
        return err;
    }
    if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || period > life || factor <= 0) {
        return fail(ErrorCode::Num);
    }
    // What the periods before took, in closed form, so a fractional period counts as well;
    // no period takes the book value below the salvage.
    const double rate = std::min(factor / life, 1.0);
    double before = 0;
    if (period == std::floor(period) && period <= 10000) {
        // whole periods one by one, as the sums of the application come out
        for (double p = 1; p < period; ++p) {
            before += std::min((cost - before) * rate, std::max(0.0, cost - salvage - before));
        }
    } else {
        before = cost * (1 - std::pow(1 - rate, period - 1));
    }
    // For example, cost 1000, salvage 100, life 5, factor 2 and period 2 give rate 0.4 and before
    // = 400, so the result is 600 * 0.4 = 240.
    const double dep = std::min((cost - before) * rate, std::max(0.0, cost - salvage - before));
    return numberResult(dep);
}

// --- dollar prices written in fractions (1.02 with fraction 16 is 1 2/16)

Value dollarFraction(Evaluator& ev, Args a, bool toDecimal)
{
    if (a[0].isBoolean() || a[1].isBoolean()) {
        return fail(ErrorCode::Value); // a price or fraction of TRUE is refused
    }
    double x = 0, fraction = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], fraction, err)) {
        return err;
    }
    // The fraction is truncated, so 16.9 counts as 16.
    fraction = std::trunc(fraction);
    if (fraction < 0) {
        return fail(ErrorCode::Num);
    }
    if (fraction == 0) {
        return fail(ErrorCode::Div0);
    }
    const double whole = std::trunc(x);
    // The power of ten at or above the fraction: 16 gives 100, and 10 gives 10. For example,
    // DOLLARDE(1.02, 16) is 1 + 0.02 * 100 / 16 = 1.125, and DOLLARFR(1.125, 16) is 1 + 0.125 * 16
    // / 100 = 1.02. trunc keeps the sign of a negative price on both parts.
    const double scale = std::pow(10.0, std::ceil(std::log10(fraction)));
    const double part = x - whole;
    return numberResult(toDecimal ? whole + part * scale / fraction
                                  : whole + part * fraction / scale);
}
Value dollarDe(Evaluator& ev, Args a)
{
    return dollarFraction(ev, a, true);
}
Value dollarFr(Evaluator& ev, Args a)
{
    return dollarFraction(ev, a, false);
}

} // namespace

void addFinancialFunctions(std::vector<FunctionDef>& out)
{
    // In "vr", NPV's rate is a single value and every later letter repeats 'r'. In "rv", IRR takes
    // its flows whole and its guess as a value.
    const FunctionDef defs[] = {
        {"PMT", pmt, 3, 5, "v"},
        {"FV", fv, 3, 5, "v"},
        {"PV", pv, 3, 5, "v"},
        {"NPER", nper, 3, 5, "v"},
        {"RATE", rate, 3, 6, "v"},
        {"IPMT", ipmt, 4, 6, "v"},
        {"PPMT", ppmt, 4, 6, "v"},
        {"NPV", npv, 2, 255, "vr"},
        {"IRR", irr, 1, 2, "rv"},
        {"XNPV", xnpv, 3, 3, "vrr"},
        {"XIRR", xirr, 2, 3, "rrv"},
        {"CUMIPMT", cumipmt, 6, 6, "v"},
        {"CUMPRINC", cumprinc, 6, 6, "v"},
        {"ISPMT", ispmt, 4, 4, "v"},
        {"MIRR", mirr, 3, 3, "rv"},
        {"FVSCHEDULE", fvschedule, 2, 2, "r"},
        {"EFFECT", effect, 2, 2, "v"},
        {"NOMINAL", nominal, 2, 2, "v"},
        {"RRI", rri, 3, 3, "v", kPrefixed},
        {"PDURATION", pduration, 3, 3, "v", kPrefixed},
        {"SLN", sln, 3, 3, "v"},
        {"SYD", syd, 4, 4, "v"},
        {"DB", db, 4, 5, "v"},
        {"DDB", ddb, 4, 5, "v"},
        {"DOLLARDE", dollarDe, 2, 2, "v"},
        {"DOLLARFR", dollarFr, 2, 2, "v"},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
