#pragma once

// The window's project commands: Open, New, Config, Save, Save As and the recent-projects menu
// on the arrow of the Open button. Kept apart from the main window so that the window only
// forwards its actions here; each command ends with the window's caption update.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TpzFrmCfg;
class TpzInfo;
class TpzProject;

class TpzProjectCommands : public QObject {
    Q_OBJECT
public:
    // window owns the dialogs; updateTitle is its caption update.
    TpzProjectCommands(TpzProject& project, TpzInfo& info, QWidget* window,
                       std::function<void()> updateTitle);
    ~TpzProjectCommands() override;

    // One chooser for project files and workbooks; a project file is read and goes to the
    // history, any other file becomes the source of an unnamed project. Cancel changes nothing.
    void aOpenExecute();
    // No project file, no settings, empty fields.
    void aNewExecute();
    // The options dialog, created on first use, shown modally.
    void aConfigExecute();
    // Writes the project to its file; without a file name, Save As. A file that cannot be
    // written throws Exception naming it, for the window's error handler to show.
    void aSaveExecute();
    // Asks for a name (".batch-morvel" added when none is typed, a prompt before replacing a
    // file) and writes the project under it. Cancel writes nothing. When the file cannot be
    // written the project keeps its former name (the caption must not name a file that does not
    // hold it) and Exception is thrown as for Save.
    void aSaveAsExecute();
    // Refills menu with the history, most recent first: each item's caption is the file's name
    // as it is ("&" shown, not taken for a shortcut), its data the path, and it is enabled only
    // while that file exists.
    void pm2Popup(QMenu* menu);
    // Opens the project whose path the item carries.
    void RecentProjectClick(const QAction* item);

    // The options dialog; nullptr before the first Config.
    TpzFrmCfg* Config() const { return FConfig.get(); }

private:
    TpzProject& FProject;
    TpzInfo& FInfo;
    QWidget* FWindow;
    std::function<void()> FUpdateTitle;
    std::unique_ptr<TpzFrmCfg> FConfig;
};
