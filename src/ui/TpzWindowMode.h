#pragma once

// Window mode: the application object, the main window and the event loop, entered by start-up
// when the project is not a console run. Kept apart from main so that only this library links
// Qt Widgets.

#include <QString>

class TpzWindowMode {
public:
    // Runs the window until it is closed and answers the exit code: 0, or 1 after one line on
    // standard error when there is no display to show it on.
    static int Run(int& argc, char** argv);

    // Empty when a window can be shown; otherwise why not. A platform other than xcb chosen
    // through QT_QPA_PLATFORM is trusted, and so is WAYLAND_DISPLAY when none is chosen;
    // otherwise (xcb) DISPLAY must name an X server that answers, local or remote.
    static QString MissingDisplay();
};
