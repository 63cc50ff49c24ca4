// Window mode's start; see TpzWindowMode.h.

#include "ui/TpzWindowMode.h"

#include "core/TpzApp.h"
#include "core/TpzProject.h"
#include "platform/Wording.h"
#include "ui/TpzApplication.h"
#include "ui/TpzFrmMain.h"
#include "ui/TpzImages.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <memory>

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
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return {};
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        return wording::windowNeedsDisplay();
    }
    // ":N", ":N.S" and "unix:N" are served on a local socket; Qt would abort when it is missing.
    static const QRegularExpression local(QStringLiteral("^(unix)?:(\\d+)(\\.\\d+)?$"));
    const QRegularExpressionMatch m = local.match(display);
    if (m.hasMatch() && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + m.captured(2))) {
        return wording::windowNeedsDisplay();
    }
    return {};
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
