// Securities: the coupon schedule of a bond (COUPPCD, COUPNCD, COUPNUM and the day counts of
// its periods), the price, yield and duration of coupon bonds, accrued interest, discounted
// securities and Treasury bills. Coupon dates step back from maturity by whole periods, each
// counted from maturity itself, so that a bond maturing on the last day of a month pays on the
// last day of every month it pays in, and days are counted by the bond's day-count basis.
#include <algorithm>
#include <cmath>

#include "sheets/calc/DateMath.h"
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// A date argument as the securities functions read it: a serial's whole days, not negative.
bool dateArg(Evaluator& ev, const Value& v, double& out, Value& err)
{
    if (!argNumber(ev, v, out, err)) {
        return false;
    }
    out = std::floor(out);
    Ymd ignored;
    if (out < 0 || !dateFromSerial(out, ev.dates(), ignored)) {
        err = fail(ErrorCode::Num);
        return false;
    }
    return true;
}

// The basis argument at i (0 when left out): 0 to 4, else #NUM!.
bool basisArg(Evaluator& ev, Args a, std::size_t i, int& out, Value& err)
{
    double b = 0;
    if (!optNumber(ev, a, i, 0, b, err)) {
        return false;
    }
    b = std::trunc(b);
    if (b < 0 || b > 4) {
        err = fail(ErrorCode::Num);
        return false;
    }
    out = static_cast<int>(b);
    return true;
}

bool frequencyArg(Evaluator& ev, const Value& v, int& out, Value& err)
{
    double f = 0;
    if (!argNumber(ev, v, f, err)) {
        return false;
    }
    f = std::trunc(f);
    if (f != 1 && f != 2 && f != 4) {
        err = fail(ErrorCode::Num);
        return false;
    }
    out = static_cast<int>(f);
    return true;
}

// Days from one serial to a later one by a basis: months of 30 days for 0 (US) and 4
// (European), actual days for the others.
double daysBetween(double from, double to, int basis, DateSystem dates)
{
    if (basis == 0 || basis == 4) {
        Ymd a, b;
        dateFromSerial(from, dates, a);
        dateFromSerial(to, dates, b);
        return days360(a, b, basis == 4);
    }
    return to - from;
}

// The date `months` months before `anchor`, on the same day of the month, or the month's last
// day when anchor is a last day or the month is shorter.
double monthsBefore(const Ymd& anchor, int months, DateSystem dates)
{
    const int total = anchor.year * 12 + (anchor.month - 1) - months;
    const int year = total / 12, month = total % 12 + 1;
    const bool lastDay = anchor.day == daysInMonth(anchor.year, anchor.month);
    const int day =
        lastDay ? daysInMonth(year, month) : std::min(anchor.day, daysInMonth(year, month));
    double s = 0;
    serialFromDate(year, month, day, dates, s);
    return s;
}

// A coupon bond's settlement, maturity, frequency and basis, and where the settlement falls in
// its schedule.
struct Coupons {
    double settle = 0, maturity = 0;
    int frequency = 1, basis = 0;
    double previous = 0, next = 0; // the coupon dates around the settlement
    int remaining = 0;             // coupons from the settlement to maturity
    DateSystem dates = DateSystem::D1900;

    double daysBefore() const { return daysBetween(previous, settle, basis, dates); } // A
    double periodDays() const                                                         // E
    {
        if (basis == 1) {
            return next - previous;
        }
        return (basis == 3 ? 365.0 : 360.0) / frequency;
    }
    double daysAfter() const // DSC
    {
        if (basis == 0 || basis == 4) {
            return periodDays() - daysBefore();
        }
        return next - settle;
    }
};

// Reads settlement and maturity at 0 and 1, the frequency and basis at the given positions,
// and lays out the schedule. False with #NUM! for a settlement on or after maturity.
bool coupons(Evaluator& ev, Args a, std::size_t frequencyAt, std::size_t basisAt, Coupons& c,
             Value& err)
{
    if (!dateArg(ev, a[0], c.settle, err) || !dateArg(ev, a[1], c.maturity, err) ||
        !frequencyArg(ev, a[frequencyAt], c.frequency, err) ||
        !basisArg(ev, a, basisAt, c.basis, err)) {
        return false;
    }
    if (c.settle >= c.maturity) {
        err = fail(ErrorCode::Num);
        return false;
    }
    c.dates = ev.dates();
    Ymd m;
    dateFromSerial(c.maturity, c.dates, m);
    const int step = 12 / c.frequency;
    // Whole periods between the two dates, give or take one: then settle on the exact one.
    Ymd s;
    dateFromSerial(c.settle, c.dates, s);
    int k = std::max(1, ((m.year - s.year) * 12 + (m.month - s.month)) / step);
    while (k > 1 && monthsBefore(m, (k - 1) * step, c.dates) <= c.settle) {
        --k;
    }
    while (monthsBefore(m, k * step, c.dates) > c.settle) {
        ++k;
    }
    c.remaining = k;
    c.previous = monthsBefore(m, k * step, c.dates);
    c.next = monthsBefore(m, (k - 1) * step, c.dates);
    return true;
}

