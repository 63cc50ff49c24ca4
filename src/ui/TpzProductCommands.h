#pragma once

// The window's product commands: Help (the user guide, counted), Check Update, Home and
// Support (links of the product information) and About (the about box, created at start-up).

#include <QObject>

class QWidget;
class TpzFrmAbout;
class TpzInfo;
class TpzProject;

class TpzProductCommands : public QObject {
    Q_OBJECT
public:
    // The about box is made here, hidden, and owned by window.
    TpzProductCommands(TpzProject& project, TpzInfo& info, QWidget* window);

    // The about box's start-up call: shows nothing; a project that asks for no window
    // (PureConsole) makes the window fully transparent.
    void StartUp();

    void aHelpExecute();
    void aUpdateExecute();
    void aHomePageExecute();
    void aSupportsExecute();
    void aAboutExecute();

    TpzFrmAbout* About() const { return FAbout; }

private:
    TpzProject& FProject;
    TpzInfo& FInfo;
    QWidget* FWindow;
    TpzFrmAbout* FAbout;
};
