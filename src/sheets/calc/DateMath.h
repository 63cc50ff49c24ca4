#pragma once

#include <cstdint>

#include "sheets/NumberFormat.h"

// Serial day numbers and calendar dates, as the spreadsheet counts them: the 1900 system with
// its 29 February 1900 (serial 60) and the 1904 system.
namespace sheets::calc {

struct Ymd {
    int year = 1900, month = 1, day = 1;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month and day may overflow or underflow:
// month 13 is January of the next year, day 0 the last day of the month before).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
Ymd civilFromDays(std::int64_t days);

// The serial of a date as DATE(year, month, day) gives it, months and days carried over;
// false when it lies before the system's first day or after 9999-12-31.
bool serialFromDate(std::int64_t year, std::int64_t month, std::int64_t day, DateSystem dates,
                    double& serial);
// The date of a serial day (its integer part); false outside the range the system shows.
bool dateFromSerial(double serial, DateSystem dates, Ymd& out);
// 1 (Sunday) to 7.
int weekdayOfSerial(double serial, DateSystem dates);
bool isLeapYear(std::int64_t year);
int daysInMonth(std::int64_t year, int month);
double januaryFirst(int year, DateSystem dates);
// Days between two dates counted in months of 30 days, as DAYS360 counts them: the US method,
// or the European one.
double days360(const Ymd& d1, const Ymd& d2, bool european);
// The part of a year between two serials (their integer parts, in either order) by a day-count
// basis: 0 US 30/360, 1 actual/actual, 2 actual/360, 3 actual/365, 4 European 30/360. NaN
// for another basis or a serial outside the system's dates.
double yearFraction(double s1, double s2, int basis, DateSystem dates);

} // namespace sheets::calc