template <typename F> Value coupon(Evaluator& ev, Args a, F f)
{
    Coupons c;
    Value err;
    if (!coupons(ev, a, 2, 3, c, err)) {
        return err;
    }
    return numberResult(f(c));
}

Value coupDayBs(Evaluator& ev, Args a)
{
    return coupon(ev, a, [](const Coupons& c) { return c.daysBefore(); });
}
Value coupDays(Evaluator& ev, Args a)
{
    return coupon(ev, a, [](const Coupons& c) { return c.periodDays(); });
}
Value coupDaysNc(Evaluator& ev, Args a)
{
    return coupon(ev, a, [](const Coupons& c) { return c.daysAfter(); });
}
Value coupNcd(Evaluator& ev, Args a)
{
    return coupon(ev, a, [](const Coupons& c) { return c.next; });
}
Value coupPcd(Evaluator& ev, Args a)
{
    return coupon(ev, a, [](const Coupons& c) { return c.previous; });
}
Value coupNum(Evaluator& ev, Args a)
{
    return coupon(ev, a, [](const Coupons& c) { return static_cast<double>(c.remaining); });
}

// The price per 100 of face value of a coupon bond at a yield.
double priceOf(const Coupons& c, double rate, double yield, double redemption)
{
    // The fraction of a period to the next coupon is what the period's days leave after those
    // accrued, by every basis (COUPDAYSNC counts actual days for some).
    const double e = c.periodDays(), accrued = c.daysBefore(), dsc = e - accrued;
    const double perPeriod = 100 * rate / c.frequency;
    const int n = c.remaining;
    if (n == 1) {
        return (redemption + perPeriod) / (1 + dsc / e * yield / c.frequency) -
               perPeriod * accrued / e;
    }
    const double base = 1 + yield / c.frequency;
    double price = redemption / std::pow(base, n - 1 + dsc / e);
    for (int k = 1; k <= n; ++k) {
        price += perPeriod / std::pow(base, k - 1 + dsc / e);
    }
    return price - perPeriod * accrued / e;
}

