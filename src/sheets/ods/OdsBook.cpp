/*
 * Opens an OpenDocument spreadsheet, either a package or a flat file, and serves its sheets. The
 * constructor runs one survey over styles.xml, content.xml and settings.xml (or over the flat
 * file). The survey lists the tables with their visibility and value ranges, the active table and
 * the date system. In a package, the body of content.xml is skimmed from the byte where expat
 * stopped. Each readSheet then parses content.xml again from its start, with a SheetPass
 * forwarding only the wanted table to a TableReader, whose rows and merges reach the sink through
 * SinkTarget.
 */
#include "sheets/ods/OdsBook.h"

#include <sys/stat.h>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/ods/BodySkim.h"
#include "sheets/ods/FileStream.h"
#include "sheets/ods/OdsReader.h"

namespace sheets::ods {

namespace {

constexpr std::string_view kContent = "content.xml";

// Passes one table's rows to a sheet's sink; a sink that only measures gets the first and the
// last of a run of equal rows, so that a value repeated down a whole sheet costs two rows.
class SinkTarget final : public RowTarget {
public:
    explicit SinkTarget(SheetSink& sink) : sink_(sink) {}
    void rows(std::uint32_t first, std::uint32_t count, std::span<const Cell> cells) override
    {
        for (std::uint32_t k = 0; k < count; ++k) {
            // For 1000 equal rows on a saturated sink, k 0 is passed, then at k 1 the loop jumps
            // to k 999, so only rows first and first+999 arrive. The sink is asked again at each
            // middle row, so one that saturates partway gets every row up to then.
            if (k > 0 && k + 1 < count && sink_.saturated()) {
                k = count - 1;
            }
            sink_.row(first + k, cells);
        }
    }
    void merge(const CellRange& range) override
    {
        // A hostile table may span every cell of a long run of rows; the sink's own list stays
        // within what a sheet can hold.
        if (merges_++ < kMaxMerges) {
            sink_.merge(range);
        }
    }

private:
    static constexpr std::uint64_t kMaxMerges = 1U << 20;
    SheetSink& sink_;
    std::uint64_t merges_ = 0;
};

// Skips to the body's table `index` and reads it.
class SheetPass final : public OdsHandler {
public:
    SheetPass(std::size_t index, FormatLookup& formats, Dates dates, RowTarget& target,
              const std::string& path, bool formulas)
        : index_(index), reader_(formats, dates, target, path)
    {
        reader_.handOutFormulas(formulas);
    }
    void start(Ns ns, std::string_view local, std::span<const Attr> atts) override
    {
        ++depth_;
        if (inTable_) {
            reader_.start(ns, local, atts);
            return;
        }
        if (ns == Ns::Office && local == "spreadsheet") {
            // This is the depth of office:spreadsheet. Only table:table elements directly below it
            // count as sheets; tables nested deeper are passed over.
            bodyDepth_ = depth_;
        } else if (bodyDepth_ > 0 && depth_ == bodyDepth_ + 1 && ns == Ns::Table &&
                   local == "table") {
            // Tables are counted in document order from 0. Only the one whose count equals index_
            // is read, and its own start tag is not given to the reader, only what lies inside it.
            inTable_ = seen_++ == index_;
        }
    }
    void end(Ns ns, std::string_view local) override
    {
        --depth_;
        // Once inside, every end goes to the reader; a false from it ends the pass over this table
        // and calls finish().
        if (inTable_ && !reader_.end(ns, local)) {
            inTable_ = false;
            finish();
        }
    }
    void text(std::string_view text) override
    {
        if (inTable_) {
            reader_.text(text);
        }
    }

private:
    std::size_t index_;
    TableReader reader_;
    int depth_ = 0;
    int bodyDepth_ = 0;
    std::size_t seen_ = 0;
    bool inTable_ = false;
};

} // namespace

OdsBook::OdsBook(std::unique_ptr<xlsx::ZipPackage> zip, std::string path)
    : zip_(std::move(zip)), path_(std::move(path)), survey_(std::make_unique<BookSurvey>(path_))
{
    if (zip_ != nullptr) {
        // The manifest lists how each encrypted entry was encrypted; nothing else is read
        // without the password.
        constexpr std::string_view kManifest = "META-INF/manifest.xml";
        if (zip_->contains(kManifest) && zip_->size(kManifest) < (std::uint64_t{16} << 20) &&
            zip_->read(kManifest).find("encryption-data") != std::string::npos) {
            throw Error(msg::passwordProtected(path_));
        }
        if (!zip_->contains(kContent)) {
            zip_->damaged("", "the part content.xml is missing");
        }
        size_ = zip_->size(kContent);
        // All three parts feed the one survey, in this fixed order. styles.xml and settings.xml
        // may be absent; content.xml goes through surveyContent so its body can be skimmed.
        for (const std::string_view part :
             {std::string_view("styles.xml"), kContent, std::string_view("settings.xml")}) {
            if (part == kContent) {
                surveyContent();
            } else if (zip_->contains(part)) {
                parse(part, *survey_);
            }
        }
    } else {
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0) {
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
        parse(kContent, *survey_);
        if (!survey_->spreadsheet()) {
            throw Error(msg::notAWorkbook(path_, survey_->otherDocument() ? "an OpenDocument file"
                                                                          : "an XML file"));
        }
    }
    if (!survey_->spreadsheet()) {
        throw Error(msg::damaged(path_, "content.xml", "it holds no spreadsheet"));
    }
    dates_ = survey_->dates();
    for (const TableEntry& t : survey_->tables()) {
        SheetInfo info;
        info.name = t.name;
        if (t.hidden || survey_->tableStyleHidden(t.style)) {
            info.visibility = Visibility::Hidden;
        }
        // An empty active name matches no table, which leaves sheet 0 active. If two tables share
        // the active name, the later one wins, since the loop keeps overwriting.
        if (!survey_->activeTable().empty() && t.name == survey_->activeTable()) {
            active_ = infos_.size();
        }
        infos_.push_back(std::move(info));
    }
    if (infos_.empty()) {
        throw Error(msg::damaged(path_, "content.xml", "the spreadsheet has no table"));
    }
}

std::uint64_t OdsBook::parse(std::string_view part, OdsHandler& handler)
{
    // A flat document is reopened from path_ on each call, so every pass reads the file from its
    // first byte.
    if (zip_ != nullptr) {
        auto stream = zip_->stream(part, part == kContent);
        return parseOds(*stream, path_, zip_->entryName(part), handler);
    }
    FileStream stream(path_);
    return parseOds(stream, path_, "the flat document", handler);
}

void OdsBook::surveyContent()
{
    // expat up to the body, the skim through it.
    survey_->stopAtBody(true);
    // body is the byte offset just past the event where the survey stopped, counted in the bytes
    // the stream hands out.
    const std::uint64_t body = parse(kContent, *survey_);
    const bool skimmed = survey_->stoppedAtBody();
    survey_->stopAtBody(false);
    if (!skimmed) {
        return;
    }
    BodySkim skim(survey_->prefix(Ns::Table), survey_->prefix(Ns::Office),
                  survey_->prefix(Ns::Text), survey_->tables());
    auto stream = zip_->stream(kContent, true);
    // A fresh stream starts again at byte 0, so the first body bytes are dropped. With body 5000
    // and 4096-byte chunks, the first chunk is dropped whole and the skim gets the second from its
    // byte 904.
    std::uint64_t skip = body;
    for (auto chunk = stream->next(); !chunk.empty() && !skim.done(); chunk = stream->next()) {
        const std::uint64_t drop = std::min<std::uint64_t>(skip, chunk.size());
        skip -= drop;
        // A false from feed, or a stream that ends before the skim is done, falls through to the
        // full parse below.
        if (!skim.feed(chunk.subspan(drop))) {
            break;
        }
    }
    if (skim.done()) {
        survey_->setNullDate(skim.nullDate());
        return;
    }
    // Markup the skim does not read, or a body cut short: expat reads it all, and names the
    // line of what is wrong.
    survey_->forgetBody();
    parse(kContent, *survey_);
}

void OdsBook::readSheet(std::size_t index, SheetSink& sink)
{
    if (index >= infos_.size()) {
        // The message counts sheets from 1, so index 3 of three sheets is reported as sheet 4.
        throw Error(msg::noSuchSheet(static_cast<std::int64_t>(index) + 1, infos_.size()));
    }
    const TableEntry& t = survey_->tables()[index];
    // The dimension comes from the survey before any row is read, and only for a table holding a
    // value.
    if (t.anyValue) {
        sink.dimension({0, 0, t.lastRow, t.lastCol});
    }
    SinkTarget target(sink);
    SheetPass pass(index, *survey_, dates_, target, path_, formulas_);
    parse(kContent, pass);
}

std::uint64_t OdsBook::sheetSize(std::size_t /*index*/) const
{
    // Every sheet reports the size of the whole content.xml or flat file, since each table is
    // streamed from it.
    return size_;
}

std::string OdsBook::styleCode(const std::string& dataStyle) const
{
    return survey_->numberStyles().code(dataStyle);
}

bool isSpreadsheetType(std::string_view mimetype)
{
    while (!mimetype.empty() &&
           (mimetype.back() == '\n' || mimetype.back() == '\r' || mimetype.back() == ' ')) {
        mimetype.remove_suffix(1);
    }
    return mimetype == "application/vnd.oasis.opendocument.spreadsheet" ||
           mimetype == "application/vnd.oasis.opendocument.spreadsheet-template";
}

std::unique_ptr<BookReader> openPackage(std::unique_ptr<xlsx::ZipPackage> zip)
{
    // The display path is taken before zip is moved, because C++ leaves the order in which
    // constructor arguments are evaluated open.
    std::string path = zip->displayPath();
    return std::make_unique<OdsBook>(std::move(zip), std::move(path));
}

bool looksFlat(std::string_view head)
{
    return head.find("<office:document") != std::string_view::npos ||
           head.find("opendocument:xmlns:office") != std::string_view::npos;
}

std::unique_ptr<BookReader> openFlat(const std::string& path)
{
    return std::make_unique<OdsBook>(nullptr, path);
}

} // namespace sheets::ods
