/*
 * Turns the window's product commands into calls on the product information and on one about box,
 * which the constructor makes with the project's title and version and the window as parent. Help,
 * Check Update, Home and Support open links; start-up and About both hand the window and the
 * project's PureConsole setting to the box.
 */
#include "ui/TpzProductCommands.h"

#include "core/TpzInfo.h"
#include "core/TpzProject.h"
#include "ui/TpzFrmMorvelAbout.h"

TpzProductCommands::TpzProductCommands(TpzProject& project, TpzInfo& info, QWidget* window)
    : QObject(window), FProject(project), FInfo(info), FWindow(window),
      FAbout(new TpzFrmMorvelAbout(project.Title(), project.Version(), window))
{}

void TpzProductCommands::StartUp()
{
    FAbout->ShowAbout(FWindow, FProject.PureConsole());
}

void TpzProductCommands::aHelpExecute()
{
    FInfo.OpenLink(QStringLiteral("h"), QString(), QString());
    // Only Help adds to a count; the other links open without one.
    FInfo.AddCount(QStringLiteral("H"), 0, 1);
}

void TpzProductCommands::aUpdateExecute()
{
    FInfo.OpenLink(QStringLiteral("download"), QString(), QString());
}

void TpzProductCommands::aHomePageExecute()
{
    FInfo.OpenLink(QString(), QString(), QString());
}

void TpzProductCommands::aSupportsExecute()
{
    FInfo.OpenLink(QStringLiteral("supports"), QString(), QString());
}

void TpzProductCommands::aAboutExecute()
{
    FAbout->ShowAbout(FWindow, FProject.PureConsole());
}
