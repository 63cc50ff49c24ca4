/*
 * Tests the directory listing: WildcardMask matching through a parameter table, Listing over a
 * temporary folder, FileAttributes flags, and the order of names, including names whose bytes are
 * not UTF-8. ListingTest's SetUp builds the same tree for each test: files, a hidden file, a plain
 * and a hidden folder, and symbolic links to a folder and to a file. List gathers the names, and
 * optionally the attributes, from one Listing pass.
 */
#include "platform/DirListing.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>
#include <vector>

using namespace DirListing;

namespace {

// One table row: a mask, a name and whether the mask should match it.
struct MaskCase {
    const char* Mask;
    const char* Name;
    bool Expected;
};

class WildcardRules : public testing::TestWithParam<MaskCase> {};

TEST_P(WildcardRules, MatchLongNamesIgnoringCase)
{
    const auto& c = GetParam();
    EXPECT_EQ(WildcardMask(QString::fromUtf8(c.Mask)).Matches(QString::fromUtf8(c.Name)),
              c.Expected)
        << c.Mask << " vs " << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WildcardRules,
    testing::Values(
        // The product's mask: ".xls" plus one character or none.
        MaskCase{"*.xls?", "a.xls", true}, MaskCase{"*.xls?", "a.xlsx", true},
        MaskCase{"*.xls?", "A.XLSM", true}, MaskCase{"*.xls?", "a.xlsxx", false},
        MaskCase{"*.xls?", "a.xl", false}, MaskCase{"*.xls?", "a.b.xls", true},
        MaskCase{"*.xls?", "xls", false}, MaskCase{"*.xls", "book.xlsx", false},
        // "?" is one character, or none at the end or before a dot.
        MaskCase{"a?c", "abc", true}, MaskCase{"a?c", "ac", false},
        MaskCase{"ab?.txt", "ab.txt", true}, MaskCase{"ab??", "ab", true},
        MaskCase{"ab??", "abcde", false},
        // "*.*" lists everything, also names without a dot.
        MaskCase{"*.*", "folder", true}, MaskCase{"*.*", "a.b", true}, MaskCase{"*", "", true},
        MaskCase{"", "a", false},
        // No wildcard: the name itself, letter case ignored, Unicode included.
        MaskCase{"Book.xls", "book.XLS", true}, MaskCase{"\u00c4rger.xls", "\u00e4rger.xls", true},
        MaskCase{"[a].xls", "[a].xls", true}, MaskCase{"a*b*c", "axxbyyc", true},
        MaskCase{"a*b*c", "axxbyy", false}));

void Touch(const QString& path)
{
    QFile f(path);
    // Opening for writing creates an empty file, and the QFile closes it on return.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Names come back as a set, so the tests check membership without depending on listing order;
// attrs, when given, keeps the Attr seen for each name.
std::set<QString> List(const QString& folder, const QString& mask, uint32_t requested,
                       std::map<QString, uint32_t>* attrs = nullptr)
{
    std::set<QString> names;
    Listing listing(folder, mask, requested);
    Entry e;
    // Next fills e and returns false once no entries are left.
    while (listing.Next(e)) {
        names.insert(e.Name);
        if (attrs != nullptr) {
            (*attrs)[e.Name] = e.Attr;
        }
    }
    return names;
}

class ListingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path() + u'/';
        Touch(Root + "a.xls");
        Touch(Root + "b.XLSX");
        Touch(Root + ".hidden.xls");
        Touch(Root + "notes.txt");
        // The folder's name matches the file mask, so the files pass must leave it out by its
        // type, not by its name.
        QDir(Root).mkdir("sub.xls"); // a folder that matches the mask
        QDir(Root).mkdir(".git");
        // link.xls points at the folder and filelink.xls at a file; symlink returns 0 on success.
        ASSERT_EQ(symlink((Root + "sub.xls").toUtf8().constData(),
                          (Root + "link.xls").toUtf8().constData()),
                  0);
        ASSERT_EQ(symlink((Root + "a.xls").toUtf8().constData(),
                          (Root + "filelink.xls").toUtf8().constData()),
                  0);
    }
    QTemporaryDir Dir;
    QString Root;
};

TEST_F(ListingTest, FilesPassLeavesOutFoldersAndHiddenUnlessRequested)
{
    // filelink.xls is listed as a file, while the folder and the link to it are not; the second
    // request adds .hidden.xls.
    EXPECT_EQ(List(Root, "*.xls?", 0x1ED), (std::set<QString>{"a.xls", "b.XLSX", "filelink.xls"}));
    EXPECT_EQ(List(Root, "*.xls?", 0x1EF),
              (std::set<QString>{"a.xls", "b.XLSX", "filelink.xls", ".hidden.xls"}));
}

