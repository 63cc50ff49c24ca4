/*
 * Reads option texts as integers and Booleans. Both go through ParseIntegerText. TryParseBoolean
 * calls it without the hexadecimal forms, then tries decimal fractions and the words True and
 * False. The Parse functions only add a default where the Try ones give nothing.
 */
#include "platform/OptionValues.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace platform {

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The integer rules, with or without the hexadecimal forms.
std::optional<int> ParseIntegerText(const QString& value, bool allowHex)
{
    // Only spaces and tabs are skipped, and only in front: a trailing blank makes the text no
    // number.
    qsizetype i = 0;
    while (i < value.size() && IsBlank(value.at(i))) {
        ++i;
    }
    bool negative = false;
    if (i < value.size() && (value.at(i) == u'+' || value.at(i) == u'-')) {
        negative = value.at(i) == u'-';
        ++i;
    }
    int base = 10;
    // The prefix comes after the sign, so "-$10" and "-0x10" both give -16.
    if (allowHex && i < value.size() && value.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (allowHex && i + 1 < value.size() && value.at(i) == u'0' &&
               (value.at(i + 1) == u'x' || value.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    const QStringView digits = QStringView(value).mid(i);
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    qint64 number = 0;
    for (const QChar c : digits) {
        // Only ASCII digits count, and a to f in either case only in base 16.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - u'0'
                          : base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f'
                              ? c.toLower().unicode() - u'a' + 10
                              : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        number = number * base + digit;
        // One past INT_MAX is let through so that "-2147483648" reaches INT_MIN; the range check
        // below then rejects "2147483648" without a minus.
        if (number > static_cast<qint64>(std::numeric_limits<int>::max()) + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        number = -number;
    }
    if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min()) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

} // namespace

std::optional<int> TryParseInteger(const QString& value)
{
    return ParseIntegerText(value, true);
}

std::optional<bool> TryParseBoolean(const QString& value)
{
    // A Boolean is a decimal number or a word: "$1" and "0x1" are not Booleans, whatever an
    // integer option would make of them.
    if (const std::optional<int> number = ParseIntegerText(value, false)) {
        return *number != 0;
    }
    // Decimal fractions are numbers too, written the user's way or the C way.
    const QString trimmed = value.trimmed();
    bool ok = false;
    double number = QLocale::system().toDouble(trimmed, &ok);
    if (!ok) {
        number = QLocale::c().toDouble(trimmed, &ok);
    }
    if (ok && std::isfinite(number)) {
        return number != 0.0;
    }
    // The words are compared with the text as given, not with the trimmed one.
    if (value.compare(u"True", Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (value.compare(u"False", Qt::CaseInsensitive) == 0) {
        return false;
    }
    return std::nullopt;
}

bool ParseBoolean(const QString& value, bool defaultValue)
{
    return TryParseBoolean(value).value_or(defaultValue);
}

int ParseInteger(const QString& value, int defaultValue)
{
    return TryParseInteger(value).value_or(defaultValue);
}

} // namespace platform
