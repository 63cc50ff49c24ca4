#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The program's exception class. A failure while one file is converted is caught as this class
// and its message recorded on the item; any other kind of exception ends the thread it runs on.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override;

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The message of the exception being handled, whatever its kind: the program's own message, a
// standard exception's text, or a sentence saying that the kind is unknown. Call it only inside
// a catch block. It lets one item's failure of any kind become that item's message.
QString CurrentExceptionMessage();
