/*
 * Sits between an XML parser's start and end callbacks and an XmlHandler, resolving prefixes to a
 * small set of known namespace spaces so the handler receives elements of its own vocabulary, or
 * of no namespace, by local name. Elements of other namespaces are dropped with their whole
 * subtree by the depth counter skip_. Inside mc:AlternateContent, only the first understood Choice
 * or a Fallback passes on. Each element passed on pushes a frame holding the binding count and
 * outer default that end restores, and attributes are rewritten to a canonical form only when
 * declarations or prefixes occur.
 */
#include "sheets/xlsx/NamespaceFilter.h"

#include <cstring>

namespace sheets::xlsx {

namespace {

using Space = NamespaceFilter::Space;

// Any vocabulary other than the two listed maps to Spreadsheet.
Space spaceOfVocabulary(Vocabulary vocabulary)
{
    switch (vocabulary) {
    case Vocabulary::PackageRelationships:
        return Space::PackageRelationships;
    case Vocabulary::ContentTypes:
        return Space::ContentTypes;
    case Vocabulary::Spreadsheet:
        break;
    }
    return Space::Spreadsheet;
}

// "xmlns" or "xmlns:p": a namespace declaration; prefix gets "" or "p".
bool isDeclaration(const char* name, std::string_view& prefix)
{
    // A name such as "xmlnsx" matches the first five characters but fails both checks below.
    if (std::strncmp(name, "xmlns", 5) != 0) {
        return false;
    }
    if (name[5] == '\0') {
        prefix = {};
        return true;
    }
    if (name[5] == ':') {
        prefix = name + 6;
        return true;
    }
    return false;
}

// The part of a qualified name before its colon (empty without one) and after it.
std::string_view prefixOf(const char* name, const char*& local)
{
    // Only the first colon splits the name.
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr) {
        local = name;
        return {};
    }
    local = colon + 1;
    return {name, static_cast<std::size_t>(colon - name)};
}

} // namespace

NamespaceFilter::Space NamespaceFilter::spaceOf(std::string_view uri)
{
    struct Known {
        std::string_view uri;
        Space space;
    };
    // Transitional first, then Strict. The package's own namespaces are the same in both.
    static constexpr Known kKnown[] = {
        {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", Space::Spreadsheet},
        {"http://purl.oclc.org/ooxml/spreadsheetml/main", Space::Spreadsheet},
        {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
         Space::Relationships},
        {"http://purl.oclc.org/ooxml/officeDocument/relationships", Space::Relationships},
        {"http://schemas.openxmlformats.org/package/2006/relationships",
         Space::PackageRelationships},
        {"http://schemas.openxmlformats.org/package/2006/content-types", Space::ContentTypes},
        {"http://schemas.openxmlformats.org/markup-compatibility/2006", Space::Compatibility},
        {"http://www.w3.org/XML/1998/namespace", Space::Xml},
    };
    if (uri.empty()) {
        return Space::None; // xmlns="" takes the default namespace away
    }
    // Exact comparison: a URI differing in case or by a trailing slash is Other.
    for (const Known& known : kKnown) {
        if (known.uri == uri) {
            return known.space;
        }
    }
    return Space::Other;
}

NamespaceFilter::NamespaceFilter(XmlHandler& handler)
    : handler_(handler), own_(spaceOfVocabulary(handler.vocabulary()))
{
    frames_.reserve(16);
    atts_.reserve(33);
}

NamespaceFilter::Space NamespaceFilter::spaceOfPrefix(std::string_view prefix) const
{
    if (prefix.empty()) {
        return default_;
    }
    // Searching from the back lets an inner declaration shadow an outer one of the same prefix; an
    // unbound prefix other than "xml" is Other.
    for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
        if (binding->prefix == prefix) {
            return binding->space;
        }
    }
    return prefix == "xml" ? Space::Xml : Space::Other;
}

// Requires="x14 a14": the prefixes of the namespaces a branch needs.
bool NamespaceFilter::understood(const char* needs) const
{
    // A Choice without Requires is never taken.
    if (needs == nullptr) {
        return false;
    }
    std::string_view rest = needs;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const std::size_t stop = std::min(rest.find_first_of(" \t\r\n"), rest.size());
        const Space space = spaceOfPrefix(rest.substr(0, stop));
        // Every listed prefix must map to one of these spaces; a prefix bound to an unknown URI
        // fails the Choice, so a later Choice or the Fallback is read instead. Requires of only
        // whitespace counts as understood.
        if (space != Space::Spreadsheet && space != Space::Relationships &&
            space != Space::Compatibility && space != own_) {
            return false;
        }
        rest.remove_prefix(stop);
    }
    return true;
}

