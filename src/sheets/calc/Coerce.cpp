// Conversions between kinds of values, as formulas see them. Texts that look like numbers,
// percentages, currency amounts, dates or times count as those numbers where a number is
// wanted, as they do to the application's arithmetic.
#include "sheets/calc/Coerce.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/Utf8.h"
#include "sheets/calc/DateMath.h"

namespace sheets::calc {

namespace {

// Strips only spaces and tabs from both ends; any other whitespace, such as a line break, stays
// and makes the later parsers reject the text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A plain decimal with optional thousands separators: "1,234.5", "1e3", ".5".
std::optional<double> plainNumber(std::string_view s)
{
    if (s.empty()) {
        return std::nullopt;
    }
    // Copies the text without its group separators so that from_chars can read it. For example,
    // "1,234.5" meets the comma after a digit, finds "234" after it, drops the comma, and ends as
    // "1234.5". A leading "." passes, since from_chars reads ".5" as 0.5.
    std::string digits;
    digits.reserve(s.size());
    bool seenPoint = false, seenExp = false, seenDigit = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            seenDigit = true;
            digits += c;
        } else if (c == ',' && !seenPoint && !seenExp && seenDigit) {
            // a group separator: three digits must follow
            if (i + 3 >= s.size() + 0 && i + 3 > s.size()) {
                return std::nullopt;
            }
            // Each of the three characters after the comma must exist and be a digit, so "1,23"
            // and "1,2a4" are no numbers.
            for (std::size_t k = 1; k <= 3; ++k) {
                if (i + k >= s.size() || std::isdigit(static_cast<unsigned char>(s[i + k])) == 0) {
                    return std::nullopt;
                }
            }
        } else if (c == '.' && !seenPoint && !seenExp) {
            seenPoint = true;
            digits += c;
        } else if ((c == 'e' || c == 'E') && seenDigit && !seenExp) {
            seenExp = true;
            digits += c;
            if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                digits += s[++i];
            }
            if (i + 1 >= s.size()) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    // Texts made only of a point, such as ".", stop here and never reach from_chars.
    if (!seenDigit) {
        return std::nullopt;
    }
    double v = 0;
    const char* first = digits.data();
    const auto [end, ec] = std::from_chars(first, first + digits.size(), v);
    // from_chars must read the whole copy. An exponent out of range gives an error code, and an
    // infinite result is refused as well, so "1e999" is no number.
    if (ec != std::errc() || end != first + digits.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Gives 1 to 12 for a full English month name, its first three letters or "sept", in any case, and
// 0 otherwise: "Mar" is 3, "Ma" is 0.
int monthFromName(std::string_view s)
{
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    if (s.size() < 3) {
        return 0;
    }
    const std::string low = lowerText(s);
    for (int m = 0; m < 12; ++m) {
        const std::string_view full = names[m];
        if (low == full || (low.size() == 3 && full.substr(0, 3) == low) ||
            (low == "sept" && m == 8)) {
            return m + 1;
        }
    }
    return 0;
}

// False on empty, so an empty piece such as the one after "10:" or between "3//4" is never read as
// a number.
bool allDigits(std::string_view s)
{
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// The error from from_chars is ignored: if the text does not start with a digit, or is too long
// for an int, v stays 0. Callers pass only texts that allDigits accepts.
int toInt(std::string_view s)
{
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// "10:30", "10:30:15.5", "10:30 PM", "10 AM": the fraction of a day.
std::optional<double> timeOfDay(std::string_view s)
{
    // A trailing AM or PM, in any case, is taken off first and recorded as 1 or 2, so "10 AM"
    // leaves "10" with ampm 1.
    s = trim(s);
    int ampm = 0;
    if (s.size() >= 2) {
        const std::string tail = upperText(s.substr(s.size() - 2));
        if (tail == "AM" || tail == "PM") {
            ampm = tail == "AM" ? 1 : 2;
            s = trim(s.substr(0, s.size() - 2));
        }
    }
    double parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t start = 0;
    // Reads up to three colon-separated pieces. Hours and minutes must be runs of digits. Seconds
    // go through plainNumber, so "15.5" is allowed, but a comma is refused.
    while (start <= s.size() && count < 3) {
        const std::size_t colon = s.find(':', start);
        const std::string_view piece =
            s.substr(start, colon == std::string_view::npos ? s.npos : colon - start);
        if (count == 2) {
            const auto sec = plainNumber(piece);
            if (!sec || piece.find(',') != std::string_view::npos) {
                return std::nullopt;
            }
            parts[count++] = *sec;
        } else {
            if (!allDigits(piece)) {
                return std::nullopt;
            }
            parts[count++] = toInt(piece);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    // A lone number is a time only with AM or PM, so "10" is no time but "10 PM" is.
    if (count == 0 || (count == 1 && ampm == 0)) {
        return std::nullopt;
    }
    double hours = parts[0];
    // For the 12-hour clock, 12 AM becomes hour 0, 12 PM stays 12, and hours above 12 with a
    // suffix are refused. For example, "10:30 PM" gives 22 hours, and (79200 + 1800) / 86400 =
    // 0.9375. Without a suffix, hours are not capped: "25:00" is 25/24.
    if (ampm != 0) {
        if (hours > 12) {
            return std::nullopt;
        }
        if (hours == 12) {
            hours = 0;
        }
        if (ampm == 2) {
            hours += 12;
        }
    }
    if (parts[1] >= 60 || parts[2] >= 60) {
        return std::nullopt;
    }
    return (hours * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

// "2024-03-14", "3/14/2024", "3/14", "14-Mar-2024", "Mar 14, 2024", "14 March 2024".
std::optional<double> dateOnly(std::string_view s, DateSystem dates)
{
    // Commas become spaces, so "Mar 14, 2024" splits into the same three parts as "Mar 14 2024".
    s = trim(s);
    std::string cleaned;
    for (const char c : s) {
        cleaned += (c == ',' ? ' ' : c);
    }
    std::vector<std::string> parts;
    std::string cur;
    for (const char c : cleaned) {
        if (c == '/' || c == '-' || c == ' ') {
            if (!cur.empty()) {
                parts.push_back(cur);
                cur.clear();
            }
            // A '/' or '-' before the first part ends the attempt, so "-3/4" and "/5" are no
            // dates.
            if (c != ' ' && (parts.empty())) {
                return std::nullopt;
            }
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        parts.push_back(cur);
    }
    if (parts.size() < 2 || parts.size() > 3) {
        return std::nullopt;
    }
    int y = -1, m = 0, d = 0;
    // Years of one or two digits fall into 1930 to 2029: "24" is 2024, "85" is 1985. Longer years
    // are taken as written.
    auto year = [](const std::string& t) {
        int v = toInt(t);
        if (t.size() <= 2) {
            v += v < 30 ? 2000 : 1900;
        }
        return v;
    };
    // The readings are tried in order. Four digits first with three parts is year-month-day, and
    // the month may be a name ("2024-Mar-14"). Two numbers first is month/day[/year]. A number
    // then a month name is day-month. A month name then a number is month-day or month-year.
    if (allDigits(parts[0]) && parts[0].size() == 4 && parts.size() == 3) { // y-m-d
        y = toInt(parts[0]);
        m = allDigits(parts[1]) ? toInt(parts[1]) : monthFromName(parts[1]);
        if (!allDigits(parts[2])) {
            return std::nullopt;
        }
        d = toInt(parts[2]);
    } else if (allDigits(parts[0]) && allDigits(parts[1])) { // m/d[/y]
        m = toInt(parts[0]);
        d = toInt(parts[1]);
        if (parts.size() == 3) {
            if (!allDigits(parts[2])) {
                return std::nullopt;
            }
            y = year(parts[2]);
        }
        // With only two numeric parts, a first part above 12 with a second of 12 or less is
        // refused, so it is not read as day/month.
        if (m > 12 && parts.size() == 2 && d <= 12) { // "2024/3" is not a date; "13/5" neither
            return std::nullopt;
        }
    } else if (allDigits(parts[0]) && monthFromName(parts[1]) != 0) { // d-mmm[-y]
        d = toInt(parts[0]);
        m = monthFromName(parts[1]);
        if (parts.size() == 3) {
            if (!allDigits(parts[2])) {
                return std::nullopt;
            }
            y = year(parts[2]);
        }
    } else if (monthFromName(parts[0]) != 0 && allDigits(parts[1])) { // mmm d[ y] / mmm-y
        m = monthFromName(parts[0]);
        if (parts.size() == 3) {
            if (!allDigits(parts[2])) {
                return std::nullopt;
            }
            d = toInt(parts[1]);
            y = year(parts[2]);
        } else if (parts[1].size() == 4 || toInt(parts[1]) > 31) {
            d = 1;
            y = year(parts[1]);
        } else {
            d = toInt(parts[1]);
        }
    } else {
        return std::nullopt;
    }
    // The missing year comes from the system clock, read in UTC through gmtime_r.
    if (y < 0) {
        y = 1900; // without a year: the current one, which a conversion must not depend on
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        y = tm.tm_year + 1900;
    }
    // The day is checked against daysInMonth for that year, so "2/29/2023" is refused.
    // serialFromDate may still refuse a date the date system cannot hold.
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m) || y > 9999) {
        return std::nullopt;
    }
    double serial = 0;
    if (!serialFromDate(y, m, d, dates, serial)) {
        return std::nullopt;
    }
    return serial;
}

// Decodes one UTF-8 character; returns its length (1 for a stray byte).
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len == 1 || i + static_cast<std::size_t>(len) > s.size()) {
        cp = b;
        return 1;
    }
    // 0x7F >> len keeps the lead byte's payload bits (0x1F, 0x0F, 0x07). For example, "é" is C3
    // A9: 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
    cp = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    return static_cast<std::size_t>(len);
}

// Shifts ASCII letters and a few fixed code-point ranges by a constant offset of 32, 80 or 1. In
// 0x100 to 0x17F, odd points step down to their even neighbour, except for the listed ones. Every
// other character comes back unchanged.
char32_t upperCp(char32_t c)
{
    if (c >= 'a' && c <= 'z') {
        return c - 32;
    }
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F)) {
        return c - 32;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 80;
    }
    if (c >= 0x100 && c <= 0x17F && (c & 1) == 1 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        return c - 1;
    }
    return c;
}

// The same ranges mapped the other way: offsets are added, and even points in 0x100 to 0x17F step
// up by one, except for the listed ones.
char32_t lowerCp(char32_t c)
{
    if (c >= 'A' && c <= 'Z') {
        return c + 32;
    }
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 32;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 80;
    }
    if (c >= 0x100 && c <= 0x17F && (c & 1) == 0 && c != 0x130 && c != 0x138) {
        return c + 1;
    }
    return c;
}

// ASCII bytes go straight through f. Longer sequences are decoded, mapped and re-encoded with
// appendUtf8. Bytes that decode gives back alone are copied unchanged, so malformed UTF-8 is kept
// rather than dropped.
template <typename F> std::string mapCase(std::string_view s, F f)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(f(b));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = decode(s, i, cp);
        if (n == 1) {
            out += s[i];
        } else {
            base::appendUtf8(out, f(cp));
        }
        i += n;
    }
    return out;
}

} // namespace

