#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/xlsx/Xml.h"

namespace sheets::xlsx {

// Stands between a parser (expat or the worksheet scanner, neither of which processes
// namespaces) and a part's handler, so that an element is known by its namespace and its local
// name, not by its local name alone: a workbook saved on a Mac has <workbookPr date1904="1"/>
// and later, in its extensions, <x14:workbookPr defaultImageDpi="..."/>, which must not be
// taken for the first.
//
// - The handler sees the elements of its own vocabulary (XmlHandler::vocabulary()), in the
//   transitional or the Strict namespace, and elements in no namespace at all, as writers that
//   leave out the declaration make them. Any other element is left out with everything inside
//   it; so is an element whose prefix was never declared.
// - Markup compatibility: of an mc:AlternateContent, the first mc:Choice whose Requires names
//   only namespaces read here is read as if it stood in its place, else the mc:Fallback; the
//   other branches are left out.
// - Attributes: unprefixed ones as they come; those of the relationships, xml and
//   markup-compatibility namespaces as "r:id", "xml:space", "mc:Ignorable" whatever prefix
//   the part uses; those of the handler's own namespace by their local name; namespace
//   declarations and attributes of other namespaces are left out.
class NamespaceFilter {
public:
    explicit NamespaceFilter(XmlHandler& handler);

    // Qualified names as the parser reads them; attributes as name and value pairs ended by a
    // null pointer.
    void start(const char* name, const char** atts);
    void end(const char* name);
    void characters(std::string_view text)
    {
        if (skip_ == 0) {
            handler_.characters(text);
        }
    }

    // What a namespace name stands for here.
    enum class Space : unsigned char {
        None, // no namespace
        Spreadsheet,
        Relationships,
        PackageRelationships,
        ContentTypes,
        Compatibility,
        Xml,
        Other,
    };
    static Space spaceOf(std::string_view uri);

private:
    enum class Kind : unsigned char { Element, Alternate, Branch };
    struct Frame {
        std::uint32_t bindings; // bindings_.size() before the element's own declarations
        Space outerDefault;
        Kind kind;
        bool chosen; // Alternate: a branch has been taken
    };
    struct Binding {
        std::string prefix;
        Space space;
    };

    // Space of a prefix in scope ("" for the default namespace); Other when undeclared.
    Space spaceOfPrefix(std::string_view prefix) const;
    bool understood(const char* needs) const;
    const char** canonical(const char** atts);

    XmlHandler& handler_;
    Space own_;
    Space default_ = Space::None;
    int skip_ = 0; // depth inside an element left out
    std::vector<Frame> frames_;
    std::vector<Binding> bindings_;
    std::vector<std::string> names_; // canonical attribute names
    std::vector<const char*> atts_;
};

} // namespace sheets::xlsx
