/*
 * Exception builds its UTF-8 copy once, in the constructor, so what() returns a pointer that stays
 * valid while the object lives. CurrentExceptionMessage rethrows the active exception to sort it
 * by kind.
 */
#include "platform/Exception.h"
#include "platform/Wording.h"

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
        return wording::notEnoughMemory();
    } catch (const std::exception& error) {
        return wording::unexpectedError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return wording::unexpectedErrorOfUnknownKind();
    }
}