std::string upperText(std::string_view s)
{
    return mapCase(s, upperCp);
}

std::string lowerText(std::string_view s)
{
    return mapCase(s, lowerCp);
}

// Sign marks come off first: parentheses, a leading + or -, then "$" with an optional minus after
// it, then a trailing "%". Then the rest is tried as a plain number. For example, "(12%)" is
// -0.12.
std::optional<double> textToNumber(std::string_view text, DateSystem dates)
{
    std::string_view s = trim(text);
    if (s.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = trim(s.substr(1, s.size() - 2));
    }
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        // A minus flips the sign set by parentheses, so "(-3)" reads as 3 and "(+3)" as -3.
        negative = negative != (s.front() == '-');
        s = trim(s.substr(1));
    }
    if (!s.empty() && s.front() == '$') {
        s = trim(s.substr(1));
        if (!s.empty() && s.front() == '-') {
            negative = !negative;
            s = trim(s.substr(1));
        }
    }
    double scale = 1;
    if (!s.empty() && s.back() == '%') {
        scale = 0.01;
        s = trim(s.substr(0, s.size() - 1));
    }
    if (auto v = plainNumber(s)) {
        return (negative ? -*v : *v) * scale;
    }
    // A percent or a negative sign rules out the time and date readings, so "-10:30" is no number.
    if (scale != 1 || negative) {
        return std::nullopt;
    }
    if (auto t = timeOfDay(s)) {
        return t;
    }
    // Spaces around a number or a time are read past, but not around a date:
    // " 2024-01-10 " + 0 is #VALUE!, TIMEVALUE(" 1:30 ") is 0.0625.
    if (s.size() != text.size()) {
        return std::nullopt;
    }
    if (auto d = dateOnly(s, dates)) {
        return d;
    }
    // A date and a time: "2024-03-14 10:30", "3/14/2024 10:30 PM".
    const std::size_t space = s.find(' ');
    if (space != std::string_view::npos) {
        for (std::size_t cut = space; cut != std::string_view::npos; cut = s.find(' ', cut + 1)) {
            const auto d = dateOnly(s.substr(0, cut), dates);
            const auto t = timeOfDay(s.substr(cut + 1));
            if (d && t) {
                return *d + *t;
            }
        }
    }
    return std::nullopt;
}

