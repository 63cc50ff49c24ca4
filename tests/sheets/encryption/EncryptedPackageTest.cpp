// Encrypted packages (an .xlsx saved with a password): one encrypted with the application's
// default password opens as the application opens it, by either ECMA-376 scheme and whatever
// cipher and hash the descriptor names; any other password keeps it closed unless given to Open;
// a damaged one says what is wrong. Fixtures: make_fixtures.py.
#include <gtest/gtest.h>

#include <string>

#include "SheetText.h"
#include "sheets/BookReader.h"

namespace {

using testing_sheets::errorOf;

std::string fixture(const std::string& name)
{
    return std::string(ENCRYPTION_FIXTURES) + "/" + name;
}

sheets::OpenOptions withPassword(const char* password)
{
    sheets::OpenOptions options;
    if (password != nullptr) {
        options.hasPassword = true;
        options.password = password;
    }
    return options;
}

// Every sheet's text, or the error's message with the file's path taken out.
std::string everything(const std::string& path, const sheets::OpenOptions& options = {})
{
    std::string out;
    try {
        auto book = sheets::openBook(path, options);
        for (std::size_t i = 0; i < book->sheets().size(); ++i) {
            out += book->sheets()[i].name + ":\n" + testing_sheets::writtenText(*book, i);
        }
    } catch (const sheets::Error& error) {
        out = error.what();
        const auto at = out.find(path);
        if (at != std::string::npos) {
            out.replace(at, path.size(), "FILE");
        }
    }
    return out;
}

TEST(EncryptedPackage, OpensWithTheDefaultPasswordOrTheOneGiven)
{
    struct Case {
        const char* file;
        const char* password; // given to Open; nullptr: none
    };
    const Case cases[] = {
        // officecrypto-tool: Agile (AES-256, SHA-512) and Standard (AES-128, SHA-1)
        {"agile-default.xlsx", nullptr},
        {"standard-default.xlsx", nullptr},
        // LibreOffice: Standard
        {"lo-default.xlsx", nullptr},
        // By hand: Standard with AES-256; Agile with other ciphers, chainings and hashes
        {"standard-aes256-default.xlsx", nullptr},
        {"agile-aes128-sha1.xlsx", nullptr},
        {"agile-aes192-sha256-cfb.xlsx", nullptr},
        {"agile-3des-sha384.xlsx", nullptr},
        {"agile-md5-3des112.xlsx", nullptr},
        // A legacy hash spun the application's default number of times
        {"agile-md5-spin100k.xlsx", nullptr},
        // Another password, given to Open
        {"agile-secret.xlsx", "secret"},
        {"standard-secret.xlsx", "secret"},
        {"lo-secret.xlsx", "secret"},
        // A password given but not needed changes nothing
        {"agile-default.xlsx", "12"},
    };
    const std::string plain = everything(fixture("plain.xlsx"));
    ASSERT_NE(plain.find("Sealed:\nopened\t42.5\n2024-03-14\tTRUE\n"), std::string::npos) << plain;
    ASSERT_NE(plain.find("Second:\nsecond sheet\n"), std::string::npos) << plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " password " + (c.password ? c.password : "none"));
        EXPECT_EQ(everything(fixture(c.file), withPassword(c.password)), plain);
    }
}

TEST(EncryptedPackage, OtherPasswordsAndDamageFailTheWorkbook)
{
    struct Case {
        const char* file;
        const char* password;
        const char* message;
    };
    const char* protectedMessage = "The workbook \"FILE\" is protected by a password";
    const Case cases[] = {
        {"agile-secret.xlsx", nullptr, protectedMessage},
        {"agile-secret.xlsx", "12", protectedMessage},
        {"standard-secret.xlsx", nullptr, protectedMessage},
        {"lo-secret.xlsx", nullptr, protectedMessage},
        // A verifier that fits no password looks like another password
        {"agile-bad-verifier.xlsx", nullptr, protectedMessage},
        {"agile-cut.xlsx", nullptr,
         "The workbook \"FILE\" is damaged: the encrypted package: it is cut short: it holds "
         "4580 bytes of a package of 9163"},
        {"standard-cut.xlsx", nullptr,
         "The workbook \"FILE\" is damaged: the encrypted package: it is cut short: it holds "
         "5072 bytes of a package of 9163"},
        // One changed byte, which only the HMAC sees
        {"agile-changed.xlsx", nullptr,
         "The workbook \"FILE\" is damaged: the encrypted package: it fails its integrity check "
         "(it was changed or cut short)"},
        {"agile-bad-xml.xlsx", nullptr,
         "The workbook \"FILE\" is damaged: the encryption information: unclosed token"},
        // MD2 ten million times would take most of a minute per password tried
        {"agile-md2-spin10m.xlsx", nullptr,
         "Cannot open \"FILE\": its password is to be hashed 10,000,000 times with MD2, more "
         "than the 100,000 times this program hashes with MD2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(everything(fixture(c.file), withPassword(c.password)), c.message);
    }
}

TEST(EncryptedPackage, AnEncryptedXlsbOpensAsThePlainOneDoes)
{
    // The decrypted package goes where a file of the same content goes.
    const std::string plain = everything(fixture("plain.xlsb"));
    ASSERT_EQ(plain, "Sheet1:\n2021-01-01\t15\n2021-01-02\t16\n255:10:10\t17\n");
    EXPECT_EQ(everything(fixture("agile-default.xlsb")), plain);
    EXPECT_EQ(everything(fixture("agile-secret.xlsb"), withPassword("secret")), plain);
    EXPECT_EQ(everything(fixture("agile-secret.xlsb")),
              "The workbook \"FILE\" is protected by a password");
}

} // namespace
