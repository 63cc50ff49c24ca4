#pragma once

#include <string>
#include <string_view>

// OpenDocument cells keep formulas in OpenFormula ("of:=SUM([.A1:.B2];[Sheet2.C3])"); the
// calculation engine reads the application's own syntax ("SUM(A1:B2,Sheet2!C3)"). The common
// part of the two is translated here; what has no counterpart is not guessed at.
namespace sheets::ods {

// The formula without its "=", in the application's syntax; "" when the text holds something
// this translation does not know (three-dimensional references, the union and intersection
// operators, a reference it cannot read), so that the cell stays uncalculated and says so.
std::string translateFormula(std::string_view openFormula);

} // namespace sheets::ods
