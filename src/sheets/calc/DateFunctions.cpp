// Date and time functions on serial numbers of the workbook's date system.
#include <algorithm>
#include <cmath>

#include "sheets/calc/DateMath.h"
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// A serial day argument: a number, or a text that reads as a date.
bool serialArg(Evaluator& ev, const Value& v, double& out, Value& err)
{
    // argNumber does the reading, and on failure it leaves its own error in err. Only a negative
    // result is rejected here, as #NUM!. The fraction is kept, so each caller floors it or uses
    // the time part as it needs.
    if (!argNumber(ev, v, out, err)) {
        return false;
    }
    if (out < 0) {
        err = fail(ErrorCode::Num);
        return false;
    }
    return true;
}

bool ymdArg(Evaluator& ev, const Value& v, Ymd& out, Value& err)
{
    double s = 0;
    if (!serialArg(ev, v, s, err)) {
        return false;
    }
    // dateFromSerial turns down serials past the last day of 9999, which becomes #NUM!. In the
    // 1900 system serial 0 comes back as 1900-01-00, so callers can see a day of 0.
    if (!dateFromSerial(s, ev.dates(), out)) {
        err = fail(ErrorCode::Num);
        return false;
    }
    return true;
}

Value date(Evaluator& ev, Args a)
{
    double y = 0, m = 0, d = 0;
    Value err;
    if (!argNumber(ev, a[0], y, err) || !argNumber(ev, a[1], m, err) ||
        !argNumber(ev, a[2], d, err)) {
        return err;
    }
    y = std::trunc(y);
    m = std::trunc(m);
    d = std::trunc(d);
    // Each part is bounded before being cast to int64 for serialFromDate; a year of 10000 or more
    // is #NUM! at once.
    if (y < 0 || y >= 10000 || std::fabs(m) > 1e7 || std::fabs(d) > 1e9) {
        return fail(ErrorCode::Num);
    }
    if (y < 1900) {
        // DATE(99,1,1) becomes 1999-01-01, and DATE(1899,1,1) becomes 3799-01-01.
        y += 1900; // two-digit and short years count from 1900
    }
    double serial = 0;
    // The 1900 system's day 0 and its phantom 29 February come from day counting alone.
    if (ev.dates() == DateSystem::D1900 && y == 1900 && m == 1 && d == 0) {
        return Value::number(0);
    }
    // Months and days beyond their ranges carry over. DATE(2024,14,1) is 2025-02-01 and
    // DATE(2024,3,0) is 2024-02-29.
    if (!serialFromDate(static_cast<std::int64_t>(y), static_cast<std::int64_t>(m),
                        static_cast<std::int64_t>(d), ev.dates(), serial)) {
        return fail(ErrorCode::Num);
    }
    return Value::number(serial);
}

Value time(Evaluator& ev, Args a)
{
    double h = 0, m = 0, s = 0;
    Value err;
    if (!argNumber(ev, a[0], h, err) || !argNumber(ev, a[1], m, err) ||
        !argNumber(ev, a[2], s, err)) {
        return err;
    }
    // Negative parts are allowed while the total stays at or above zero. TIME(1,-30,0) is 1800
    // seconds, or 0.0208333.
    const double total = std::trunc(h) * 3600 + std::trunc(m) * 60 + std::trunc(s);
    if (total < 0 || h > 32767 || m > 32767 || s > 32767) {
        return fail(ErrorCode::Num);
    }
    // Whole days wrap away. TIME(25,0,0) is 3600 / 86400, about 0.0417.
    return Value::number(std::fmod(total, 86400.0) / 86400.0);
}

Value datePart(Evaluator& ev, Args a, int which)
{
    Ymd d;
    Value err;
    if (!ymdArg(ev, a[0], d, err)) {
        return err;
    }
    // which picks the part: 0 is the year, 1 the month and 2 the day.
    return Value::number(which == 0 ? d.year : which == 1 ? d.month : d.day);
}
Value year(Evaluator& ev, Args a)
{
    return datePart(ev, a, 0);
}
Value month(Evaluator& ev, Args a)
{
    return datePart(ev, a, 1);
}
Value day(Evaluator& ev, Args a)
{
    return datePart(ev, a, 2);
}