TEST_F(ListingTest, FolderPassMarksLinksToFoldersAndSkipsHiddenFolders)
{
    std::map<QString, uint32_t> attrs;
    // With faDirectory requested, files are still listed beside folders, while .git and
    // .hidden.xls stay out as hidden.
    const auto names = List(Root, "*.*", faDirectory, &attrs);
    EXPECT_EQ(names, (std::set<QString>{"a.xls", "b.XLSX", "notes.txt", "sub.xls", "link.xls",
                                        "filelink.xls"}));
    // A real folder carries faDirectory without faSymLink, and a link to a folder carries both.
    EXPECT_EQ(attrs["sub.xls"] & (faDirectory | faSymLink), faDirectory);
    EXPECT_EQ(attrs["link.xls"] & (faDirectory | faSymLink), faDirectory | faSymLink);
    EXPECT_EQ(attrs["a.xls"] & faDirectory, 0u);
}

TEST_F(ListingTest, MissingFolderAndEmptyMaskYieldNothing)
{
    EXPECT_TRUE(List(Root + "missing/", "*.*", 0x1EF).empty());
    // An empty mask matches nothing, in line with the "" row of the table.
    EXPECT_TRUE(List(Root, "", 0x1EF).empty());
}

TEST_F(ListingTest, EmptyFolderMeansTheCurrentFolder)
{
    const QString before = QDir::currentPath();
    // The current folder is restored before the check, so a failing expectation doesn't leave it
    // changed for later tests.
    ASSERT_TRUE(QDir::setCurrent(Root));
    const auto names = List(QString(), "*.xls", 0x1EF);
    QDir::setCurrent(before);
    EXPECT_TRUE(names.count("a.xls"));
}

TEST_F(ListingTest, FileAttributesMapHiddenAndReadOnly)
{
    bool ok = false;
    EXPECT_EQ(FileAttributes(Root + ".hidden.xls", &ok) & faHidden, faHidden);
    EXPECT_TRUE(ok);
    // Only the owner may read, so the file should show as read-only.
    QFile::setPermissions(Root + "a.xls", QFile::ReadOwner);
    if (geteuid() != 0) { // root may write anything
        EXPECT_EQ(FileAttributes(Root + "a.xls") & faReadOnly, faReadOnly);
    }
    EXPECT_EQ(FileAttributes(Root + "sub.xls") & faDirectory, faDirectory);
    // A missing path sets ok to false; the flags it returns are not checked.
    FileAttributes(Root + "none", &ok);
    EXPECT_FALSE(ok);
}

TEST(ListingOrder, NamesComeInCaseInsensitiveOrderWhateverTheirBytes)
{
    // Made in an order of their own; two names differ only in letter case, and two are not
    // UTF-8 (a Latin-1 "\xe4" and a lone "\xff").
    QTemporaryDir dir;
    // Paths are built as bytes so that names which are not UTF-8 can be created with the raw open
    // call.
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    const std::vector<QByteArray> sorted{
        "1.xls",        "A.xls",   "a.xls", "b.xls", "Zed.xls", "_x.xls", "\xc3\xa4rger.xls",
        "\xe4rger.xls", "\xff.xls"};
    // The files are created in a shuffled order, so a listing that followed creation order would
    // fail.
    for (const size_t i : {4, 8, 1, 6, 0, 3, 7, 5, 2}) {
        const int fd = ::open((root + sorted[i]).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << sorted[i].toStdString();
        ::close(fd);
    }
    std::vector<QString> listed;
    Listing listing(dir.path() + u'/', QStringLiteral("*.xls"), 0x1EF);
    Entry e;
    while (listing.Next(e)) {
        listed.push_back(e.Name);
    }
    std::vector<QString> expected;
    for (const QByteArray& name : sorted) {
        // The names as the program carries them, which give back their bytes.
        expected.push_back(platform::DecodeFileName(name));
        // Decoding and then encoding must give back the exact bytes, also for the two names that
        // are not UTF-8.
        EXPECT_EQ(platform::EncodeFileName(expected.back()), name);
    }
    EXPECT_EQ(listed, expected);
    // The order is total: every pair compares one way only.
    for (size_t i = 0; i < sorted.size(); ++i) {
        for (size_t j = 0; j < sorted.size(); ++j) {
            // NameLess must put sorted[i] first exactly when i < j, so no name is less than
            // itself, and "A.xls" and "a.xls" still compare one way only.
            EXPECT_EQ(NameLess(sorted[i], sorted[j]), i < j) << i << " " << j;
        }
    }
}

} // namespace
