/*
 * Turns OpenDocument number styles into spreadsheet format codes as the parser streams through
 * them. start opens a style at depth 0, and each direct child appends to current_.code: digits
 * through number, date and time letters through datePart, and quoted literals through text. end at
 * depth 0 stores the finished style by name. code joins a style with its style:map conditions into
 * sections, and format compiles that code once and caches the NumberFormat.
 */
#include "sheets/ods/NumberStyles.h"

#include <charconv>
#include <cstring>

namespace sheets::ods {

namespace {

bool isTrue(const char* value)
{
    return value != nullptr && std::strcmp(value, "true") == 0;
}

bool isLong(std::span<const Attr> atts)
{
    const char* style = attr(atts, Ns::Number, "style");
    return style != nullptr && std::strcmp(style, "long") == 0;
}

// Missing, malformed or negative counts give otherwise: "3" gives 3, and "-1" gives the default.
int count(std::span<const Attr> atts, std::string_view local, int otherwise)
{
    const char* value = attr(atts, Ns::Number, local);
    if (value == nullptr) {
        return otherwise;
    }
    int n = 0;
    const auto* end = value + std::strlen(value);
    if (std::from_chars(value, end, n).ec != std::errc{} || n < 0) {
        return otherwise;
    }
    // No code shows more digits than the engine keeps; a larger count is the file's fancy.
    return n > 30 ? 30 : n;
}

// "value()>=0" as a section condition, ">=0"; "" when it is not one the codes can say.
std::string conditionOf(std::string_view condition)
{
    // Spaces are dropped first, so "value() != 0" becomes "<>0", "value()==5" becomes "=5", and
    // "value()>=0" stays ">=0".
    constexpr std::string_view kValue = "value()";
    std::string out;
    for (const char c : condition) {
        if (c != ' ') {
            out += c;
        }
    }
    if (!std::string_view(out).starts_with(kValue)) {
        return {};
    }
    out.erase(0, kValue.size());
    if (out.starts_with("!=")) {
        out.replace(0, 2, "<>");
    } else if (out.starts_with("==")) {
        out.erase(0, 1);
    }
    return out;
}

} // namespace

// An embedded quote closes the literal, adds an escaped quote and reopens it, so a"b becomes
// "a"\""b".
void NumberStyles::literal(std::string_view text)
{
    if (text.empty()) {
        return;
    }
    std::string& code = current_.code;
    code += '"';
    for (const char c : text) {
        if (c == '"') {
            code += "\"\\\"\"";
        } else {
            code += c;
        }
    }
    code += '"';
}

void NumberStyles::number(std::string_view local, std::span<const Attr> atts)
{
    std::string& code = current_.code;
    const int decimals = count(atts, "decimal-places", -1);
    const int minDecimals = count(atts, "min-decimal-places", decimals < 0 ? 0 : decimals);
    const int minInteger = count(atts, "min-integer-digits", local == "fraction" ? -1 : 1);
    const bool grouping = isTrue(attr(atts, Ns::Number, "grouping"));
    // With no decimal-places and no grouping the part becomes General, whatever min-integer-digits
    // says.
    if (local == "number" && decimals < 0 && !grouping) {
        // The standard format: as many digits as the value has.
        code += "General";
        return;
    }
    // A fraction without min-integer-digits has no integer part and is written as "?/?".
    if (local == "fraction" && minInteger < 0) {
        // A fraction without an integer part.
    } else {
        const int integer = minInteger < 0 ? 0 : minInteger;
        // Grouping needs at least four positions so the comma fits: one required digit with
        // grouping gives "#,##0", and two required digits without grouping give "00".
        const int positions = std::max(integer, grouping ? 4 : 1);
        for (int i = 0; i < positions; ++i) {
            if (grouping && i == positions - 3) {
                code += ',';
            }
            code += i >= positions - integer ? '0' : '#';
        }
    }
    if (local == "fraction") {
        if (minInteger >= 0) {
            code += ' ';
        }
        // With min-integer-digits 0 and the defaults this gives "# ?/?"; denominator-value 4 gives
        // "# ?/4".
        code.append(static_cast<std::size_t>(std::max(count(atts, "min-numerator-digits", 1), 1)),
                    '?');
        code += '/';
        const int fixed = count(atts, "denominator-value", 0);
        if (fixed > 0) {
            code += std::to_string(fixed);
        } else {
            code.append(
                static_cast<std::size_t>(std::max(count(atts, "min-denominator-digits", 1), 1)),
                '?');
        }
        return;
    }
    // Required decimals are zeros and the rest are hashes, so decimal-places 3 with
    // min-decimal-places 1 gives ".0##".
    if (decimals > 0) {
        code += '.';
        code.append(static_cast<std::size_t>(std::min(minDecimals, decimals)), '0');
        code.append(static_cast<std::size_t>(decimals - std::min(minDecimals, decimals)), '#');
    }
    if (local == "scientific-number") {
        code += "E+";
        // The exponent defaults to two digits, giving "E+00".
        code.append(static_cast<std::size_t>(std::max(count(atts, "min-exponent-digits", 2), 1)),
                    '0');
        return;
    }
    if (const char* factor = attr(atts, Ns::Number, "display-factor")) {
        // Thousands and millions, as the code's trailing commas say them.
        for (std::string_view f = factor; f.size() > 3 && f.ends_with("000"); f.remove_suffix(3)) {
            code += ',';
        }
    }
}

void NumberStyles::datePart(std::string_view local, std::span<const Attr> atts)
{
    std::string& code = current_.code;
    const bool wide = isLong(atts);
    const char* calendar = attr(atts, Ns::Number, "calendar");
    const bool gengou = calendar != nullptr && std::strcmp(calendar, "gengou") == 0;
    // One Gengou calendar part marks the whole style for the era locale when the style ends.
    gengou_ = gengou_ || gengou;
    if (local == "day") {
        code += wide ? "dd" : "d";
    } else if (local == "month") {
        const bool textual = isTrue(attr(atts, Ns::Number, "textual"));
        code += textual ? (wide ? "mmmm" : "mmm") : (wide ? "mm" : "m");
    } else if (local == "year") {
        code += gengou ? (wide ? "ee" : "e") : (wide ? "yyyy" : "yy");
    } else if (local == "era") {
        code += wide ? "ggg" : "g";
    } else if (local == "day-of-week") {
        code += wide ? "dddd" : "ddd";
    } else if (local == "hours") {
        const char* h = wide ? "hh" : "h";
        // With truncate-on-overflow off, only the first hours part is bracketed as elapsed time,
        // as in "[hh]:mm".
        if (elapsed_ && !hoursSeen_) {
            code += '[';
            code += h;
            code += ']';
        } else {
            code += h;
        }
        hoursSeen_ = true;
    } else if (local == "minutes") {
        code += wide ? "mm" : "m";
    } else if (local == "seconds") {
        code += wide ? "ss" : "s";
        const int decimals = count(atts, "decimal-places", 0);
        if (decimals > 0) {
            code += '.';
            code.append(static_cast<std::size_t>(decimals), '0');
        }
    } else if (local == "am-pm") {
        code += "AM/PM";
    }
    // Quarters and weeks of the year have no letters in the codes: left out.
}

bool NumberStyles::start(Ns ns, std::string_view local, std::span<const Attr> atts)
{
    if (depth_ == 0) {
        // At depth 0 only a number:*-style element opens a style; returning false lets the caller
        // try its other readers.
        if (ns != Ns::Number || !local.ends_with("-style")) {
            return false;
        }
        const char* name = attr(atts, Ns::Style, "name");
        name_ = name != nullptr ? name : "";
        // Per-style state is reset here because one object reads every style in turn.
        current_ = Style{};
        kind_ = local;
        percent_ = local == "percentage-style";
        current_.text = local == "text-style";
        gengou_ = false;
        hoursSeen_ = false;
        const char* truncate = attr(atts, Ns::Number, "truncate-on-overflow");
        elapsed_ = truncate != nullptr && std::strcmp(truncate, "false") == 0;
        depth_ = 1;
        return true;
    }
    ++depth_;
    // depth_ 2 is a direct child of the style, and only those add to the code.
    if (depth_ != 2) {
        return true; // inside a part (embedded text, fill characters): not shown here
    }
    if (ns == Ns::Style && local == "map") {
        const char* condition = attr(atts, Ns::Style, "condition");
        const char* apply = attr(atts, Ns::Style, "apply-style-name");
        // At most three maps are kept; a map that lacks its condition or its target is dropped.
        if (condition != nullptr && apply != nullptr && current_.maps.size() < 3) {
            current_.maps.push_back({condition, apply});
        }
        return true;
    }
    if (ns != Ns::Number) {
        return true;
    }
    // Their text arrives through text(). symbol_ marks a currency symbol so that an empty one can
    // get a default at its end.
    if (local == "text" || local == "currency-symbol") {
        inText_ = true;
        symbol_ = local == "currency-symbol";
        symbolText_ = false;
    } else if (local == "text-content") {
        current_.code += '@';
    } else if (local == "boolean") {
        current_.code += "\"TRUE\";\"TRUE\";\"FALSE\"";
    } else if (local == "number" || local == "scientific-number" || local == "fraction") {
        number(local, atts);
    } else {
        datePart(local, atts);
    }
    return true;
}

void NumberStyles::text(std::string_view text)
{
    if (!inText_) {
        return;
    }
    // Any non-empty text marks the currency symbol as spelt out.
    symbolText_ = symbolText_ || !text.empty();
    if (!percent_) {
        literal(text);
        return;
    }
    // The percent sign of a percentage style scales the number as the code's % does.
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%')) {
        literal(text.substr(0, at));
        current_.code += '%';
        text.remove_prefix(at + 1);
    }
    literal(text);
}

