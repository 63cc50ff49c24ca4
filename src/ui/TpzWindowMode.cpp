// Window mode's start; see TpzWindowMode.h.

#include "ui/TpzWindowMode.h"

#include "core/TpzApp.h"
#include "core/TpzProject.h"
#include "platform/Wording.h"
#include "ui/TpzApplication.h"
#include "ui/TpzFrmMain.h"
#include "ui/TpzImages.h"

#include <cstdio>
#include <memory>
#include <xcb/xcb.h>

namespace {

QtMessageHandler gPreviousHandler = nullptr;

// Qt warns on standard error when XDG_RUNTIME_DIR is not set (a start from a plain console,
// cron, or Xvfb); the window works without it, and a user of the program should not be told
// about Qt's internals on the terminal the program was started from.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
        return;
    }
    if (gPreviousHandler != nullptr) {
        gPreviousHandler(type, context, message);
    }
}

} // namespace

QString TpzWindowMode::MissingDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool xcb = platform.isEmpty() ? qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                        : platform.startsWith(QLatin1String("xcb"));
    if (!xcb) {
        return {}; // another platform chosen by name, or Wayland: Qt's to judge
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return wording::windowNeedsDisplay();
    }
    // Qt aborts (exit code 134, a core file) when the X server does not answer: a DISPLAY
    // left over from a forwarding that has ended, a local socket that is gone. So the display
    // is opened here first, as Qt would open it, and closed again.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection); // also frees a connection that failed
    return reached ? QString() : wording::windowNeedsDisplay();
}

int TpzWindowMode::Run(int& argc, char** argv)
{
    const QString missing = MissingDisplay();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "tabulix: %s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    gPreviousHandler = qInstallMessageHandler(FilterMessages);
    TpzApplication application(argc, argv);
    TpzApplication::setWindowIcon(TpzImages::AppIcon());
    int code = 0;
    {
        TpzFrmMain window;
        window.show();
        code = TpzApplication::exec();
    }
    qInstallMessageHandler(gPreviousHandler);
    return code;
}