void NamespaceFilter::start(const char* name, const char** atts)
{
    // Inside a dropped subtree only depth is counted, so the matching end calls bring skip_ back
    // to zero without touching frames.
    if (skip_ > 0) {
        ++skip_;
        return;
    }
    // Recorded before this element's declarations, so leaving it out or ending it undoes them.
    const auto mark = static_cast<std::uint32_t>(bindings_.size());
    const Space outer = default_;
    bool rewrite = false; // some attribute is not passed on as it came
    // Declarations are read before the element's own name resolves, since an element may bind its
    // own prefix.
    for (const char** a = atts; a[0] != nullptr; a += 2) {
        std::string_view prefix;
        if (isDeclaration(a[0], prefix)) {
            rewrite = true;
            const Space space = spaceOf(a[1]);
            if (prefix.empty()) {
                default_ = space;
            } else {
                bindings_.push_back({std::string(prefix), space});
            }
        } else if (!rewrite && std::strchr(a[0], ':') != nullptr) {
            rewrite = true;
        }
    }
    const char* local = nullptr;
    const Space space = spaceOfPrefix(prefixOf(name, local));
    // Starting skip_ at 1 means this element's own end call returns the count to zero.
    auto leaveOut = [&] {
        bindings_.resize(mark);
        default_ = outer;
        skip_ = 1;
    };

    if (!frames_.empty() && frames_.back().kind == Kind::Alternate) {
        // Only its branches stand inside an mc:AlternateContent; one of them is read.
        Frame& alternate = frames_.back();
        // chosen lets only one branch through: once a branch passes, every later Choice or
        // Fallback in the same AlternateContent is dropped.
        const bool branch = space == Space::Compatibility && !alternate.chosen &&
                            ((named(local, "Choice") && understood(attribute(atts, "Requires"))) ||
                             named(local, "Fallback"));
        if (!branch) {
            leaveOut();
            return;
        }
        alternate.chosen = true;
        // The branch and its AlternateContent get frames but are never reported, so the branch's
        // children reach the handler as if they stood in the AlternateContent's place.
        frames_.push_back({mark, outer, Kind::Branch, false});
        return;
    }
    if (space == Space::Compatibility && named(local, "AlternateContent")) {
        frames_.push_back({mark, outer, Kind::Alternate, false});
        return;
    }
    // Elements in no namespace (Space::None) pass on as well as those of own_.
    if (space != own_ && space != Space::None) {
        leaveOut();
        return;
    }
    frames_.push_back({mark, outer, Kind::Element, false});
    // Attributes go through unchanged when there is no declaration and no prefixed name.
    handler_.startElement(local, rewrite ? canonical(atts) : atts);
}

void NamespaceFilter::end(const char* name)
{
    if (skip_ > 0) {
        --skip_;
        return;
    }
    // An end call with no open frame is ignored.
    if (frames_.empty()) {
        return;
    }
    const Frame frame = frames_.back();
    frames_.pop_back();
    bindings_.resize(frame.bindings);
    default_ = frame.outerDefault;
    // End calls of Alternate and Branch frames are not reported.
    if (frame.kind == Kind::Element) {
        handler_.endElement(localName(name));
    }
}

const char** NamespaceFilter::canonical(const char** atts)
{
    std::size_t count = 0;
    for (const char** a = atts; a[0] != nullptr; a += 2) {
        ++count;
    }
    // names_ only grows, so its strings are reused across elements.
    if (names_.size() < count) {
        names_.resize(count);
    }
    // Names first, pointers after: the strings do not move once all are made.
    std::size_t made = 0;
    for (const char** a = atts; a[0] != nullptr; a += 2) {
        std::string& out = names_[made++];
        std::string_view ignored;
        if (isDeclaration(a[0], ignored)) {
            // A leading NUL marks an attribute that the second loop drops.
            out.assign(1, '\0'); // left out
            continue;
        }
        const char* local = nullptr;
        const std::string_view prefix = prefixOf(a[0], local);
        if (prefix.empty()) {
            out.assign(a[0]);
            continue;
        }
        // The file's own prefix is replaced, so "rel:id" with rel bound to the relationships
        // namespace becomes "r:id"; own-vocabulary attributes lose their prefix, and any other
        // space is dropped.
        switch (spaceOfPrefix(prefix)) {
        case Space::Relationships:
            out.assign("r:").append(local);
            break;
        case Space::Xml:
            out.assign("xml:").append(local);
            break;
        case Space::Compatibility:
            out.assign("mc:").append(local);
            break;
        default:
            if (spaceOfPrefix(prefix) == own_) {
                out.assign(local);
            } else {
                out.assign(1, '\0');
            }
            break;
        }
    }
    // The returned array points into names_ and atts_, so it is only valid until the next call;
    // the null entry ends it.
    atts_.clear();
    made = 0;
    for (const char** a = atts; a[0] != nullptr; a += 2) {
        const std::string& out = names_[made++];
        if (!out.empty() && out[0] != '\0') {
            atts_.push_back(out.c_str());
            atts_.push_back(a[1]);
        }
    }
    atts_.push_back(nullptr);
    return atts_.data();
}

} // namespace sheets::xlsx