// Seconds of the day, rounded to the millisecond as the application shows times.
Value timePart(Evaluator& ev, Args a, int which)
{
    double s = 0;
    Value err;
    if (!serialArg(ev, a[0], s, err)) {
        return err;
    }
    // Only the fraction of the day matters, so 45000.75 and 0.75 both give 64800 seconds: hour 18,
    // minute 0, second 0.
    const double frac = s - std::floor(s);
    // Adding 0.5 rounds to the nearest second. The 1e-9 lifts fractions that fall a hair below an
    // exact half-second through floating error.
    const auto secs = static_cast<std::int64_t>(std::floor(frac * 86400.0 + 0.5 + 1e-9));
    // A fraction within half a second of 1 rounds up to 86400, and this modulo wraps it to
    // midnight.
    const std::int64_t t = secs % 86400;
    return Value::number(static_cast<double>(which == 0   ? t / 3600
                                             : which == 1 ? (t / 60) % 60
                                                          : t % 60));
}
Value hour(Evaluator& ev, Args a)
{
    return timePart(ev, a, 0);
}
Value minute(Evaluator& ev, Args a)
{
    return timePart(ev, a, 1);
}
Value second(Evaluator& ev, Args a)
{
    return timePart(ev, a, 2);
}

Value today(Evaluator& ev, Args)
{
    // Flooring drops the time of day that NOW keeps.
    return Value::number(std::floor(ev.now()));
}
Value now(Evaluator& ev, Args)
{
    return Value::number(ev.now());
}

Value weekday(Evaluator& ev, Args a)
{
    double s = 0, type = 1;
    Value err;
    if (!serialArg(ev, a[0], s, err) || !optNumber(ev, a, 1, 1, type, err)) {
        return err;
    }
    const int w = weekdayOfSerial(s, ev.dates()); // 1 = Sunday
    // The type is truncated, so 2.7 acts as 2.
    const int t = static_cast<int>(type);
    switch (t) {
    case 1:
    case 17:
        return Value::number(w);
    case 2:
    case 11:
        // Moves Monday to 1 and Sunday to 7. Sunday (w 1) gives 6 % 7 + 1 = 7.
        return Value::number((w + 5) % 7 + 1);
    case 3:
        // The same shift without the + 1, so Monday is 0 and Sunday is 6.
        return Value::number((w + 5) % 7);
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
        const int start = t - 10; // 12: Tuesday ... 16: Saturday (1 = Sunday)
        // The weekday whose 1 = Sunday number equals start gets 1. For type 14, start is 4, so w 4
        // gives 1 and w 3 gives 7.
        return Value::number((w - start + 7) % 7 + 1);
    }
    default:
        return fail(ErrorCode::Num);
    }
}

Value edateEomonth(Evaluator& ev, Args a, bool end)
{
    Ymd d;
    double months = 0;
    Value err;
    // A boolean is checked before any conversion, since argNumber might otherwise read it as a
    // number.
    if (a[1].isBoolean()) {
        return fail(ErrorCode::Value); // EDATE(x, TRUE) is no count of months
    }
    if (!ymdArg(ev, a[0], d, err) || !argNumber(ev, a[1], months, err)) {
        return err;
    }
    // Months are counted from year 0, with the truncated offset added. From 2024-01-31 and 1
    // month: 2024 * 12 + 0 + 1 = 24289, which is year 2024, month 2.
    std::int64_t total = static_cast<std::int64_t>(d.year) * 12 + (d.month - 1) +
                         static_cast<std::int64_t>(std::trunc(months));
    // A negative total is pinned to year -1 so the range check below rejects it. Integer division
    // would otherwise round toward zero.
    const std::int64_t y = total >= 0 ? total / 12 : -1;
    const int m = static_cast<int>(total - y * 12) + 1;
    // Results before 1900 are #NUM! in both date systems.
    if (y < 1900 || y > 9999) {
        return fail(ErrorCode::Num);
    }
    const int dim = daysInMonth(y, m);
    // The start day is clamped to the target month, so 2024-01-31 plus one month is 2024-02-29.
    // The max lifts the 1900-01-00 of serial 0 to day 1.
    const int day = end ? dim : std::min(std::max(d.day, 1), dim);
    double serial = 0;
    if (!serialFromDate(y, m, day, ev.dates(), serial)) {
        return fail(ErrorCode::Num);
    }
    return Value::number(serial);
}
Value edate(Evaluator& ev, Args a)
{
    return edateEomonth(ev, a, false);
}
Value eomonth(Evaluator& ev, Args a)
{
    return edateEomonth(ev, a, true);
}