// PRICE(settlement, maturity, rate, yld, redemption, frequency, [basis])
Value price(Evaluator& ev, Args a)
{
    Coupons c;
    double rate = 0, yield = 0, redemption = 0;
    Value err;
    if (!coupons(ev, a, 5, 6, c, err) || !argNumber(ev, a[2], rate, err) ||
        !argNumber(ev, a[3], yield, err) || !argNumber(ev, a[4], redemption, err)) {
        return err;
    }
    if (rate < 0 || yield < 0 || redemption <= 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult(priceOf(c, rate, yield, redemption));
}

// YIELD(settlement, maturity, rate, pr, redemption, frequency, [basis]): closed form for one
// coupon left, else the yield at which PRICE gives the price (the price falls as the yield
// rises, so a bracket and bisection after Newton's steps always ends).
Value yieldF(Evaluator& ev, Args a)
{
    Coupons c;
    double rate = 0, pr = 0, redemption = 0;
    Value err;
    if (!coupons(ev, a, 5, 6, c, err) || !argNumber(ev, a[2], rate, err) ||
        !argNumber(ev, a[3], pr, err) || !argNumber(ev, a[4], redemption, err)) {
        return err;
    }
    if (rate < 0 || pr <= 0 || redemption <= 0) {
        return fail(ErrorCode::Num);
    }
    if (c.remaining == 1) {
        const double e = c.periodDays(), accrued = c.daysBefore(), dsr = e - accrued;
        const double paid = pr / 100 + accrued / e * rate / c.frequency;
        return numberResult((redemption / 100 + rate / c.frequency - paid) / paid * c.frequency *
                            e / dsr);
    }
    double lo = -c.frequency + 1e-10, hi = 1;
    while (priceOf(c, rate, hi, redemption) > pr && hi < 1e6) {
        hi *= 2;
    }
    double y = rate > 0 ? rate : 0.05;
    for (int i = 0; i < 200; ++i) {
        const double f = priceOf(c, rate, y, redemption) - pr;
        if (f == 0) {
            return numberResult(y);
        }
        if (f > 0) {
            lo = y;
        } else {
            hi = y;
        }
        const double h = 1e-7;
        const double d =
            (priceOf(c, rate, y + h, redemption) - priceOf(c, rate, y - h, redemption)) / (2 * h);
        double next = d != 0 ? y - f / d : (lo + hi) / 2;
        if (!(next > lo && next < hi)) {
            next = (lo + hi) / 2;
        }
        // Done once a step no longer moves the yield by more than its last digits.
        if (std::fabs(next - y) <= 1e-15 * std::max(1.0, std::fabs(y)) || hi - lo <= 1e-16) {
            return numberResult(next);
        }
        y = next;
    }
    return fail(ErrorCode::Num);
}

// DURATION and MDURATION(settlement, maturity, coupon, yld, frequency, [basis]): the weighted
// mean time of the cash flows, in years; the modified one divided by 1 + yld / frequency.
Value duration(Evaluator& ev, Args a, bool modified)
{
    Coupons c;
    double rate = 0, yield = 0;
    Value err;
    if (!coupons(ev, a, 4, 5, c, err) || !argNumber(ev, a[2], rate, err) ||
        !argNumber(ev, a[3], yield, err)) {
        return err;
    }
    if (rate < 0 || yield < 0) {
        return fail(ErrorCode::Num);
    }
    const double first = c.daysAfter() / c.periodDays();
    const double base = 1 + yield / c.frequency, perPeriod = 100 * rate / c.frequency;
    double weighted = 0, total = 0;
    for (int k = 1; k <= c.remaining; ++k) {
        const double t = k - 1 + first;
        const double flow = perPeriod + (k == c.remaining ? 100 : 0);
        const double pv = flow / std::pow(base, t);
        weighted += t * pv;
        total += pv;
    }
    const double years = weighted / total / c.frequency;
    return numberResult(modified ? years / base : years);
}
Value durationF(Evaluator& ev, Args a)
{
    return duration(ev, a, false);
}
Value mduration(Evaluator& ev, Args a)
{
    return duration(ev, a, true);
}

// ACCRINT(issue, first_interest, settlement, rate, par, frequency, [basis], [calc_method]):
// interest in periods of the schedule that runs through first_interest, counted as the
// application counts it: from the issue to the start of the period that ends on first_interest
// (each whole period 1, the issue's own period its days over its normal length), then from
// that start to the settlement, however far, over that period's normal length (negative when
// the settlement comes before it); past first_interest, by periods again. With calc_method
// FALSE, only the issue's own period, when it begins after a coupon date, and the days from
// the start of that last period.
Value accrint(Evaluator& ev, Args a)
{
    double issue = 0, first = 0, settle = 0, rate = 0, par = 0;
    int frequency = 1, basis = 0;
    bool fromIssue = true;
    Value err;
    if (!dateArg(ev, a[0], issue, err) || !dateArg(ev, a[1], first, err) ||
        !dateArg(ev, a[2], settle, err) || !argNumber(ev, a[3], rate, err) ||
        !argNumber(ev, a[4], par, err) || !frequencyArg(ev, a[5], frequency, err) ||
        !basisArg(ev, a, 6, basis, err) || !optBool(a, 7, true, fromIssue, err)) {
        return err;
    }
    if (rate <= 0 || par <= 0 || issue >= settle) {
        return fail(ErrorCode::Num);
    }
    const DateSystem dates = ev.dates();
    Ymd anchor;
    dateFromSerial(first, dates, anchor);
    const int step = 12 / frequency;
    // Coupon date j: j periods after first_interest (negative j: before it).
    auto couponAt = [&](int j) { return monthsBefore(anchor, -j * step, dates); };
    auto normal = [&](int j) {
        return basis == 1 ? couponAt(j + 1) - couponAt(j)
                          : (basis == 3 ? 365.0 : 360.0) / frequency;
    };
    const double start = couponAt(-1);
    double periods = 0;
    double from = issue; // where the last stretch is counted from
    if (issue < start) {
        int j = -1;
        while (couponAt(j) > issue && j > -100000) {
            --j;
        }
        // The issue's own period; one the issue begins counts whole, whatever its days, and
        // like the whole periods after it is not counted with calc_method FALSE.
        if (issue != couponAt(j)) {
            periods += daysBetween(issue, couponAt(j + 1), basis, dates) / normal(j);
        } else if (fromIssue) {
            periods += 1;
        }
        if (fromIssue) {
            periods += -1 - (j + 1);
        }
        from = start;
    }
    if (!fromIssue || settle <= first) {
        periods += daysBetween(from, settle, basis, dates) / normal(-1);
    } else {
        // Past first_interest: the period that ends there, whole periods up to the one the
        // settlement falls in (a settlement on a coupon date ends its period), and that one.
        periods += from == start ? 1 : daysBetween(from, first, basis, dates) / normal(-1);
        int j = 0;
        while (couponAt(j + 1) < settle && j < 100000) {
            ++j;
            periods += 1;
        }
        periods += daysBetween(couponAt(j), settle, basis, dates) / normal(j);
    }
    return numberResult(par * rate / frequency * periods);
}

// The part of a year from one date to another by a basis, or false with #NUM!.
bool fraction(double from, double to, int basis, DateSystem dates, double& out, Value& err)
{
    out = yearFraction(from, to, basis, dates);
    if (std::isnan(out) || out <= 0) {
        err = fail(ErrorCode::Num);
        return false;
    }
    return true;
}

// ACCRINTM(issue, settlement, rate, par, [basis]): interest paid at maturity.
Value accrintm(Evaluator& ev, Args a)
{
    double issue = 0, settle = 0, rate = 0, par = 0, years = 0;
    int basis = 0;
    Value err;
    if (!dateArg(ev, a[0], issue, err) || !dateArg(ev, a[1], settle, err) ||
        !argNumber(ev, a[2], rate, err) || !argNumber(ev, a[3], par, err) ||
        !basisArg(ev, a, 4, basis, err)) {
        return err;
    }
    if (rate <= 0 || par <= 0 || issue >= settle ||
        !fraction(issue, settle, basis, ev.dates(), years, err)) {
        return rate <= 0 || par <= 0 || issue >= settle ? fail(ErrorCode::Num) : err;
    }
    return numberResult(par * rate * years);
}

// The discounted securities: settlement, maturity, two amounts, [basis]; f gets the two
// amounts and the part of a year between the dates.
template <typename F> Value discounted(Evaluator& ev, Args a, F f)
{
    double settle = 0, maturity = 0, x = 0, y = 0, years = 0;
    int basis = 0;
    Value err;
    if (!dateArg(ev, a[0], settle, err) || !dateArg(ev, a[1], maturity, err) ||
        !argNumber(ev, a[2], x, err) || !argNumber(ev, a[3], y, err) ||
        !basisArg(ev, a, 4, basis, err)) {
        return err;
    }
    if (x <= 0 || y <= 0 || settle >= maturity ||
        !fraction(settle, maturity, basis, ev.dates(), years, err)) {
        return fail(ErrorCode::Num);
    }
    return numberResult(f(x, y, years));
}
Value disc(Evaluator& ev, Args a)
{
    return discounted(
        ev, a, [](double pr, double redemption, double t) { return (1 - pr / redemption) / t; });
}
Value pricedisc(Evaluator& ev, Args a)
{
    return discounted(ev, a, [](double discount, double redemption, double t) {
        return redemption * (1 - discount * t);
    });
}
Value yielddisc(Evaluator& ev, Args a)
{
    return discounted(
        ev, a, [](double pr, double redemption, double t) { return (redemption - pr) / pr / t; });
}
Value intrate(Evaluator& ev, Args a)
{
    return discounted(ev, a, [](double investment, double redemption, double t) {
        return (redemption - investment) / investment / t;
    });
}
Value received(Evaluator& ev, Args a)
{
    Value v = discounted(ev, a, [](double investment, double discount, double t) {
        return investment / (1 - discount * t);
    });
    return v.isNumber() && v.num() <= 0 ? fail(ErrorCode::Num) : v;
}

// PRICEMAT and YIELDMAT(settlement, maturity, issue, rate, yld or pr, [basis]): securities that
// pay their interest at maturity.
Value atMaturity(Evaluator& ev, Args a, bool yield)
{
    double settle = 0, maturity = 0, issue = 0, rate = 0, x = 0;
    int basis = 0;
    Value err;
    if (!dateArg(ev, a[0], settle, err) || !dateArg(ev, a[1], maturity, err) ||
        !dateArg(ev, a[2], issue, err) || !argNumber(ev, a[3], rate, err) ||
        !argNumber(ev, a[4], x, err) || !basisArg(ev, a, 5, basis, err)) {
        return err;
    }
    if (rate < 0 || x < 0 || (yield && x == 0) || settle >= maturity || issue > settle) {
        return fail(ErrorCode::Num);
    }
    const DateSystem d = ev.dates();
    const double dim = yearFraction(issue, maturity, basis, d);
    const double accrued = yearFraction(issue, settle, basis, d);
    const double dsm = yearFraction(settle, maturity, basis, d);
    if (std::isnan(dim) || std::isnan(accrued) || std::isnan(dsm) || dsm <= 0) {
        return fail(ErrorCode::Num);
    }
    if (yield) {
        const double paid = x / 100 + accrued * rate;
        return numberResult(((1 + dim * rate) - paid) / paid / dsm);
    }
    return numberResult((100 + dim * rate * 100) / (1 + dsm * x) - accrued * rate * 100);
}
Value pricemat(Evaluator& ev, Args a)
{
    return atMaturity(ev, a, false);
}
Value yieldmat(Evaluator& ev, Args a)
{
    return atMaturity(ev, a, true);
}

// Treasury bills: settlement, maturity at most a year later, and a discount rate or a price.
bool bill(Evaluator& ev, Args a, double& days, double& x, Value& err)
{
    double settle = 0, maturity = 0;
    if (!dateArg(ev, a[0], settle, err) || !dateArg(ev, a[1], maturity, err) ||
        !argNumber(ev, a[2], x, err)) {
        return false;
    }
    days = maturity - settle;
    Ymd s;
    dateFromSerial(settle, ev.dates(), s);
    double yearLater = 0;
    serialFromDate(s.year + 1, s.month, s.day, ev.dates(), yearLater);
    if (x <= 0 || days <= 0 || maturity > yearLater) {
        err = fail(ErrorCode::Num);
        return false;
    }
    return true;
}
Value tbillprice(Evaluator& ev, Args a)
{
    double days = 0, discount = 0;
    Value err;
    if (!bill(ev, a, days, discount, err)) {
        return err;
    }
    const double p = 100 * (1 - discount * days / 360);
    return p <= 0 ? fail(ErrorCode::Num) : numberResult(p);
}
Value tbillyield(Evaluator& ev, Args a)
{
    double days = 0, pr = 0;
    Value err;
    if (!bill(ev, a, days, pr, err)) {
        return err;
    }
    return numberResult((100 - pr) / pr * 360 / days);
}
// The bond-equivalent yield: simple interest up to half a year; past it, the yield of a bond
// with one coupon at the half year that costs the bill's price.
Value tbilleq(Evaluator& ev, Args a)
{
    double days = 0, discount = 0;
    Value err;
    if (!bill(ev, a, days, discount, err)) {
        return err;
    }
    const double p = 100 * (1 - discount * days / 360);
    if (p <= 0) {
        return fail(ErrorCode::Num);
    }
    if (days <= 182) {
        return numberResult(365 * discount / (360 - discount * days));
    }
    const double t = days / (days > 365 ? 366 : 365); // a year later, across a 29 February
    return numberResult((-t + std::sqrt(t * t - (2 * t - 1) * (1 - 100 / p))) / (t - 0.5));
}

} // namespace

