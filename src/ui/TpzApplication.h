#pragma once

// Window mode's application object and its handler of errors that nothing else caught: they
// are counted and noticed by the product information (AppException) and shown in a message
// box, so that a failed command tells the user why instead of ending the program.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

class TpzApplication : public QApplication {
    Q_OBJECT
public:
    TpzApplication(int& argc, char** argv);

    // Delivers events; an exception that escapes a handler goes to ReportError.
    bool notify(QObject* receiver, QEvent* event) override;

    // Counts and notices the error and shows it in a message box (or hands it to the hook).
    static void ReportError(const QString& message);
    static void ReportError(const std::exception& error);

    // Replaces the message box, so that tests see the errors and no box blocks them. An empty
    // hook restores the box. Returns the hook set before.
    using ErrorHook = std::function<void(const QString& message)>;
    static ErrorHook SetErrorHook(ErrorHook hook);
};