Value datevalue(Evaluator& ev, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    const auto n = textToNumber(s, ev.dates());
    // Only a missing result or one below 1 is refused in the end. A text with '/' or '-' may also
    // read as a value between 0 and 1; one without them must read as at least 1.
    if (!n || *n < 0 || s.find_first_of("/-") == std::string::npos) {
        if (!n || *n < 1) {
            return fail(ErrorCode::Value);
        }
    }
    // The time part is dropped.
    return Value::number(std::floor(*n));
}

Value timevalue(Evaluator& ev, Args a)
{
    std::string s;
    Value err;
    if (!argText(a[0], s, err)) {
        return err;
    }
    const auto n = textToNumber(s, ev.dates());
    // The text must hold a ':'. The date part is dropped, so "2024-01-01 18:00" gives 0.75.
    if (!n || s.find(':') == std::string::npos) {
        return fail(ErrorCode::Value);
    }
    return Value::number(*n - std::floor(*n));
}

Value days(Evaluator& ev, Args a)
{
    double e = 0, s = 0;
    Value err;
    if (!serialArg(ev, a[0], e, err) || !serialArg(ev, a[1], s, err)) {
        return err;
    }
    // The times are dropped before subtracting, and an end before the start gives a negative
    // count.
    return Value::number(std::floor(e) - std::floor(s));
}

Value datedif(Evaluator& ev, Args a)
{
    double s = 0, e = 0;
    std::string unit;
    Value err;
    if (!serialArg(ev, a[0], s, err) || !serialArg(ev, a[1], e, err) || !argText(a[2], unit, err)) {
        return err;
    }
    s = std::floor(s);
    e = std::floor(e);
    if (s > e) {
        return fail(ErrorCode::Num);
    }
    Ymd x, y;
    if (!dateFromSerial(s, ev.dates(), x) || !dateFromSerial(e, ev.dates(), y)) {
        return fail(ErrorCode::Num);
    }
    // Units are matched without regard to case, so "md" works; any unknown unit falls through to
    // #NUM!.
    unit = upperText(unit);
    // This counts whole months, one fewer when the end day is before the start day. 2024-01-31 to
    // 2024-03-30 gives 2 - 1 = 1.
    int months = (y.year - x.year) * 12 + (y.month - x.month);
    if (y.day < x.day) {
        --months;
    }
    if (unit == "D") {
        return Value::number(e - s);
    }
    if (unit == "M") {
        return Value::number(months);
    }
    if (unit == "Y") {
        return Value::number(months / 12);
    }
    if (unit == "YM") {
        return Value::number(months % 12);
    }
    if (unit == "MD") {
        // A negative difference borrows the length of the month before the end's month. For
        // 2024-01-31 to 2024-03-30 that is -1 + 29 = 28.
        int dd = y.day - x.day;
        if (dd < 0) {
            const int pm = y.month == 1 ? 12 : y.month - 1;
            const int py = y.month == 1 ? y.year - 1 : y.year;
            dd += daysInMonth(py, pm);
        }
        return Value::number(dd);
    }
    if (unit == "YD") {
        double shifted = 0;
        int yy = y.year;
        // The start's month and day are moved into the end's year, or into the year before when
        // they fall later in the year than the end. A 29 February moved into a common year carries
        // to 1 March through serialFromDate.
        if (y.month < x.month || (y.month == x.month && y.day < x.day)) {
            --yy;
        }
        if (!serialFromDate(yy, x.month, x.day, ev.dates(), shifted)) {
            return fail(ErrorCode::Num);
        }
        return Value::number(e - shifted);
    }
    return fail(ErrorCode::Num);
}

// --- weeks

// The serial of 1 January of a year.
// 0 Monday ... 6 Sunday.
int mondayBased(double serial, DateSystem dates)
{
    // Sunday (w 1) gives 6 and Monday (w 2) gives 0.
    return (weekdayOfSerial(serial, dates) + 5) % 7;
}

