#pragma once

#include <QString>
#include <optional>

// How option texts read as Booleans and integers. The project, the bound controls and the
// usage store all read values this way, so the rules live once, below all of them.
namespace platform {

// An integer: optional leading blanks, an optional sign, then decimal digits, or hexadecimal
// ones after "$" or "0x". Nothing may follow the number. Empty when the text is no such number
// or does not fit 32 bits.
std::optional<int> TryParseInteger(const QString& value);

// A Boolean: a decimal number (non-zero is true), or "True"/"False" in any letter case. Empty
// for anything else, the empty text and the hexadecimal forms of integers included.
std::optional<bool> TryParseBoolean(const QString& value);

// The same with a default for what does not parse.
bool ParseBoolean(const QString& value, bool defaultValue);
int ParseInteger(const QString& value, int defaultValue);

} // namespace platform
