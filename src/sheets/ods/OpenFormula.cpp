#include "sheets/ods/OpenFormula.h"

namespace sheets::ods {

namespace {

// One side of a reference: "$Sheet2.$A$1", ".A1", "'My sheet'.B2", "A1" (no sheet). Sets sheet
// (as the application writes it before "!", quoted where it must be) and cell.
bool referencePart(std::string_view part, std::string& sheet, std::string& cell)
{
    sheet.clear();
    // The sheet ends at the last '.' outside quotes.
    std::size_t dot = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '\'') {
            quoted = !quoted;
        } else if (part[i] == '.' && !quoted) {
            dot = i;
        }
    }
    if (dot != std::string_view::npos) {
        std::string_view name = part.substr(0, dot);
        if (!name.empty() && name.front() == '$') {
            name.remove_prefix(1);
        }
        sheet.assign(name);
        part.remove_prefix(dot + 1);
    }
    if (part.empty()) {
        return false;
    }
    for (const char c : part) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$';
        if (!ok) {
            return false; // #REF! and the like
        }
    }
    cell.assign(part);
    return true;
}

// "[.A1:.B2]" without its brackets.
bool reference(std::string_view inside, std::string& out)
{
    const std::size_t colon = inside.find(':');
    std::string sheet, cell, sheet2, cell2;
    if (!referencePart(inside.substr(0, colon), sheet, cell)) {
        return false;
    }
    if (!sheet.empty()) {
        out += sheet;
        out += '!';
    }
    out += cell;
    if (colon != std::string_view::npos) {
        if (!referencePart(inside.substr(colon + 1), sheet2, cell2) ||
            (!sheet2.empty() && sheet2 != sheet)) {
            return false; // a range over several sheets
        }
        out += ':';
        out += cell2;
    }
    return true;
}

} // namespace

std::string translateFormula(std::string_view text)
{
    // The namespace prefix ("of:", "oooc:") and the "=".
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    if (colon != std::string_view::npos && colon < equals) {
        text.remove_prefix(colon + 1);
    }
    if (!text.empty() && text.front() == '=') {
        text.remove_prefix(1);
    }
    std::string out;
    out.reserve(text.size());
    int braces = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t begin = i;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            if (i >= text.size()) {
                return {};
            }
            out.append(text.substr(begin, i - begin + 1));
        } else if (c == '[') {
            const std::size_t close = text.find(']', i);
            if (close == std::string_view::npos ||
                !reference(text.substr(i + 1, close - i - 1), out)) {
                return {};
            }
            i = close;
        } else if (c == '{') {
            ++braces;
            out += c;
        } else if (c == '}') {
            --braces;
            out += c;
        } else if (c == ';') {
            out += ',';
        } else if (c == '|' && braces > 0) {
            out += ';'; // the row separator of an inline array
        } else if (c == '~' || c == '!' || c == '|') {
            return {}; // union, intersection: no counterpart in the same spelling
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace sheets::ods
