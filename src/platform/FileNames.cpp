/*
 * Converts between the program's QString paths and the bytes the system uses, and renders text
 * safely for logs. Utf8SequenceAt checks one UTF-8 sequence strictly. DecodeFileName turns each
 * byte that fails that check into U+DC00 plus the byte, and EncodeFileName turns that range back
 * into the same bytes. LogText writes these escapes, and control characters, as visible hex.
 */
#include "platform/FileNames.h"

#include "base/Utf8.h"

#include <QByteArrayView>

namespace platform {

namespace {

constexpr char16_t EscapeBase = 0xDC00; // a byte b >= 0x80 that is not UTF-8: U+DC00 + b

void AppendUtf8(QByteArray& out, char32_t c)
{
    char bytes[4];
    out.append(bytes, static_cast<qsizetype>(base::encodeUtf8(c, bytes)));
}

} // namespace

int Utf8SequenceAt(const QByteArray& bytes, qsizetype i, char32_t& c)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = byte(i);
    int length = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF; for example, C0 80 decodes to
    // 0, which is below the two-byte minimum of 0x80, so the result is 0.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

QByteArray EncodeFileName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size() + name.size() / 2);
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = name[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(u, name[i + 1].unicode()));
            ++i;
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            out += static_cast<char>(u - EscapeBase);
        } else if (QChar::isSurrogate(u)) {
            out += '?'; // no name read from the system holds one; nothing to give back
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

QString LogText(const QString& text)
{
    const auto escaped = [](const char* prefix, unsigned value, int digits) {
        return QLatin1String(prefix) +
               QString::number(value, 16).toUpper().rightJustified(digits, u'0');
    };
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            out += escaped("\\x", u - EscapeBase, 2); // a byte of a name that is not UTF-8
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate outside the escape range stands for no byte, so it is shown as
            // U+FFFD.
            out += QChar(QChar::ReplacementCharacter);
        } else if (u < 0x20 || u == 0x7F) {
            out += escaped("\\x", u, 2);
        } else if ((u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029) {
            out += escaped("\\u", u, 4);
        } else {
            out += text[i];
        }
    }
    return out;
}

QString DecodeFileName(const QByteArray& bytes)
{
    // Valid UTF-8 goes through Qt's decoder whole; the byte-by-byte loop runs only for names that
    // need escapes.
    if (QByteArrayView(bytes).isValidUtf8()) {
        return QString::fromUtf8(bytes);
    }
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = Utf8SequenceAt(bytes, i, c);
        // Utf8SequenceAt never fails on a byte below 0x80, so every escape falls in
        // U+DC80..U+DCFF, the range EncodeFileName reverses.
        if (length == 0) {
            out += QChar(static_cast<char16_t>(EscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        // Code points past the first plane take two UTF-16 units.
        if (c >= 0x10000) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

} // namespace platform
