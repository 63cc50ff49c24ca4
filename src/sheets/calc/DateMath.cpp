// Calendar arithmetic on serial numbers. The 1900 system counts a 29 February 1900 that never
// was, because the first spreadsheets did; dates from March 1900 on are therefore one day
// further from 1899-12-31 than the calendar says.
#include "sheets/calc/DateMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sheets::calc {

namespace {
// Days since 1970-01-01 of 1899-12-31 and 1904-01-01.
const std::int64_t k1899_12_31 = daysFromCivil(1899, 12, 31);
const std::int64_t k1904_01_01 = daysFromCivil(1904, 1, 1);
constexpr double kLast1900 = 2958465; // 9999-12-31
} // namespace

std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // Carry months into years first, then count days from the first of that month.
    std::int64_t m0 = m - 1;
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    const std::int64_t mm = m0 + 1;
    y -= mm <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (d - 1);
}

Ymd civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return Ymd{static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

bool isLeapYear(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[(m - 1) % 12];
}

bool serialFromDate(std::int64_t year, std::int64_t month, std::int64_t day, DateSystem dates,
                    double& serial)
{
    // The year after the months carry over must be the calendar's: DATE(9999,13,-1) is
    // #NUM! although its days would bring it back into 9999.
    const std::int64_t carried = year + (month > 0 ? (month - 1) / 12 : (month - 12) / 12);
    if (carried > 9999) {
        return false;
    }
    if (dates == DateSystem::D1904) {
        const std::int64_t s = daysFromCivil(year, month, day) - k1904_01_01;
        if (s < 0 || s > static_cast<std::int64_t>(kLast1900) - 1462) {
            return false;
        }
        serial = static_cast<double>(s);
        return true;
    }
    std::int64_t s = daysFromCivil(year, month, day) - k1899_12_31;
    if (s >= 60) {
        ++s; // the phantom 29 February 1900
    }
    if (s < 0 || s > static_cast<std::int64_t>(kLast1900)) {
        return false;
    }
    serial = static_cast<double>(s);
    return true;
}

bool dateFromSerial(double serial, DateSystem dates, Ymd& out)
{
    if (!(serial >= 0) ||
        serial >= (dates == DateSystem::D1904 ? kLast1900 - 1461 : kLast1900 + 1)) {
        return false;
    }
    std::int64_t s = static_cast<std::int64_t>(std::floor(serial));
    if (dates == DateSystem::D1904) {
        out = civilFromDays(s + k1904_01_01);
        return true;
    }
    if (s == 60) {
        out = Ymd{1900, 2, 29};
        return true;
    }
    if (s == 0) {
        out = Ymd{1900, 1, 0};
        return true;
    }
    if (s > 60) {
        --s;
    }
    out = civilFromDays(s + k1899_12_31);
    return true;
}

int weekdayOfSerial(double serial, DateSystem dates)
{
    std::int64_t s = static_cast<std::int64_t>(std::floor(serial));
    if (dates == DateSystem::D1904) {
        s += 1462;
    }
    // Serial 1 (1900-01-01) is a Sunday to the 1900 system, which counts the phantom day.
    return static_cast<int>(((s - 1) % 7 + 7) % 7) + 1;
}

double januaryFirst(int year, DateSystem dates)
{
    double s = 0;
    serialFromDate(year, 1, 1, dates, s);
    return s;
}

namespace {
bool lastOfFebruary(const Ymd& d)
{
    return d.month == 2 && d.day == daysInMonth(d.year, 2);
}

} // namespace

double yearFraction(double s1, double s2, int basis, DateSystem dates)
{
    s1 = std::floor(s1);
    s2 = std::floor(s2);
    if (s1 > s2) {
        std::swap(s1, s2);
    }
    Ymd d1, d2;
    if (basis < 0 || basis > 4 || !dateFromSerial(s1, dates, d1) ||
        !dateFromSerial(s2, dates, d2)) {
        return std::nan("");
    }
    const double actual = s2 - s1;
    switch (static_cast<int>(basis)) {
    case 0: {
        int day1 = d1.day, day2 = d2.day;
        if (day1 == 31 && day2 == 31) {
            day1 = day2 = 30;
        } else if (day1 == 31) {
            day1 = 30;
        } else if (day1 == 30 && day2 == 31) {
            day2 = 30;
        } else if (lastOfFebruary(d1) && lastOfFebruary(d2)) {
            day1 = day2 = 30;
        } else if (lastOfFebruary(d1)) {
            day1 = 30;
        }
        return ((360.0 * (d2.year - d1.year) + 30.0 * (d2.month - d1.month) + (day2 - day1)) / 360);
    }
    case 1: {
        const bool withinYear =
            d1.year == d2.year ||
            (d2.year == d1.year + 1 &&
             (d1.month > d2.month || (d1.month == d2.month && d1.day >= d2.day)));
        if (withinYear) {
            double length = 365;
            if (d1.year == d2.year) {
                length = isLeapYear(d1.year) ? 366 : 365;
            } else {
                // a 29 February between the two dates makes the year 366 days
                auto feb29 = [&](int y) {
                    double f = 0;
                    return isLeapYear(y) && serialFromDate(y, 2, 29, dates, f) && f >= s1 &&
                           f <= s2;
                };
                if (feb29(d1.year) || feb29(d2.year)) {
                    length = 366;
                }
            }
            return (actual / length);
        }
        const double years = d2.year - d1.year + 1;
        const double total = januaryFirst(d2.year + 1, dates) - januaryFirst(d1.year, dates);
        return (actual / (total / years));
    }
    case 2:
        return (actual / 360);
    case 3:
        return (actual / 365);
    default: {
        const int day1 = std::min(d1.day, 30), day2 = std::min(d2.day, 30);
        return ((360.0 * (d2.year - d1.year) + 30.0 * (d2.month - d1.month) + (day2 - day1)) / 360);
    }
    }
}

double days360(const Ymd& d1, const Ymd& d2, bool european)
{
    int day1 = d1.day, day2 = d2.day, m2 = d2.month, y2 = d2.year;
    if (european) {
        day1 = std::min(day1, 30);
        day2 = std::min(day2, 30);
    } else {
        // The US method: a start on the last day of its month is the 30th; an end on the 31st
        // is the 30th, or the 1st of the next month when the start is before the 30th.
        if (day1 == daysInMonth(d1.year, d1.month)) {
            day1 = 30;
        }
        if (day2 == 31) {
            if (day1 < 30) {
                day2 = 1;
                if (++m2 > 12) {
                    m2 = 1;
                    ++y2;
                }
            } else {
                day2 = 30;
            }
        }
    }
    return 360.0 * (y2 - d1.year) + 30.0 * (m2 - d1.month) + (day2 - day1);
}

} // namespace sheets::calc
