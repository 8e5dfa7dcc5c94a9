/*
 * Turns exceptions and their types into QStrings, reading the runtime's text as UTF-8; a captured
 * failure is rethrown to reach its message.
 */
#include "platform/exception_text.h"

#include <cstdlib>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define LICHTSIEB_HAS_CXXABI 1
#endif
#include <memory>

namespace lichtsieb {

QString exception_type_name(const std::type_info& type) {
#ifdef LICHTSIEB_HAS_CXXABI
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so std::free has to release it, not delete.
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled)
        return QString::fromUtf8(demangled.get());
#endif
    return QString::fromUtf8(type.name());
}

QString exception_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString exception_text(const std::exception_ptr& failure) {
    try {
        // `failure` must hold an exception: rethrowing a null pointer is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return exception_text(error);
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

} // namespace lichtsieb
