/*
 * Carries out the main window's project commands against the shared project, each finishing on its
 * normal path with the caption update the window handed in, so the title follows any change of
 * file or settings. Open and Save As go through the chooser and touch the project only when a name
 * is picked; Save falls back to Save As while the project has no file. The options dialog is made
 * on first use and kept, and the recent-projects menu is rebuilt from the history each time it
 * pops up.
 */
#include "ui/TpzProjectCommands.h"

#include "core/TpzProject.h"
#include "ui/TpzChooser.h"
#include "ui/TpzFrmCfg.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <utility>

TpzProjectCommands::TpzProjectCommands(TpzProject& project, TpzInfo& info, QWidget* window,
                                       std::function<void()> updateTitle)
    : QObject(window), FProject(project), FInfo(info), FWindow(window),
      FUpdateTitle(std::move(updateTitle))
{}

TpzProjectCommands::~TpzProjectCommands() = default;

void TpzProjectCommands::aOpenExecute()
{
    QString path = FProject.ProjectFile();
    // The project filter and the source filter are joined with "|", so one chooser offers both
    // kinds; path starts at the current project file and receives the choice.
    if (TpzChooser::SelectFiles(FProject.ProjectFilter() + u'|' + FProject.SourceFilter(), path,
                                false)) {
        // Settings given with -P would otherwise stand in for a chosen workbook: the file the
        // user picked is what is opened.
        FProject.SetOptionText(QString());
        FProject.SetProjectFile(path);
        FProject.Open();
    }
    // Runs after a cancel too, which leaves the title as it was.
    FUpdateTitle();
}

void TpzProjectCommands::aNewExecute()
{
    FProject.New();
    FUpdateTitle();
}

void TpzProjectCommands::aConfigExecute()
{
    // Made once and kept, so later Config calls reuse the same dialog object.
    if (!FConfig) {
        FConfig = std::make_unique<TpzFrmCfg>(FProject, FInfo, FWindow);
    }
    FConfig->exec();
    FUpdateTitle();
}

void TpzProjectCommands::aSaveExecute()
{
    if (FProject.ProjectFile().isEmpty()) {
        aSaveAsExecute();
        return;
    }
    FProject.Store(true);
    FUpdateTitle();
}

void TpzProjectCommands::aSaveAsExecute()
{
    const QString before = FProject.ProjectFile();
    QString path = before;
    if (TpzChooser::SelectSaveFile(FProject.ProjectFilter(), FProject.ProjectExt(), path)) {
        FProject.SetProjectFile(path);
        try {
            FProject.Store(true);
        } catch (...) {
            // Restoring the former name before rethrowing keeps ProjectFile naming the file that
            // last held the project.
            FProject.SetProjectFile(before);
            throw;
        }
    }
    FUpdateTitle();
}

void TpzProjectCommands::pm2Popup(QMenu* menu)
{
    // Every popup makes new actions; clearing first removes the previous ones together with their
    // connections.
    menu->clear();
    for (const QString& name : FProject.History()) {
        QString caption = name;
        QAction* item = menu->addAction(caption.replace(u'&', QStringLiteral("&&")));
        item->setData(name);
        item->setEnabled(QFileInfo(name).isFile());
        connect(item, &QAction::triggered, this, [this, item] { RecentProjectClick(item); });
    }
}

void TpzProjectCommands::RecentProjectClick(const QAction* item)
{
    FProject.SetProjectFile(item->data().toString());
    FProject.Open();
    FUpdateTitle();
}
