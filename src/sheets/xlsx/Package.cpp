/*
 * Reads the package-level parts that tie a zip package together: the relationships parts (.rels),
 * which link a part to others, and [Content_Types].xml, which gives parts their content types.
 * Part names are normalized on the way in: percentDecoded undoes %XX escapes, partKey drops
 * leading slashes and folds A–Z to lower case, and resolveTarget turns a relationship target into
 * a path from the package root. readRelationships finds a part's .rels through relsPartOf and
 * fills a vector through RelationshipsHandler. ContentTypes::read fills two maps through
 * ContentTypesHandler, and of and anyPartOfType answer from them only after it.
 */
#include "sheets/xlsx/Package.h"

#include <algorithm>

#include "sheets/xlsx/Xml.h"
#include "sheets/xlsx/ZipPackage.h"

namespace sheets::xlsx {

namespace {

// Folds only the ASCII letters A–Z; every other byte, including those of multibyte UTF-8
// sequences, passes unchanged.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string partKey(std::string_view part)
{
    // Every leading slash goes, so "/xl/workbook.xml" and "xl/workbook.xml" share one key.
    while (!part.empty() && part.front() == '/') {
        part.remove_prefix(1);
    }
    return lower(part);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a byte that is not a hex digit, and percentDecoded then copies the '%' as it
    // stands.
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size means two characters follow the '%': "%20" becomes a space, while "50%" or
        // "%zz" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Appends one Relationship per <Relationship> that has Id, Type and Target, in document order; an
// element missing any of the three is skipped.
class RelationshipsHandler : public XmlHandler {
public:
    RelationshipsHandler(std::string_view source, std::vector<Relationship>& out)
        : source_(source), out_(out)
    {}

    Vocabulary vocabulary() const override { return Vocabulary::PackageRelationships; }

    void startElement(const char* name, const char** atts) override
    {
        if (!named(name, "Relationship")) {
            return;
        }
        const char* id = attribute(atts, "Id");
        const char* type = attribute(atts, "Type");
        const char* target = attribute(atts, "Target");
        const char* mode = attribute(atts, "TargetMode");
        if (id == nullptr || type == nullptr || target == nullptr) {
            return;
        }
        Relationship rel{id, type, {}};
        // Only a TargetMode of External leaves target empty, and callers in the reader skip empty
        // targets, so such links are never looked up in the package.
        if (mode == nullptr || !named(mode, "External")) {
            rel.target = resolveTarget(source_, target);
        }
        out_.push_back(std::move(rel));
    }
    void endElement(const char* /*name*/) override {}

private:
    std::string_view source_;
    std::vector<Relationship>& out_;
};

// Fills overrides_ from <Override>, keyed by partKey of the decoded PartName, and defaults_ from
// <Default>, keyed by the lowercased Extension; emplace keeps the first entry for a key seen
// twice.
class ContentTypesHandler : public XmlHandler {
public:
    ContentTypesHandler(std::unordered_map<std::string, std::string>& overrides,
                        std::unordered_map<std::string, std::string>& defaults)
        : overrides_(overrides), defaults_(defaults)
    {}

    Vocabulary vocabulary() const override { return Vocabulary::ContentTypes; }

    void startElement(const char* name, const char** atts) override
    {
        const char* type = attribute(atts, "ContentType");
        if (type == nullptr) {
            return;
        }
        if (named(name, "Override")) {
            if (const char* part = attribute(atts, "PartName")) {
                overrides_.emplace(partKey(percentDecoded(part)), type);
            }
        } else if (named(name, "Default")) {
            if (const char* ext = attribute(atts, "Extension")) {
                defaults_.emplace(lower(ext), type);
            }
        }
    }
    void endElement(const char* /*name*/) override {}

private:
    std::unordered_map<std::string, std::string>& overrides_;
    std::unordered_map<std::string, std::string>& defaults_;
};

} // namespace

// The last segment of a relationship type: "a/b/styles" gives "styles", and a type without a slash
// comes back whole.
std::string_view relType(std::string_view typeUri)
{
    const std::size_t slash = typeUri.rfind('/');
    return slash == std::string_view::npos ? typeUri : typeUri.substr(slash + 1);
}

// Builds a stack of segments: a target with a leading '/' or '\' starts empty, any other starts
// with the source part's folder; empty and "." segments are dropped and ".." pops one. Example:
// source "xl/workbook.xml" with target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
// and target "../docProps/app.xml" pops "xl" and gives "docProps/app.xml".
std::string resolveTarget(std::string_view source, std::string_view target)
{
    const std::string decoded = percentDecoded(target);
    std::string_view rest = decoded;
    std::vector<std::string> segments;
    if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
        rest.remove_prefix(1);
    } else {
        // Relative to the folder of the source part.
        const std::size_t slash = source.rfind('/');
        std::string_view folder =
            slash == std::string_view::npos ? std::string_view() : source.substr(0, slash);
        // The source's folder splits only on '/'; source "", as for the root relationships, has no
        // folder.
        while (!folder.empty()) {
            const std::size_t cut = folder.find('/');
            segments.emplace_back(folder.substr(0, cut));
            folder = cut == std::string_view::npos ? std::string_view() : folder.substr(cut + 1);
        }
    }
    while (!rest.empty()) {
        std::size_t cut = rest.find_first_of("/\\");
        const std::string_view segment = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            // A ".." at the root is dropped, so "../../a.xml" from "xl/workbook.xml" gives
            // "a.xml".
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.emplace_back(segment);
    }
    std::string out;
    for (const auto& segment : segments) {
        if (!out.empty()) {
            out += '/';
        }
        out += segment;
    }
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a name without a slash gives
// "_rels/<name>.rels", so "" gives "_rels/.rels".
std::string relsPartOf(std::string_view part)
{
    const std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) {
        return "_rels/" + std::string(part) + ".rels";
    }
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) +
           ".rels";
}

std::vector<Relationship> readRelationships(ZipPackage& package, std::string_view source)
{
    std::vector<Relationship> out;
    const std::string rels = relsPartOf(source);
    // A part without a .rels part has no relationships: the empty vector is the answer, not an
    // error.
    if (package.contains(rels)) {
        RelationshipsHandler handler(source, out);
        parsePart(package, rels, handler);
    }
    return out;
}

void ContentTypes::read(ZipPackage& package)
{
    if (package.contains("[Content_Types].xml")) {
        ContentTypesHandler handler(overrides_, defaults_);
        parsePart(package, "[Content_Types].xml", handler);
    }
}

// The normalized name is looked up among the overrides first, then the Default of its extension;
// "/XL/Workbook.xml" without an override falls back to the Default for "xml". Empty when neither
// matches, and always empty before read().
std::string ContentTypes::of(std::string_view part) const
{
    const std::string key = partKey(part);
    if (const auto found = overrides_.find(key); found != overrides_.end()) {
        return found->second;
    }
    const std::size_t dot = key.rfind('.');
    // The last dot counts as an extension only when no slash follows it, so "xl/a.b/sheet" has
    // none.
    if (dot != std::string::npos && key.find('/', dot) == std::string::npos) {
        if (const auto found = defaults_.find(key.substr(dot + 1)); found != defaults_.end()) {
            return found->second;
        }
    }
    return {};
}

// Only Override entries are searched, and the content type must match exactly, case included.
bool ContentTypes::anyPartOfType(std::string_view contentType) const
{
    return std::ranges::any_of(
        overrides_, [contentType](const auto& entry) { return entry.second == contentType; });
}

} // namespace sheets::xlsx
