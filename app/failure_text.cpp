/*
 * Rethrows a stored exception to get at its message, reading what() in the local 8-bit encoding.
 */
#include "app/failure_text.h"

namespace lichtsieb {

QString failure_text(const std::exception_ptr& failure) {
    try {
        // `failure` must hold an exception; std::rethrow_exception() requires it.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

} // namespace lichtsieb