void addBondFunctions(std::vector<FunctionDef>& out)
{
    const FunctionDef defs[] = {
        {"COUPDAYBS", coupDayBs, 3, 4, "v"},
        {"COUPDAYS", coupDays, 3, 4, "v"},
        {"COUPDAYSNC", coupDaysNc, 3, 4, "v"},
        {"COUPNCD", coupNcd, 3, 4, "v"},
        {"COUPNUM", coupNum, 3, 4, "v"},
        {"COUPPCD", coupPcd, 3, 4, "v"},
        {"PRICE", price, 6, 7, "v"},
        {"YIELD", yieldF, 6, 7, "v"},
        {"DURATION", durationF, 5, 6, "v"},
        {"MDURATION", mduration, 5, 6, "v"},
        {"ACCRINT", accrint, 6, 8, "v"},
        {"ACCRINTM", accrintm, 3, 5, "v"},
        {"DISC", disc, 4, 5, "v"},
        {"PRICEDISC", pricedisc, 4, 5, "v"},
        {"YIELDDISC", yielddisc, 4, 5, "v"},
        {"INTRATE", intrate, 4, 5, "v"},
        {"RECEIVED", received, 4, 5, "v"},
        {"PRICEMAT", pricemat, 5, 6, "v"},
        {"YIELDMAT", yieldmat, 5, 6, "v"},
        {"TBILLPRICE", tbillprice, 3, 3, "v"},
        {"TBILLYIELD", tbillyield, 3, 3, "v"},
        {"TBILLEQ", tbilleq, 3, 3, "v"},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
