// The choosers on QFileDialog; see TpzChooser.h for why requests go through one seam.

#include "ui/TpzChooser.h"

#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <utility>

namespace {

// Holds the hook that Ask consults; an empty std::function, the start state, means the real
// QFileDialog answers.
TpzChooser::Hook& CurrentHook()
{
    static TpzChooser::Hook hook;
    return hook;
}

// The folder a chooser opens in: the folder part of path when it exists. A mask or a name that
// does not exist yet still opens where it would be.
QString StartFolder(const QString& path)
{
    // An empty path gives an empty folder, which Ask leaves unset, so the dialog opens at its
    // default place.
    if (path.isEmpty()) {
        return {};
    }
    if (QFileInfo(path).isDir()) {
        return path;
    }
    // Anything that is not an existing folder, such as a mask or a file not yet made, falls back
    // to its folder part.
    return platform::ExtractFilePath(path);
}

} // namespace

TpzChooser::Hook TpzChooser::SetHook(Hook hook)
{
    return std::exchange(CurrentHook(), std::move(hook));
}

QStringList TpzChooser::QtFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Parts come in pairs, description then patterns: "Log File|*.log|Any|*" splits into 4 parts,
    // read at i = 0 and 2; an odd last part without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
        }
        // "Excel Workbook (*.xls;*.xlsx)" names its patterns already; Qt reads the patterns
        // from the last parentheses, so they are written there once, in Qt's form.
        static const QRegularExpression trailing(QStringLiteral("\\s*\\([^()]*\\)$"));
        // "Excel Workbook (*.xls;*.xlsx)" with patterns "*.xls;*.xlsx" becomes "Excel Workbook",
        // then "Excel Workbook (*.xls *.xlsx)".
        description.remove(trailing);
        if (description.isEmpty()) {
            // A bare "|*.txt" entry would leave no description, so the patterns stand in for it:
            // "*.txt (*.txt)".
            description = patterns.join(u' ');
        }
        result.append(QStringLiteral("%1 (%2)").arg(description, patterns.join(u' ')));
    }
    return result;
}

std::optional<QStringList> TpzChooser::Ask(const TpzChooserRequest& request)
{
    if (const Hook& hook = CurrentHook()) {
        // The request is complete before this point, so a hook sees exactly what the dialog would
        // have been given.
        return hook(request);
    }
    QFileDialog dialog(QApplication::activeWindow());
    if (!request.folder.isEmpty()) {
        dialog.setDirectory(request.folder);
    }
    switch (request.kind) {
    case TpzChooserRequest::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // In folder mode the start folder is also selected, so it is the one offered when the user
        // just confirms.
        if (!request.folder.isEmpty()) {
            dialog.selectFile(request.folder);
        }
        break;
    case TpzChooserRequest::OpenFiles:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles
                                            : QFileDialog::ExistingFile);
        break;
    case TpzChooserRequest::SaveFile:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(request.defaultSuffix);
        break;
    }
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
    }
    if (!request.name.isEmpty()) {
        dialog.selectFile(request.name);
    }
    // Any result but Accepted, closing the dialog included, counts as a cancel.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.selectedFiles();
}

QString TpzChooser::SelectFolder(const QString& path)
{
    TpzChooserRequest request;
    request.kind = TpzChooserRequest::Folder;
    request.folder = StartFolder(path);
    const std::optional<QStringList> chosen = Ask(request);
    // A cancel, an empty selection or an empty first name all return path unchanged.
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty()) {
        return path;
    }
    return platform::ExcludeTrailingPathDelimiter(chosen->first());
}

bool TpzChooser::SelectFiles(const QString& filter, QString& path, bool multiple)
{
    TpzChooserRequest request;
    request.kind = TpzChooserRequest::OpenFiles;
    request.filters = QtFilters(filter);
    request.multiple = multiple;
    QString proposed = path;
    // The replacement comes before splitting, so folder and name both see "*": "C:/data/a?.xls"
    // proposes "a*.xls".
    proposed.replace(u'?', u'*');
    request.folder = StartFolder(proposed);
    request.name = platform::ExtractFileName(proposed);
    const std::optional<QStringList> chosen = Ask(request);
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    if (multiple) {
        QString lines;
        for (const QString& file : *chosen) {
            // Every chosen path, the last included, is followed by CR LF.
            lines += file + QStringLiteral("\r\n");
        }
        path = lines;
    } else {
        path = chosen->first();
    }
    return true;
}

bool TpzChooser::SelectSaveFile(const QString& filter, const QString& defaultExt, QString& path)
{
    TpzChooserRequest request;
    request.kind = TpzChooserRequest::SaveFile;
    request.filters = QtFilters(filter);
    // ".log" becomes "log", the form setDefaultSuffix takes.
    request.defaultSuffix = defaultExt.startsWith(u'.') ? defaultExt.mid(1) : defaultExt;
    request.folder = StartFolder(path);
    request.name = platform::ExtractFileName(path);
    const std::optional<QStringList> chosen = Ask(request);
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty()) {
        return false;
    }
    path = chosen->first();
    return true;
}
