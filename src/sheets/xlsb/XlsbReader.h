#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sheets/BookReader.h"

namespace sheets::xlsx {
class ZipPackage;
}

// The reader of binary workbooks (.xlsb): the package of an .xlsx holding BIFF12 record parts
// (workbook.bin, styles.bin, sharedStrings.bin, one part per sheet) instead of XML.
namespace sheets::xlsb {

// The workbook part of a package whose workbook is binary (by the content type of the part the
// package's root relationship names); nullopt for any other package.
std::optional<std::string> binaryWorkbookPart(xlsx::ZipPackage& zip);

// Opens such a package; the reader keeps it. Throws sheets::Error.
std::unique_ptr<BookReader> openPackage(std::unique_ptr<xlsx::ZipPackage> zip,
                                        const std::string& workbookPart);

} // namespace sheets::xlsb