// Numbers and Booleans give their stored number. Empty is 0. Texts go through textToNumber in the
// given date system. An error value passes on its own code, and any other kind of value is
// #VALUE!.
bool toNumber(const Value& v, double& out, ErrorCode& error, DateSystem dates)
{
    switch (v.type()) {
    case Type::Number:
    case Type::Boolean:
        out = v.num();
        return true;
    case Type::Empty:
        out = 0;
        return true;
    case Type::Text:
        if (const auto n = textToNumber(v.str(), dates)) {
            out = *n;
            return true;
        }
        error = ErrorCode::Value;
        return false;
    case Type::Error:
        error = v.err();
        return false;
    default:
        error = ErrorCode::Value;
        return false;
    }
}

// Shared by toText and by the complex-number functions, which write each part with it.
std::string numberText(double n)
{
    std::string out;
    NumberFormat::general().formatNumber(n, DateSystem::D1900, out);
    return out;
}

bool toText(const Value& v, std::string& out, ErrorCode& error)
{
    switch (v.type()) {
    case Type::Text:
        out = v.str();
        return true;
    case Type::Number:
        out = numberText(v.num());
        return true;
    case Type::Boolean:
        // Writes the same upper-case words that toBool reads back.
        out = v.truth() ? "TRUE" : "FALSE";
        return true;
    case Type::Empty:
        out.clear();
        return true;
    case Type::Error:
        error = v.err();
        return false;
    default:
        error = ErrorCode::Value;
        return false;
    }
}

