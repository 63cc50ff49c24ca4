// Financial functions: the time value of money (PMT, FV, PV, NPER, RATE, IPMT, PPMT) and the
// discounted cash flows (NPV, IRR, XNPV, XIRR).
#include <cmath>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

double fvOf(double rate, double nper, double pmt, double pv, double type)
{
    if (rate == 0) {
        return -(pv + pmt * nper);
    }
    const double g = std::pow(1 + rate, nper);
    return -(pv * g + pmt * (1 + rate * type) * (g - 1) / rate);
}

double pmtOf(double rate, double nper, double pv, double fv, double type)
{
    if (rate == 0) {
        return -(pv + fv) / nper;
    }
    const double g = std::pow(1 + rate, nper);
    return -(rate * (fv + pv * g)) / ((1 + rate * type) * (g - 1));
}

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
    if (v[1] == 0) {
        return fail(ErrorCode::Num);
    }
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
    const double rate = v[0], pmt = v[1], pv = v[2], fv = v[3], type = v[4] != 0 ? 1 : 0;
    if (rate == 0) {
        if (pmt == 0) {
            return fail(ErrorCode::Num);
        }
        return numberResult(-(pv + fv) / pmt);
    }
    const double k = pmt * (1 + rate * type) / rate;
    const double num = k - fv, den = k + pv;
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
    if (per < 1 || per > nper) {
        return fail(ErrorCode::Num);
    }
    const double payment = pmtOf(rate, nper, pv, fv, type);
    double ipmt = 0;
    if (per == 1 && type == 1) {
        ipmt = 0;
    } else {
        const double balance = fvOf(rate, per - 1 - type, payment, pv, type);
        // interest of the period on the balance after per-1 payments
        if (type == 1) {
            ipmt = fvOf(rate, per - 2, payment, pv, 1) * rate - payment * rate;
            ipmt = (fvOf(rate, per - 1, payment, pv, 1) - payment) * rate;
        } else {
            ipmt = balance * rate;
        }
    }
    return numberResult(interest ? ipmt : payment - ipmt);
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
    const double d[6] = {0, 0, 0, 0, 0, 0.1};
    Value err;
    if (!args(ev, a, 3, v, d, 6, err)) {
        return err;
    }
    const double nper = v[0], pmt = v[1], pv = v[2], fv = v[3], type = v[4] != 0 ? 1 : 0;
    double r = v[5];
    for (int i = 0; i < 100; ++i) {
        const double f = -fvOf(r, nper, pmt, pv, type) - 0 + 0;
        // f(r) = pv*(1+r)^n + pmt*(1+r*type)*((1+r)^n-1)/r + fv
        const double h = 1e-7 * std::max(1.0, std::fabs(r));
        const double f1 = -fvOf(r + h, nper, pmt, pv, type);
        const double y = f + fv * -1 * -1;
        const double y1 = f1 + fv * -1 * -1;
        (void)y1;
        const double g0 = -fvOf(r, nper, pmt, pv, type) - (-fv);
        const double g1 = -fvOf(r + h, nper, pmt, pv, type) - (-fv);
        (void)y;
        const double slope = (g1 - g0) / h;
        if (slope == 0 || !std::isfinite(slope)) {
            return fail(ErrorCode::Num);
        }
        const double next = r - g0 / slope;
        if (std::fabs(next - r) < 1e-10) {
            return numberResult(next);
        }
        r = next;
        if (r <= -1) {
            return fail(ErrorCode::Num);
        }
    }
    return fail(ErrorCode::Num);
}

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
    if (rate == -1) {
        return fail(ErrorCode::Div0);
    }
    double total = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        total += xs[i] / std::pow(1 + rate, static_cast<double>(i) + 1);
    }
    return numberResult(total);
}

Value irr(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, xs, err)) {
        return err;
    }
    double guess = 0.1;
    if (!optNumber(ev, a, 1, 0.1, guess, err)) {
        return err;
    }
    bool pos = false, neg = false;
    for (const double x : xs) {
        pos = pos || x > 0;
        neg = neg || x < 0;
    }
    if (!pos || !neg) {
        return fail(ErrorCode::Num);
    }
    double r = guess;
    for (int i = 0; i < 50; ++i) {
        double f = 0, df = 0;
        for (std::size_t k = 0; k < xs.size(); ++k) {
            const double t = static_cast<double>(k);
            f += xs[k] / std::pow(1 + r, t);
            df -= t * xs[k] / std::pow(1 + r, t + 1);
        }
        if (df == 0) {
            return fail(ErrorCode::Num);
        }
        const double next = r - f / df;
        if (std::fabs(next - r) < 1e-12) {
            return numberResult(next);
        }
        r = next;
    }
    return fail(ErrorCode::Num);
}

bool pairs(Evaluator& ev, Args a, std::vector<double>& values, std::vector<double>& dates,
           Value& err)
{
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, values, err) ||
        !gatherNumbers(ev, a.subspan(1, 1), Gather::Numbers, dates, err)) {
        return false;
    }
    if (values.size() != dates.size() || values.empty()) {
        err = fail(ErrorCode::Num);
        return false;
    }
    for (const double d : dates) {
        if (d < dates[0]) {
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
    return numberResult(xnpvOf(rate, v, d));
}

Value xirr(Evaluator& ev, Args a)
{
    std::vector<double> v, d;
    Value err;
    if (!pairs(ev, a, v, d, err)) {
        return err;
    }
    double r = 0.1;
    if (!optNumber(ev, a, 2, 0.1, r, err)) {
        return err;
    }
    for (int i = 0; i < 100; ++i) {
        const double f = xnpvOf(r, v, d);
        double df = 0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            const double t = (std::floor(d[k]) - std::floor(d[0])) / 365.0;
            df -= t * v[k] / std::pow(1 + r, t + 1);
        }
        if (df == 0 || !std::isfinite(df)) {
            return fail(ErrorCode::Num);
        }
        const double next = r - f / df;
        if (std::fabs(next - r) < 1e-12) {
            return numberResult(next);
        }
        r = next;
        if (r <= -1) {
            r = -0.99;
        }
    }
    return fail(ErrorCode::Num);
}

} // namespace

void addFinancialFunctions(std::vector<FunctionDef>& out)
{
    const FunctionDef defs[] = {
        {"PMT", pmt, 3, 5, "v"},     {"FV", fv, 3, 5, "v"},       {"PV", pv, 3, 5, "v"},
        {"NPER", nper, 3, 5, "v"},   {"RATE", rate, 3, 6, "v"},   {"IPMT", ipmt, 4, 6, "v"},
        {"PPMT", ppmt, 4, 6, "v"},   {"NPV", npv, 2, 255, "vr"},  {"IRR", irr, 1, 2, "rv"},
        {"XNPV", xnpv, 3, 3, "vrr"}, {"XIRR", xirr, 2, 3, "rrv"},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
