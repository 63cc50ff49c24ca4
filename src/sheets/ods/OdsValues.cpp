/*
 * Turns the value attributes of OpenDocument cells into the engine's numbers. Plain doubles pass
 * through from_chars. Dates become serial days from 1899-12-30 through a proleptic Gregorian day
 * count, with a shared hh:mm:ss reader supplying the fractional time of day. Durations are summed
 * in seconds and returned as days.
 */
#include "sheets/ods/OdsValues.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace sheets::ods {

namespace {

// Reads an unsigned decimal integer of at most `most` digits at text[i].
bool digits(std::string_view text, std::size_t& i, std::size_t most, std::int64_t& out)
{
    const std::size_t begin = i;
    out = 0;
    // At most `most` digits are taken, so a six-digit year cannot overflow; i is left at the first
    // character not used.
    while (i < text.size() && i - begin < most && text[i] >= '0' && text[i] <= '9') {
        out = out * 10 + (text[i] - '0');
        ++i;
    }
    return i > begin;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // Years are counted from March so that February's leap day falls last: March maps to month 0
    // and February to 11. Traced for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4·146097 + 135080 − 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    // This rounds toward minus infinity for negative years, so yoe always lies in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "12:30:00.5" at text[i] as a fraction of a day; the seconds' fraction is optional.
bool timeOfDay(std::string_view text, std::size_t i, double& out)
{
    std::int64_t h = 0, m = 0, s = 0;
    if (!digits(text, i, 2, h) || i >= text.size() || text[i++] != ':' || !digits(text, i, 2, m) ||
        i >= text.size() || text[i++] != ':' || !digits(text, i, 2, s)) {
        return false;
    }
    double fraction = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            fraction += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    // "12:30:00.5" gives (43200 + 1800 + 0 + 0.5) / 86400 ≈ 0.52084.
    out = (static_cast<double>(h * 3600 + m * 60 + s) + fraction) / 86400.0;
    return true;
}

} // namespace

std::optional<double> parseNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    // from_chars accepts neither leading spaces nor '+', so both are stripped first. Out-of-range
    // or infinite results give nullopt.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc{} || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseDate(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        ++i;
    }
    std::int64_t y = 0, m = 0, d = 0;
    if (!digits(text, i, 6, y) || i >= text.size() || text[i++] != '-' || !digits(text, i, 2, m) ||
        i >= text.size() || text[i++] != '-' || !digits(text, i, 2, d) || m < 1 || m > 12 ||
        d < 1 || d > 31) {
        return std::nullopt;
    }
    if (negative) {
        y = -y;
    }
    // Serial 0 is 1899-12-30, so 1900-01-01 gives 2. A 'T' must be followed by a valid time or the
    // whole date is rejected.
    double serial = static_cast<double>(daysFromCivil(y, m, d) - daysFromCivil(1899, 12, 30));
    if (i < text.size() && text[i] == 'T') {
        double time = 0;
        if (!timeOfDay(text, i + 1, time)) {
            return std::nullopt;
        }
        serial += time;
    }
    return serial;
}

std::optional<double> parseDuration(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= text.size() || text[i++] != 'P') {
        return std::nullopt;
    }
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    while (i < text.size()) {
        if (text[i] == 'T') {
            inTime = true;
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
            ++i;
        }
        if (i == begin || i >= text.size()) {
            return std::nullopt;
        }
        double n = 0;
        if (std::from_chars(text.data() + begin, text.data() + i, n).ec != std::errc{}) {
            return std::nullopt;
        }
        const char unit = text[i++];
        // D and Y count only before T, H and S only after it. M means minutes after T and 30-day
        // months before it. "-P1DT2H" gives 86400 + 7200 seconds, so −1.0833 days.
        if (unit == 'D' && !inTime) {
            seconds += n * 86400;
        } else if (unit == 'H' && inTime) {
            seconds += n * 3600;
        } else if (unit == 'M' && inTime) {
            seconds += n * 60;
        } else if (unit == 'S' && inTime) {
            seconds += n;
        } else if (unit == 'Y' && !inTime) {
            seconds += n * 365 * 86400; // not written for cells; read as whole years of days
        } else if (unit == 'M') {
            seconds += n * 30 * 86400;
        } else {
            return std::nullopt;
        }
        any = true;
    }
    // "P" or "PT" with no component gives nullopt.
    if (!any || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    const double days = seconds / 86400.0;
    return negative ? -days : days;
}

} // namespace sheets::ods
