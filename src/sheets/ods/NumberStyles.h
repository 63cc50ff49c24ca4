#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheets/NumberFormat.h"
#include "sheets/ods/OdsXml.h"

// OpenDocument keeps a number format as a tree of elements (number:number-style with its
// number:number, number:text, style:map...), not as a code. The engine shows cells through its
// own format codes, so each data style is spelled out as the equivalent code here, its maps as
// conditional sections, and compiled once.
namespace sheets::ods {

class NumberStyles {
public:
    // Elements inside office:styles or office:automatic-styles come here while inStyle() or
    // when they open a data style (number:*-style); returns false for elements of other kinds.
    bool start(Ns ns, std::string_view local, std::span<const Attr> atts);
    void end(Ns ns, std::string_view local);
    void text(std::string_view text);
    bool inStyle() const { return depth_ > 0; }

    // The format of a data style by its name, maps resolved; General when unknown.
    const NumberFormat* format(std::string_view name);
    // The code of a data style by its name ("" when unknown), for tests and messages.
    std::string code(std::string_view name) const;

    // Most data styles kept: a workbook has a few dozen; a part with more is hostile.
    static constexpr std::size_t kMaxStyles = 1U << 16;

private:
    struct Map {
        std::string condition; // "value()>=0"
        std::string style;
    };
    struct Style {
        std::string code; // this style's own section, without maps
        std::vector<Map> maps;
        bool text = false; // a number:text-style
    };

    void literal(std::string_view text);
    void datePart(std::string_view local, std::span<const Attr> atts);
    void number(std::string_view local, std::span<const Attr> atts);

    std::unordered_map<std::string, Style> styles_;
    std::unordered_map<std::string, std::shared_ptr<const NumberFormat>> compiled_;
    // The style being read.
    std::string name_;
    Style current_;
    std::string kind_; // "number-style", "date-style"...
    int depth_ = 0;
    bool inText_ = false;     // inside number:text or number:currency-symbol
    bool symbol_ = false;     // inside number:currency-symbol
    bool symbolText_ = false; // it names its symbol
    bool percent_ = false;    // a number:text of a percentage style: its % scales
    bool gengou_ = false;     // a part of the Japanese era calendar was met
    bool elapsed_ = false;    // a time style that shows hours past 24
    bool hoursSeen_ = false;
};

} // namespace sheets::ods
