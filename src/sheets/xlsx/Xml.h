#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sheets::xlsx {

class ZipPackage;
class XmlHandler;

// A qualified name without its namespace prefix: "x:c" -> "c".
inline const char* localName(const char* name)
{
    const char* local = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == ':') {
            local = p + 1;
        }
    }
    return local;
}

// name == literal, without strlen: it stops at the first difference, so it never reads past the
// end of a shorter name.
template <std::size_t N> inline bool named(const char* name, const char (&literal)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name[i] != literal[i]) {
            return false;
        }
    }
    return true;
}

// The value of the attribute of this name as handlers get it ("ref", "r:id"), or nullptr.
template <std::size_t N> inline const char* attribute(const char** atts, const char (&name)[N])
{
    for (; atts[0] != nullptr; atts += 2) {
        if (named(atts[0], name)) {
            return atts[1];
        }
    }
    return nullptr;
}

// xsd:boolean as the parts spell it: "1", "true" (and, leniently, "on").
bool xmlTrue(const char* value);

// Unescapes the _xHHHH_ notation that ST_Xstring uses for characters XML cannot hold
// ("_x000D_" is a carriage return, "_x005F_" a literal underscore). Appends to out.
void appendUnescaped(std::string_view text, std::string& out);

// Most attributes one element of a part may have, namespace declarations included: no writer
// puts more than a few dozen on one, and a part with more is damaged.
constexpr std::size_t kMaxAttributes = 256;

// Whatever reads a part for a handler: expat, or the worksheet scanner (XmlScanner.h).
class XmlDriver {
public:
    // The handler met something it cannot accept.
    virtual void fail(std::string detail) = 0;

protected:
    XmlDriver() = default;
    ~XmlDriver() = default;
    XmlDriver(const XmlDriver&) = default;
    XmlDriver& operator=(const XmlDriver&) = default;
    static void attach(XmlHandler& handler, XmlDriver* driver);
};

// The namespaces whose elements a handler reads.
enum class Vocabulary : unsigned char {
    Spreadsheet,          // SpreadsheetML, transitional or Strict: workbook, styles, sheets...
    PackageRelationships, // the package's .rels parts
    ContentTypes,         // [Content_Types].xml
};

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    // Only the elements of the handler's vocabulary come, by their local name (compare them
    // with named()), as NamespaceFilter.h tells. Attributes come as name and value pairs, ended
    // by a null pointer, named as NamespaceFilter.h tells ("ref", "r:id", "xml:space"). Text
    // may come in any number of pieces, as a parser happens to cut it.
    virtual Vocabulary vocabulary() const { return Vocabulary::Spreadsheet; }
    virtual void startElement(const char* name, const char** atts) = 0;
    virtual void endElement(const char* name) = 0;
    virtual void characters(std::string_view /*text*/) {}

protected:
    // Stops the parse: the part is reported damaged at the current line with this detail.
    void fail(std::string detail);

private:
    friend class XmlDriver;
    XmlDriver* driver_ = nullptr;
};

// Parses a part with expat. Its protections stay on: no external entity or DTD is ever loaded
// and entity expansion is capped (the billion-laughs attack is refused). A malformed part, or
// a handler's fail(), throws sheets::Error naming the part and the line. Exceptions a handler
// throws pass through unchanged.
void parsePart(ZipPackage& package, std::string_view part, XmlHandler& handler,
               bool background = false);

} // namespace sheets::xlsx
