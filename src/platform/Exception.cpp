#include "platform/Exception.h"

#include <new>
#include <utility>

Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return FUtf8.constData();
}

QString CurrentExceptionMessage()
{
    try {
        throw;
    } catch (const Exception& error) {
        return error.Message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory to finish this file");
    } catch (const std::exception& error) {
        return QStringLiteral("Unexpected error: ") + QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unexpected error of an unknown kind");
    }
}
