// Calendar arithmetic on serial numbers. The 1900 system counts a 29 February 1900 that never
// was, because the first spreadsheets did; dates from March 1900 on are therefore one day
// further from 1899-12-31 than the calendar says.
#include "sheets/calc/DateMath.h"

#include <cmath>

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

} // namespace sheets::calc