int isoWeek(double serial, DateSystem dates, const Ymd& d)
{
    const double day = std::floor(serial);
    const int doy = static_cast<int>(day - januaryFirst(d.year, dates)) + 1;
    const int wd = mondayBased(day, dates) + 1; // 1 Monday ... 7 Sunday
    // This is the ISO rule that week 1 holds the year's first Thursday. 2021-01-01, a Friday,
    // gives (1 - 5 + 10) / 7 = 0.
    const int week = (doy - wd + 10) / 7;
    auto weeksIn = [&](int year) {
        const int jan1 = mondayBased(januaryFirst(year, dates), dates);
        // A year has 53 ISO weeks when it starts on a Thursday, or on a Wednesday in a leap year.
        // 2020 starts on a Wednesday and is a leap year, so 2021-01-01 is in week 53.
        return jan1 == 3 || (jan1 == 2 && isLeapYear(year)) ? 53 : 52;
    };
    if (week < 1) {
        return weeksIn(d.year - 1);
    }
    // Days after the year's last ISO week belong to week 1 of the next year.
    return week > weeksIn(d.year) ? 1 : week;
}

Value isoWeekNum(Evaluator& ev, Args a)
{
    double s = 0;
    Ymd d;
    Value err;
    // The same argument is read twice, once as a serial for the day and once as a date for its
    // year; ymdArg also rejects dates past 9999.
    if (!serialArg(ev, a[0], s, err) || !ymdArg(ev, a[0], d, err)) {
        return err;
    }
    return Value::number(isoWeek(s, ev.dates(), d));
}

Value weekNum(Evaluator& ev, Args a)
{
    double s = 0, type = 1;
    Ymd d;
    Value err;
    if (!serialArg(ev, a[0], s, err) || !ymdArg(ev, a[0], d, err) ||
        !optNumber(ev, a, 1, 1, type, err)) {
        return err;
    }
    const int t = static_cast<int>(type);
    if (t == 21) {
        return Value::number(isoWeek(s, ev.dates(), d));
    }
    int start = 0; // the first day of a week, 0 Monday ... 6 Sunday
    if (t == 1 || t == 17) {
        start = 6;
    } else if (t == 2 || t == 11) {
        start = 0;
    } else if (t >= 12 && t <= 16) {
        // Types 12 to 16 start the week on Tuesday (1) through Saturday (5).
        start = t - 11;
    } else {
        return fail(ErrorCode::Num);
    }
    const double jan1 = januaryFirst(d.year, ev.dates());
    // offset is how many days of week 1 come before 1 January. Take type 1 in 2024, whose 1
    // January is a Monday: (0 - 6 + 7) % 7 = 1, so Saturday the 6th gives (5 + 1) / 7 + 1 = 1 and
    // Sunday the 7th gives 2.
    const int offset = (mondayBased(jan1, ev.dates()) - start + 7) % 7;
    const int doy = static_cast<int>(std::floor(s) - jan1);
    return Value::number((doy + offset) / 7 + 1);
}

// --- working days

// Which days of the week are the weekend, Monday first; false for a code the application
// rejects.
bool weekendOf(Evaluator& ev, const Value& v, bool mask[7], Value& err)
{
    std::fill(mask, mask + 7, false);
    if (v.isEmpty()) {
        // An empty weekend value means Saturday and Sunday.
        mask[5] = mask[6] = true;
        return true;
    }
    if (v.isText()) {
        const std::string& s = v.str();
        // A pattern of all ones would leave no working day, and the counting loop in workdayWith
        // would never end.
        if (s.size() != 7 || s.find_first_not_of("01") != std::string::npos || s == "1111111") {
            err = fail(ErrorCode::Value);
            return false;
        }
        for (int i = 0; i < 7; ++i) {
            mask[i] = s[static_cast<std::size_t>(i)] == '1';
        }
        return true;
    }
    double code = 0;
    if (!argNumber(ev, v, code, err)) {
        return false;
    }
    const int c = static_cast<int>(code);
    if (code != c) {
        err = fail(ErrorCode::Num);
        return false;
    }
    if (c >= 1 && c <= 7) {
        // Codes 1 to 7 mark two days in a row. Code 1 marks indices 5 and 6 (Saturday and Sunday),
        // and code 2 marks 6 and 0 (Sunday and Monday).
        mask[(c + 4) % 7] = mask[(c + 5) % 7] = true;
    } else if (c >= 11 && c <= 17) {
        // Codes 11 to 17 mark one day: 11 marks Sunday, 12 Monday and 17 Saturday.
        mask[(c - 11 + 6) % 7] = true;
    } else {
        err = fail(ErrorCode::Num);
        return false;
    }
    return true;
}

