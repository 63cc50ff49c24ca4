// The image list read from the program's resources (tabulix_ui.qrc).

#include "ui/TpzImages.h"

#include <QString>

QIcon TpzImages::Icon(int index)
{
    // Negative and too large indexes give a null QIcon, so the name table is never read out of
    // range.
    if (index < 0 || index >= Count) {
        return {};
    }
    static const char* const names[Count] = {
        "00-listed",  "01-success", "02-failure", "03-open",   "04-new",     "05-save",
        "06-save-as", "07-update",  "08-help",    "09-home",   "10-support", "11-about",
        "12-sheet",   "13-text",    "14-config",  "15-folder",
    };
    // Index 5, for example, loads ":/icons/05-save.svg" from the resources.
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1StringView(names[index])));
}

QIcon TpzImages::AppIcon()
{
    return QIcon(QStringLiteral(":/icons/tabulix.svg"));
}
