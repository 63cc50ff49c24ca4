#include "platform/automation/Variant.h"

#include "platform/Wording.h"
#include "platform/automation/Automation.h"

#include <cmath>
#include <limits>

namespace automation {

namespace {

[[noreturn]] void CannotConvert(VarType from, const char* to)
{
    throw AutomationError(DISP_E_TYPEMISMATCH,
                          wording::automationCannotConvert(VarTypeName(from), QLatin1String(to)));
}

[[noreturn]] void OutOfRange(VarType from, const char* to)
{
    throw AutomationError(DISP_E_OVERFLOW,
                          wording::automationOutOfRange(VarTypeName(from), QLatin1String(to)));
}

// Text read as a number in the C notation; nothing when it is not one.
bool TextToDouble(const QString& text, double& out)
{
    bool ok = false;
    // Trimmed first, so " 12 " reads as 12 while "12abc" fails.
    out = text.trimmed().toDouble(&ok);
    return ok;
}

int32_t RoundToInt32(double value, VarType from)
{
    // Half to even, as the variant arithmetic rounds (the default rounding mode).
    const double rounded = std::nearbyint(value);
    // The test is written as a negated range so that NaN, which fails every comparison, also
    // counts as out of range. For example, 2147483647.5 rounds half to even to 2147483648 and
    // overflows.
    if (!(rounded >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<int32_t>::max()))) {
        OutOfRange(from, "Integer");
    }
    return static_cast<int32_t>(rounded);
}

Variant Dispatch(const Variant& target, const QString& name, InvokeKind kind,
                 std::span<const Variant> args)
{
    const std::shared_ptr<AutomationObject> object = target.Object();
    // Object() returns empty for every kind other than Object, so a call on a number or an Empty
    // variant fails here with a type mismatch.
    if (!object) {
        throw AutomationError(DISP_E_TYPEMISMATCH, wording::automationNoObject());
    }
    return object->Invoke(name, kind, args);
}

} // namespace

QString VarTypeName(VarType type)
{
    switch (type) {
    case VarType::Empty:
        return QStringLiteral("Empty");
    case VarType::Null:
        return QStringLiteral("Null");
    case VarType::Boolean:
        return QStringLiteral("Boolean");
    case VarType::Int16:
        return QStringLiteral("Smallint");
    case VarType::Int32:
        return QStringLiteral("Integer");
    case VarType::Double:
        return QStringLiteral("Double");
    case VarType::Text:
        return QStringLiteral("String");
    case VarType::Error:
        return QStringLiteral("Error");
    case VarType::Object:
        return QStringLiteral("Dispatch");
    }
    // Reached only for a value outside the enumeration, such as one cast from an integer.
    return QStringLiteral("Unknown");
}

Variant Variant::Null()
{
    Variant v;
    v.FType = VarType::Null;
    return v;
}

Variant Variant::ErrorCode(int32_t code)
{
    Variant v;
    v.FType = VarType::Error;
    v.FInt = code;
    return v;
}

bool Variant::IsMissing() const
{
    // An omitted optional argument travels as this error code, which lets a callee tell "not
    // given" apart from any real value.
    return FType == VarType::Error && FInt == DISP_E_PARAMNOTFOUND;
}

bool Variant::IsNumber() const
{
    return FType == VarType::Int16 || FType == VarType::Int32 || FType == VarType::Double;
}

int32_t Variant::ErrorValue() const
{
    return FType == VarType::Error ? FInt : 0;
}

bool Variant::Number(double& out) const
{
    switch (FType) {
    case VarType::Empty:
        out = 0;
        return true;
    case VarType::Boolean:
        out = (FInt != 0) ? -1 : 0;
        return true;
    case VarType::Int16:
    case VarType::Int32:
        out = FInt;
        return true;
    case VarType::Double:
        out = FDouble;
        return true;
    case VarType::Text:
        return TextToDouble(FText, out);
    default:
        // Null, Error and Object have no number, and the callers turn false into CannotConvert.
        return false;
    }
}

bool Variant::ToBool() const
{
    // The words true and false are matched in any case, with spaces allowed, before numbers are
    // tried. Other text must parse as a number, so "yes" throws and " 0 " gives false.
    if (FType == VarType::Text) {
        const QString text = FText.trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    double number = 0;
    if (!Number(number)) {
        CannotConvert(FType, "Boolean");
    }
    return number != 0;
}

int32_t Variant::ToInt32() const
{
    // Whole-number kinds return directly, without a trip through double.
    if (FType == VarType::Int16 || FType == VarType::Int32) {
        return FInt;
    }
    double number = 0;
    if (!Number(number)) {
        CannotConvert(FType, "Integer");
    }
    // For example, text "2.5" gives 2 and Double 3.5 gives 4, both by half-to-even rounding.
    return RoundToInt32(number, FType);
}

double Variant::ToDouble() const
{
    double number = 0;
    if (!Number(number)) {
        CannotConvert(FType, "Double");
    }
    return number;
}

QString Variant::ToString() const
{
    switch (FType) {
    case VarType::Empty:
        // Empty becomes the empty string, while Null throws below.
        return {};
    case VarType::Boolean:
        return (FInt != 0) ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Int16:
    case VarType::Int32:
        return QString::number(FInt);
    case VarType::Double:
        // With fifteen significant digits, 0.1+0.2 shows as "0.3" and 1e20 as "1e+20".
        return QString::number(FDouble, 'g', 15);
    case VarType::Text:
        return FText;
    default:
        break;
    }
    // Null, Error and Object all reach this point.
    CannotConvert(FType, "String");
}

std::shared_ptr<AutomationObject> Variant::Object() const
{
    if (FType != VarType::Object) {
        return {};
    }
    return FObject;
}

Variant Variant::Get(const QString& name) const
{
    return Dispatch(*this, name, InvokeKind::Read, {});
}

Variant Variant::Get(const QString& name, std::initializer_list<Variant> index) const
{
    // The initializer list's array lives until the full expression ends, so the span stays valid
    // for the whole call.
    return Dispatch(*this, name, InvokeKind::IndexedRead,
                    std::span<const Variant>(index.begin(), index.size()));
}

void Variant::Put(const QString& name, const Variant& value) const
{
    // The new value is passed as the only argument.
    Dispatch(*this, name, InvokeKind::Put, std::span<const Variant>(&value, 1));
}

Variant Variant::Call(const QString& name, std::initializer_list<Variant> args) const
{
    return Dispatch(*this, name, InvokeKind::Method,
                    std::span<const Variant>(args.begin(), args.size()));
}

} // namespace automation
