/*
 * Drives expat over one part for an OdsHandler. Run feeds the stream's chunks to a namespace-aware
 * parser and maps each namespace URI to an Ns. It passes starts, ends, text and namespace
 * declarations on to the handler. A handler exception, or one of Run's own limits on depth and
 * attribute count, stops the parser; run() then rethrows the exception or throws a damage error
 * naming the part and line. When the handler reports done after an event, parsing stops early and
 * the byte offset past that event is returned.
 */
#include "sheets/ods/OdsXml.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <vector>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/xlsx/Xml.h"

namespace sheets::ods {

namespace {

// Expat joins a namespace name and a local name with this; no URI may hold it.
constexpr char kSeparator = '\x01';

// This takes the segment after the OASIS prefix, so "…xmlns:datastyle:1.0" gives "datastyle", read
// as Ns::Number. An unknown segment gives Ns::Other.
Ns odfSpace(std::string_view name)
{
    if (name == "office") {
        return Ns::Office;
    }
    if (name == "table") {
        return Ns::Table;
    }
    if (name == "text") {
        return Ns::Text;
    }
    if (name == "style") {
        return Ns::Style;
    }
    if (name == "datastyle") {
        return Ns::Number;
    }
    if (name == "config") {
        return Ns::Config;
    }
    if (name == "xsl-fo-compatible") {
        return Ns::Fo;
    }
    if (name == "manifest") {
        return Ns::Manifest;
    }
    return Ns::Other;
}

Ns spaceOf(std::string_view uri)
{
    constexpr std::string_view kOasis = "urn:oasis:names:tc:opendocument:xmlns:";
    if (uri.starts_with(kOasis)) {
        uri.remove_prefix(kOasis.size());
        // With no further ':' the whole rest is the segment.
        return odfSpace(uri.substr(0, uri.find(':')));
    }
    if (uri == "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0") {
        return Ns::Calcext;
    }
    return Ns::Other;
}

struct Name {
    Ns ns;
    std::string_view local;
};

Name split(const char* qualified)
{
    const char* sep = std::strchr(qualified, kSeparator);
    if (sep == nullptr) {
        // Expat leaves names with no namespace unjoined, such as unprefixed attributes; these get
        // Ns::None.
        return {Ns::None, qualified};
    }
    return {spaceOf({qualified, static_cast<std::size_t>(sep - qualified)}), sep + 1};
}

class Run {
public:
    Run(const std::string& path, std::string_view part, OdsHandler& handler)
        : path_(path), part_(part), handler_(handler),
          parser_(XML_ParserCreateNS(nullptr, kSeparator))
    {
        if (parser_ == nullptr) {
            throw std::bad_alloc();
        }
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Run::onStart, &Run::onEnd);
        XML_SetCharacterDataHandler(parser_, &Run::onText);
        XML_SetStartNamespaceDeclHandler(parser_, &Run::onNamespace);
        // No external entities and no external DTD: parameter entities are never parsed.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~Run() { XML_ParserFree(parser_); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    std::uint64_t run(xlsx::PartStream& source)
    {
        for (;;) {
            const auto chunk = source.next();
            const bool last = chunk.empty();
            // An empty chunk marks the end and is passed as the final call.
            const auto status =
                XML_Parse(parser_, chunk.data(), static_cast<int>(chunk.size()), last ? 1 : 0);
            if (status != XML_STATUS_OK) {
                // XML_StopParser makes XML_Parse return an error, so the cause is sorted out here.
                // A parked exception comes first, then an early stop asked for by a done handler,
                // then Run's own failure or expat's.
                if (thrown_) {
                    std::rethrow_exception(thrown_);
                }
                if (handler_.done() && failure_.empty()) {
                    return stoppedAt_;
                }
                if (failure_.empty()) {
                    failure_ = XML_ErrorString(XML_GetErrorCode(parser_));
                    failureLine_ = XML_GetCurrentLineNumber(parser_);
                }
                throw Error(msg::damagedAt(path_, part_, failureLine_, failure_));
            }
            if (last) {
                return stoppedAt_;
            }
        }
    }

private:
    void fail(std::string detail)
    {
        // Only the first failure and its line are kept.
        if (failure_.empty()) {
            failure_ = std::move(detail);
            failureLine_ = XML_GetCurrentLineNumber(parser_);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    void caught()
    {
        if (!thrown_) {
            thrown_ = std::current_exception();
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    void stopIfDone()
    {
        if (handler_.done()) {
            // This is the offset just past the current event's markup: a 30-byte start tag at byte
            // 1200 gives 1230.
            stoppedAt_ = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_)) +
                         static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser_));
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    // Expat is C: nothing may unwind through it, so the trampolines park exceptions and stop.
    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts)
    {
        auto* self = static_cast<Run*>(data);
        // The depth is checked before attributes are copied, so an over-deep element stops the
        // parse without reaching the handler.
        if (++self->depth_ > kMaxDepth) {
            self->fail("elements are nested more than " + std::to_string(kMaxDepth) + " deep");
            return;
        }
        self->atts_.clear();
        for (std::size_t i = 0; atts[i] != nullptr; i += 2) {
            if (self->atts_.size() >= xlsx::kMaxAttributes) {
                self->fail(msg::tooManyAttributes(xlsx::kMaxAttributes));
                return;
            }
            const Name n = split(atts[i]);
            // The local name points into expat's attribute string and is valid only during this
            // callback; atts_ is reused for every element.
            self->atts_.push_back({n.ns, n.local.data(), atts[i + 1]});
        }
        try {
            const Name n = split(name);
            self->handler_.start(n.ns, n.local, self->atts_);
            self->stopIfDone();
        } catch (...) {
            self->caught();
        }
    }
    static void XMLCALL onEnd(void* data, const XML_Char* name)
    {
        auto* self = static_cast<Run*>(data);
        --self->depth_;
        try {
            const Name n = split(name);
            self->handler_.end(n.ns, n.local);
            self->stopIfDone();
        } catch (...) {
            self->caught();
        }
    }
    static void XMLCALL onNamespace(void* data, const XML_Char* prefix, const XML_Char* uri)
    {
        auto* self = static_cast<Run*>(data);
        try {
            // Expat passes a null prefix for a default namespace and a null URI when a prefix is
            // undeclared.
            self->handler_.bound(uri != nullptr ? spaceOf(uri) : Ns::None,
                                 prefix != nullptr ? prefix : "");
        } catch (...) {
            self->caught();
        }
    }
    static void XMLCALL onText(void* data, const XML_Char* text, int size)
    {
        auto* self = static_cast<Run*>(data);
        try {
            // The text is not NUL-terminated, and one run of character data may arrive in several
            // calls.
            self->handler_.text({text, static_cast<std::size_t>(size)});
        } catch (...) {
            self->caught();
        }
    }

    const std::string& path_;
    std::string_view part_;
    OdsHandler& handler_;
    XML_Parser parser_;
    std::vector<Attr> atts_;
    std::size_t depth_ = 0;
    std::uint64_t stoppedAt_ = 0;
    std::string failure_;
    std::uint64_t failureLine_ = 0;
    std::exception_ptr thrown_;
};

} // namespace

const char* attr(std::span<const Attr> atts, Ns ns, std::string_view local)
{
    // The first attribute with that namespace and local name wins; nullptr is returned when none
    // matches.
    for (const Attr& a : atts) {
        if (a.ns == ns && local == a.local) {
            return a.value;
        }
    }
    return nullptr;
}

std::uint64_t parseOds(xlsx::PartStream& source, const std::string& displayPath,
                       std::string_view part, OdsHandler& handler)
{
    Run run(displayPath, part, handler);
    // Returns the offset where a done handler stopped the parse, or 0 when the part was read to
    // its end.
    return run.run(source);
}

} // namespace sheets::ods
