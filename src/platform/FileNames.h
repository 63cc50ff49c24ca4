#pragma once

// A file name here is bytes, and most are UTF-8; the program's paths are QStrings. A name that
// is not valid UTF-8 must still be found, opened and written under its own bytes, so the two
// conversions below are exact inverses: each byte that is not part of a valid UTF-8 sequence
// becomes the lone surrogate U+DC80..U+DCFF (as Python's "surrogateescape" does) and comes back
// as the same byte. Such a surrogate cannot come from valid UTF-8, so no name is mistaken for
// another. Everything that hands one of the program's paths to the system goes through
// EncodeFileName, and everything that reads a name from it through DecodeFileName.

#include <QByteArray>
#include <QString>

namespace platform {

QByteArray EncodeFileName(const QString& name);
QString DecodeFileName(const QByteArray& bytes);

// A line of text as a log file shows it, where each line must stay one line and each name
// stay told apart from every other: a control character (a CR or LF in a file name would
// forge a line of its own; an escape sequence would drive the reader's terminal) and each byte
// of a name that is not UTF-8 are written as "\xHH"; C1 controls and the Unicode line and
// paragraph separators as "\uHHHH", so that they differ from a byte of the same value.
QString LogText(const QString& text);

// The length of the valid UTF-8 sequence at bytes[i], with its code point in c; 0 when the
// bytes there are not one (a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate, a value past U+10FFFF), and the byte then stands for itself.
int Utf8SequenceAt(const QByteArray& bytes, qsizetype i, char32_t& c);

} // namespace platform
