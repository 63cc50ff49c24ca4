#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sheets/NumberFormat.h"
#include "sheets/calc/Value.h"

// How the application turns one kind of value into another where a formula asks for it: "3"+1
// is 4, TRUE+1 is 2, an empty cell is 0 or "", "abc"+1 is #VALUE!; and how it orders values
// when comparing them (numbers < texts < FALSE < TRUE, texts without regard to case).
namespace sheets::calc {

// A single value (no reference, no array) as a number; the error to give when it is none.
bool toNumber(const Value& v, double& out, ErrorCode& error, DateSystem dates = DateSystem::D1900);
// A text as a number the way VALUE reads it: "1,234.5", "50%", "$12", "(3)", "1e3", dates and
// times ("2024-03-14", "3/14/2024", "14-Mar-2024", "10:30 PM").
std::optional<double> textToNumber(std::string_view text, DateSystem dates = DateSystem::D1900);
// A single value as text; numbers as General shows them, with up to 15 significant digits.
bool toText(const Value& v, std::string& out, ErrorCode& error);
std::string numberText(double n);
// A single value as a truth value; texts other than TRUE and FALSE are #VALUE!.
bool toBool(const Value& v, bool& out, ErrorCode& error);

// -1, 0 or 1, comparing as the comparison operators do; both values single and no errors.
int compareValues(const Value& a, const Value& b);
// Text equality without regard to case (Unicode letters beyond ASCII folded as far as the
// engine knows them).
bool textEqualNoCase(std::string_view a, std::string_view b);
int compareTextNoCase(std::string_view a, std::string_view b);
std::string upperText(std::string_view s);
std::string lowerText(std::string_view s);

// A number fit to be a result: infinities and NaN are #NUM!.
Value numberResult(double n);

} // namespace sheets::calc
