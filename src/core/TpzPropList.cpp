/*
 * Binds a window control's property to a settings text through Qt's meta-object system. Of
 * attaches a TpzPropList as a direct child of the control, so it is destroyed with the control,
 * and tags the control 1; Unbind deletes the binding and sets the tag to -1. ReadProp and
 * WriteProp find the property named by the hint, ignoring letter case, and convert between its
 * type and text: enums by key name, bools as True or False, integers in decimal, and other types
 * through QVariant conversion.
 */
#include "core/TpzPropList.h"

#include "platform/OptionValues.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QVariant>
#include <optional>

namespace {

const char* const TagProperty = "tag";
const char* const HintProperty = "hint";

// Property lookup ignores letter case, so a hint of "Text" finds Qt's "text".
std::optional<QMetaProperty> FindProperty(const QObject* control, const QString& name)
{
    // With an empty name no property is found, so ReadProp returns empty and WriteProp does
    // nothing.
    if (name.isEmpty()) {
        return std::nullopt;
    }
    const QMetaObject* meta = control->metaObject();
    // The loop runs over inherited properties too, such as QObject's objectName, and the lowest
    // index that matches wins.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty prop = meta->property(i);
        if (QString::fromLatin1(prop.name()).compare(name, Qt::CaseInsensitive) == 0) {
            return prop;
        }
    }
    return std::nullopt;
}

bool IsIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    // The char types count as integers, so they are read and written as numbers, not as
    // characters.
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

std::optional<int> EnumValueOf(const QMetaEnum& enumerator, const QString& name)
{
    for (int i = 0; i < enumerator.keyCount(); ++i) {
        if (QString::fromLatin1(enumerator.key(i)).compare(name, Qt::CaseInsensitive) == 0) {
            return enumerator.value(i);
        }
    }
    return std::nullopt;
}

} // namespace

// The control is the QObject parent, so the control's object tree owns and frees the binding.
TpzPropList::TpzPropList(QObject* control) : QObject(control), FControl(control) {}

TpzPropList* TpzPropList::Of(QObject* control)
{
    // An existing direct child is reused, so repeated Of calls never add a second binding.
    auto* binding = control->findChild<TpzPropList*>(QString(), Qt::FindDirectChildrenOnly);
    if (binding == nullptr) {
        binding = new TpzPropList(control);
    }
    // The tag is set on every call, including when the binding already existed.
    control->setProperty(TagProperty, 1);
    return binding;
}

void TpzPropList::Unbind(QObject* control)
{
    // With no binding child, delete gets nullptr and does nothing; the tag is still set to -1.
    delete control->findChild<TpzPropList*>(QString(), Qt::FindDirectChildrenOnly);
    control->setProperty(TagProperty, -1);
}

QString TpzPropList::HintOf(const QObject* control)
{
    return control->property(HintProperty).toString();
}

QString TpzPropList::ReadProp(const QString& name) const
{
    const std::optional<QMetaProperty> prop = FindProperty(FControl, name);
    if (!prop || !prop->isReadable()) {
        return {};
    }
    const QVariant value = prop->read(FControl);
    if (!value.isValid()) {
        return {};
    }
    if (prop->isEnumType()) {
        const QMetaEnum enumerator = prop->enumerator();
        const int number = value.toInt();
        if (enumerator.isFlag()) {
            // A flag enum gives its set keys as one text from valueToKeys.
            return QString::fromLatin1(enumerator.valueToKeys(number));
        }
        const char* key = enumerator.valueToKey(number);
        // A value that has no key falls back to its number.
        return key != nullptr ? QString::fromLatin1(key) : QString::number(number);
    }
    const int typeId = value.metaType().id();
    if (typeId == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (IsIntegerType(typeId)) {
        // Every integer type is printed through qlonglong.
        return QString::number(value.toLongLong());
    }
    // A type with no string conversion reads as empty.
    return value.canConvert<QString>() ? value.toString() : QString();
}

void TpzPropList::WriteProp(const QString& name, const QString& value)
{
    const std::optional<QMetaProperty> prop = FindProperty(FControl, name);
    if (!prop || !prop->isWritable()) {
        return;
    }
    if (prop->isEnumType()) {
        if (const std::optional<int> number = EnumValueOf(prop->enumerator(), value)) {
            // A name that matches no enum key leaves the property unchanged.
            prop->write(FControl, *number);
        }
        return;
    }
    const int typeId = prop->metaType().id();
    if (typeId == QMetaType::Bool) {
        // Only the value names count; a number such as 1 is no name and changes nothing.
        if (value.isEmpty() || value.compare(u"False", Qt::CaseInsensitive) == 0) {
            prop->write(FControl, false);
        } else if (value.compare(u"True", Qt::CaseInsensitive) == 0) {
            prop->write(FControl, true);
        }
        return;
    }
    if (IsIntegerType(typeId)) {
        // Text that does not parse as an integer leaves the property unchanged.
        if (const std::optional<int> number = platform::TryParseInteger(value)) {
            QVariant converted(*number);
            // The int is converted to the property's exact type, for example uint, before it is
            // written.
            if (converted.convert(prop->metaType())) {
                prop->write(FControl, converted);
            }
        }
        return;
    }
    // Any other type, such as QString or double, is converted from the text; if the conversion
    // fails, nothing is written.
    QVariant converted(value);
    if (converted.convert(prop->metaType())) {
        prop->write(FControl, converted);
    }
}