// A text is compared after upperText, so "true" and "False" count as well.
bool toBool(const Value& v, bool& out, ErrorCode& error)
{
    switch (v.type()) {
    case Type::Number:
    case Type::Boolean:
        out = v.num() != 0;
        return true;
    case Type::Empty:
        out = false;
        return true;
    case Type::Text: {
        const std::string up = upperText(v.str());
        if (up == "TRUE" || up == "FALSE") {
            out = up == "TRUE";
            return true;
        }
        error = ErrorCode::Value;
        return false;
    }
    case Type::Error:
        error = v.err();
        return false;
    default:
        error = ErrorCode::Value;
        return false;
    }
}

// Both texts are lower-cased, then compared as std::string, which orders bytes as unsigned. For
// UTF-8 that is the order of code points, not any locale's.
int compareTextNoCase(std::string_view a, std::string_view b)
{
    const std::string la = lowerText(a);
    const std::string lb = lowerText(b);
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Texts of equal length made only of ASCII are compared byte by byte with tolower, without
// building copies. The first byte of 0x80 or more, or a difference in length, falls back to the
// full folding comparison.
bool textEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() == b.size()) {
        bool ascii = true;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x >= 0x80 || y >= 0x80) {
                ascii = false;
                break;
            }
            if (std::tolower(x) != std::tolower(y)) {
                return false;
            }
        }
        if (ascii) {
            return true;
        }
    }
    return compareTextNoCase(a, b) == 0;
}

// An empty value stands for "" against text, 0 against a number and FALSE against a Boolean. So
// empty against "" is 0, against "a" is -1, against 5 is -1, against -5 is 1, and against FALSE is
// 0. Booleans compare by their numbers, so FALSE is below TRUE.
int compareValues(const Value& a, const Value& b)
{
    // Rank of a kind: numbers, then texts, then Booleans. An empty value takes the other
    // side's kind.
    auto rank = [](Type t) { return t == Type::Number ? 0 : t == Type::Text ? 1 : 2; };
    Type ta = a.type(), tb = b.type();
    if (ta == Type::Empty && tb == Type::Empty) {
        return 0;
    }
    if (ta == Type::Empty) {
        if (tb == Type::Text) {
            return b.str().empty() ? 0 : -1;
        }
        const double x = 0, y = b.num();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Swaps and negates, so that the result does not depend on which side is empty.
    if (tb == Type::Empty) {
        return -compareValues(b, a);
    }
    if (rank(ta) != rank(tb)) {
        return rank(ta) < rank(tb) ? -1 : 1;
    }
    if (ta == Type::Text) {
        return compareTextNoCase(a.str(), b.str());
    }
    const double x = a.num(), y = b.num();
    return x < y ? -1 : x > y ? 1 : 0;
}

// -0.0 == 0 is true, so a negative zero is replaced by +0, and "-0" never reaches the output.
Value numberResult(double n)
{
    if (!std::isfinite(n)) {
        return Value::error(ErrorCode::Num);
    }
    return Value::number(n == 0 ? 0 : n); // no negative zero
}

// The names follow the order of ErrorCode up to Calc. The code indexes the array directly, so it
// must be one of those values.
std::string_view errorName(ErrorCode code)
{
    static const char* const names[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?",
                                        "#NUM!",  "#N/A",    "#SPILL!", "#CALC!"};
    return names[static_cast<int>(code)];
}

// Matches exactly and with case, so "#n/a" is not found and out stays unchanged.
bool errorFromName(std::string_view name, ErrorCode& out)
{
    for (int i = 0; i <= static_cast<int>(ErrorCode::Calc); ++i) {
        if (name == errorName(static_cast<ErrorCode>(i))) {
            out = static_cast<ErrorCode>(i);
            return true;
        }
    }
    return false;
}

} // namespace sheets::calc