bool holidaysOf(Evaluator& ev, const Value& v, std::vector<double>& out, Value& err)
{
    bool ok = true;
    ev.each(v, [&](const Value& h, bool) {
        // After the first error the rest of the values are skipped, so err keeps that first error.
        if (!ok || h.isEmpty()) {
            return;
        }
        double x = 0;
        if (!argNumber(ev, h, x, err)) {
            ok = false;
            return;
        }
        if (x < 0) {
            err = fail(ErrorCode::Num);
            ok = false;
            return;
        }
        out.push_back(std::floor(x));
    });
    // Sorting lets workdayWith use binary_search. Removing duplicates keeps workingDays from
    // subtracting one holiday twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return ok;
}

// Working days from `from` to `to` inclusive (from <= to).
double workingDays(double from, double to, const bool weekend[7], const std::vector<double>& hol,
                   DateSystem dates)
{
    int perWeek = 0;
    for (int i = 0; i < 7; ++i) {
        perWeek += weekend[i] ? 0 : 1;
    }
    const double span = to - from + 1;
    const double weeks = std::floor(span / 7);
    // Each whole week adds perWeek working days; only the remaining 0 to 6 days are checked one by
    // one. Ten days from a Monday, with Saturday and Sunday off, give 5 plus the 3 weekdays left.
    double n = weeks * perWeek;
    for (double d = from + weeks * 7; d <= to; ++d) {
        n += weekend[mondayBased(d, dates)] ? 0 : 1;
    }
    for (const double h : hol) {
        // Holidays outside the span, or on a weekend day, are not subtracted.
        if (h >= from && h <= to && !weekend[mondayBased(h, dates)]) {
            n -= 1;
        }
    }
    return n;
}

Value networkDaysWith(Evaluator& ev, Args a, const Value& weekendArg, const Value* holidays)
{
    double from = 0, to = 0;
    Value err;
    Value f = ev.scalar(a[0]), t = ev.scalar(a[1]);
    // Errors are reported in argument order: the dates first, then the weekend, then the holidays.
    if (!serialArg(ev, f, from, err) || !serialArg(ev, t, to, err)) {
        return err;
    }
    bool weekend[7];
    if (!weekendOf(ev, weekendArg, weekend, err)) {
        return err;
    }
    std::vector<double> hol;
    if (holidays != nullptr && !holidaysOf(ev, *holidays, hol, err)) {
        return err;
    }
    from = std::floor(from);
    to = std::floor(to);
    if (from <= to) {
        return Value::number(workingDays(from, to, weekend, hol, ev.dates()));
    }
    // A reversed span counts the same days with a minus sign: Monday back to Friday is -2.
    return Value::number(-workingDays(to, from, weekend, hol, ev.dates()));
}
Value networkDays(Evaluator& ev, Args a)
{
    // An empty weekend value gives Saturday and Sunday, as NETWORKDAYS has no weekend argument.
    return networkDaysWith(ev, a, Value(), a.size() > 2 ? &a[2] : nullptr);
}
Value networkDaysIntl(Evaluator& ev, Args a)
{
    const Value weekend = a.size() > 2 ? ev.scalar(a[2]) : Value();
    return networkDaysWith(ev, a, weekend, a.size() > 3 ? &a[3] : nullptr);
}

