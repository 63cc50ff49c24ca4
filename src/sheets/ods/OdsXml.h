#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sheets/xlsx/ZipPackage.h"

// OpenDocument parts use a dozen namespaces whose prefixes every writer is free to choose, so
// they are read with expat's namespace processing and each element and attribute is handed on
// by the namespace it belongs to and its local name.
namespace sheets::ods {

enum class Ns : unsigned char {
    None, // no namespace (attributes of foreign elements)
    Office,
    Table,
    Text,
    Style,
    Number,
    Config,
    Fo,
    Calcext,
    Manifest,
    Other,
};

struct Attr {
    Ns ns;
    const char* local;
    const char* value;
};

// The value of an attribute, or nullptr.
const char* attr(std::span<const Attr> atts, Ns ns, std::string_view local);

// The deepest nesting of elements read: far beyond what any writer makes, and it keeps the
// handlers' own stacks small whatever the data.
constexpr std::size_t kMaxDepth = 1000;

class OdsHandler {
public:
    virtual ~OdsHandler() = default;
    virtual void start(Ns ns, std::string_view local, std::span<const Attr> atts) = 0;
    virtual void end(Ns ns, std::string_view local) = 0;
    virtual void text(std::string_view /*text*/) {}
    // A namespace declaration: the prefix ("" for the default namespace) bound to ns.
    virtual void bound(Ns /*ns*/, std::string_view /*prefix*/) {}
    // The handler has what it wants: the rest of the part is not read.
    bool done() const { return done_; }

protected:
    void finish() { done_ = true; }
    // For another part, after finish().
    void resume() { done_ = false; }

private:
    bool done_ = false;
};

// Parses one XML part from source, chunk by chunk. A malformed part, too many attributes on an
// element or nesting deeper than kMaxDepth throw sheets::Error naming displayPath, the part and
// the line. Exceptions the handler throws pass through unchanged. Returns the offset in the
// part just past the event after which the handler finished (the part's size otherwise).
std::uint64_t parseOds(xlsx::PartStream& source, const std::string& displayPath,
                       std::string_view part, OdsHandler& handler);

} // namespace sheets::ods
