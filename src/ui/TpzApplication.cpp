// Window mode's application object; see TpzApplication.h.

#include "ui/TpzApplication.h"

#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "platform/Exception.h"
#include "platform/Wording.h"

#include <QMessageBox>
#include <utility>

namespace {

// A function-local static, built on first use, shared by ReportError and SetErrorHook; an empty
// std::function means no hook.
TpzApplication::ErrorHook& CurrentHook()
{
    static TpzApplication::ErrorHook hook;
    return hook;
}

} // namespace

TpzApplication::TpzApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TpzApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error);
    } catch (...) {
        ReportError(wording::unknownError());
    }
    // Reached only after an exception was reported: the event then counts as not handled.
    return false;
}

void TpzApplication::ReportError(const std::exception& error)
{
    const auto* own = dynamic_cast<const Exception*>(&error);
    // The program's own Exception supplies its message; any other std::exception's what() is read
    // as local 8-bit text.
    ReportError(own != nullptr ? own->Message() : QString::fromLocal8Bit(error.what()));
}

void TpzApplication::ReportError(const QString& message)
{
    if (pzInfo != nullptr) {
        pzInfo->AppException(nullptr, message);
    }
    // The product information has already noticed the error; a hook only replaces the message box.
    if (const ErrorHook& hook = CurrentHook()) {
        hook(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), wording::errorBoxTitle(), message);
}

TpzApplication::ErrorHook TpzApplication::SetErrorHook(ErrorHook hook)
{
    return std::exchange(CurrentHook(), std::move(hook));
}