Value workdayWith(Evaluator& ev, Args a, const Value& weekendArg, const Value* holidays)
{
    double start = 0, count = 0;
    Value err;
    Value s0 = ev.scalar(a[0]), n0 = ev.scalar(a[1]);
    if (!serialArg(ev, s0, start, err) || !argNumber(ev, n0, count, err)) {
        return err;
    }
    bool weekend[7];
    if (!weekendOf(ev, weekendArg, weekend, err)) {
        return err;
    }
    std::vector<double> hol;
    if (holidays != nullptr && !holidaysOf(ev, *holidays, hol, err)) {
        return err;
    }
    start = std::floor(start);
    count = std::trunc(count);
    constexpr double kLastSerial = 2958465; // 9999-12-31
    // A count larger than the whole date range could never end in range. Bounding it here also
    // bounds the loop below.
    if (std::fabs(count) > kLastSerial) {
        return fail(ErrorCode::Num);
    }
    const double step = count < 0 ? -1 : 1;
    double day = start;
    // The start day itself is never counted, so a count of 0 returns the start even when it falls
    // on a weekend.
    for (double left = std::fabs(count); left > 0;) {
        day += step;
        // Stepping before serial 0 or past kLastSerial is #NUM!.
        if (day < 0 || day > kLastSerial) {
            return fail(ErrorCode::Num);
        }
        if (!weekend[mondayBased(day, ev.dates())] &&
            !std::binary_search(hol.begin(), hol.end(), day)) {
            --left;
        }
    }
    return Value::number(day);
}
Value workday(Evaluator& ev, Args a)
{
    return workdayWith(ev, a, Value(), a.size() > 2 ? &a[2] : nullptr);
}
Value workdayIntl(Evaluator& ev, Args a)
{
    const Value weekend = a.size() > 2 ? ev.scalar(a[2]) : Value();
    return workdayWith(ev, a, weekend, a.size() > 3 ? &a[3] : nullptr);
}

// --- day counts of 360-day years and YEARFRAC

Value days360(Evaluator& ev, Args a)
{
    Ymd d1, d2;
    bool european = false;
    Value err;
    if (!ymdArg(ev, a[0], d1, err) || !ymdArg(ev, a[1], d2, err) ||
        !optBool(a, 2, false, european, err)) {
        return err;
    }
    return Value::number(days360(d1, d2, european));
}

Value yearFrac(Evaluator& ev, Args a)
{
    double s1 = 0, s2 = 0, basis = 0;
    Value err;
    if (!serialArg(ev, a[0], s1, err) || !serialArg(ev, a[1], s2, err) ||
        !optNumber(ev, a, 2, 0, basis, err)) {
        return err;
    }
    // yearFraction returns NaN for a basis outside 0 to 4 or for a date it cannot turn into a
    // calendar date.
    const double f = yearFraction(s1, s2, static_cast<int>(std::trunc(basis)), ev.dates());
    return std::isnan(f) ? fail(ErrorCode::Num) : numberResult(f);
}

} // namespace

void addDateFunctions(std::vector<FunctionDef>& out)
{
    const FunctionDef defs[] = {
        {"DATE", date, 3, 3, "v"},
        {"TIME", time, 3, 3, "v"},
        {"YEAR", year, 1, 1, "v"},
        {"MONTH", month, 1, 1, "v"},
        {"DAY", day, 1, 1, "v"},
        {"HOUR", hour, 1, 1, "v"},
        {"MINUTE", minute, 1, 1, "v"},
        {"SECOND", second, 1, 1, "v"},
        {"TODAY", today, 0, 0, "v", kVolatile},
        {"NOW", now, 0, 0, "v", kVolatile},
        {"WEEKDAY", weekday, 1, 2, "v"},
        {"EDATE", edate, 2, 2, "v"},
        {"EOMONTH", eomonth, 2, 2, "v"},
        {"DATEVALUE", datevalue, 1, 1, "v"},
        {"TIMEVALUE", timevalue, 1, 1, "v"},
        {"DAYS", days, 2, 2, "v", kPrefixed},
        {"DATEDIF", datedif, 3, 3, "v"},
        {"WEEKNUM", weekNum, 1, 2, "v"},
        {"ISOWEEKNUM", isoWeekNum, 1, 1, "v", kPrefixed},
        {"NETWORKDAYS", networkDays, 2, 3, "r"},
        {"NETWORKDAYS.INTL", networkDaysIntl, 2, 4, "r", kPrefixed},
        {"WORKDAY", workday, 2, 3, "r"},
        {"WORKDAY.INTL", workdayIntl, 2, 4, "r", kPrefixed},
        {"DAYS360", days360, 2, 3, "v"},
        {"YEARFRAC", yearFrac, 2, 3, "v"},
    };
    // The entries are appended after whatever out already holds.
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
