#pragma once

#include <optional>
#include <string_view>

// The spellings of values in OpenDocument cells: xsd:double, xsd:date or xsd:dateTime, and
// xsd:duration, read the same way by every pass over a table.
namespace sheets::ods {

// "123.45", "-1E-3"; nullopt when it is no number.
std::optional<double> parseNumber(std::string_view text);

// "2021-01-01" or "2021-01-01T12:30:00.5" as days since 1899-12-30, the day the application's
// serial numbers count from (their fraction the time of day); nullopt when it is no date.
std::optional<double> parseDate(std::string_view text);

// "PT12H30M00S", "-P1DT2H", "PT36H00M00.5S" as days; nullopt when it is no duration.
std::optional<double> parseDuration(std::string_view text);

} // namespace sheets::ods