void NumberStyles::end(Ns /*ns*/, std::string_view /*local*/)
{
    if (depth_ == 0) {
        return;
    }
    // This runs at every end tag, so the literal state also resets for nested elements.
    if (symbol_ && !symbolText_) {
        literal("$"); // the locale's own symbol, and the locale is en-US here
    }
    symbol_ = false;
    inText_ = false;
    // Only the style's own end tag stores it.
    if (--depth_ > 0) {
        return;
    }
    if (gengou_) {
        // The Japanese era and its years: the locale that names them.
        current_.code.insert(0, "[$-411]");
    }
    // Styles without a name are dropped, and storing stops at kMaxStyles.
    if (!name_.empty() && styles_.size() < kMaxStyles) {
        styles_[name_] = std::move(current_);
    }
}

std::string NumberStyles::code(std::string_view name) const
{
    const auto found = styles_.find(std::string(name));
    if (found == styles_.end()) {
        return {};
    }
    const Style& style = found->second;
    if (style.maps.empty()) {
        return style.code;
    }
    // Each map is a section of its own ahead of the style's, as the application writes
    // "positive;negative" or "positive;negative;zero" with the conditions it implies; other
    // conditions are spelt out.
    std::vector<std::string> conditions;
    for (const Map& map : style.maps) {
        conditions.push_back(conditionOf(map.condition));
    }
    // The two usual layouts, positive then negative, are implied by position and need no brackets.
    // Any other condition is written out: "value()>100" mapped to P1 gives "[>100]" and P1's code,
    // then ';', ahead of the style's own code.
    const bool positiveNegative =
        (conditions.size() == 1 && conditions[0] == ">=0") ||
        (conditions.size() == 2 && conditions[0] == ">0" && conditions[1] == "<0");
    std::string out;
    for (std::size_t i = 0; i < style.maps.size(); ++i) {
        const auto target = styles_.find(style.maps[i].style);
        if (!positiveNegative && !conditions[i].empty()) {
            out += '[' + conditions[i] + ']';
        }
        // A map to an unknown style leaves its section empty.
        if (target != styles_.end()) {
            out += target->second.code;
        }
        out += ';';
    }
    out += style.code;
    return out;
}

const NumberFormat* NumberStyles::format(std::string_view name)
{
    const std::string key(name);
    const auto cached = compiled_.find(key);
    if (cached != compiled_.end()) {
        return cached->second.get();
    }
    const std::string spelt = code(name);
    // Empty and General codes share the general format and are not cached.
    if (spelt.empty() || spelt == "General") {
        return &NumberFormat::general();
    }
    auto compiled = NumberFormat::compile(spelt);
    const NumberFormat* format = compiled.get();
    compiled_.emplace(key, std::move(compiled));
    return format;
}

} // namespace sheets::ods
