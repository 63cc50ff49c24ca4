#pragma once

#include <string>

#include "sheets/BookReader.h"
#include "sheets/xls/CompoundFile.h"

// An .xlsx (or .xlsm, .xlsb) saved with a password is a compound file holding the encryption's
// parameters (EncryptionInfo) and the encrypted zip package (EncryptedPackage). The application
// opens one saved with its default password without asking; so do we.
namespace sheets::encryption {

// The decrypted package, tried with the default password and then the one given to Open. Throws
// sheets::Error: "protected by a password" when no password fits or the scheme is one we cannot
// decrypt; damaged when a stream is missing, cut short or fails its integrity check. What it
// allocates is bounded by the size of the streams, so by the size of the file.
std::string decryptPackage(const xls::CompoundFile& file, const OpenOptions& options);

} // namespace sheets::encryption
