#pragma once

#include <QString>

#include <exception>
#include <typeinfo>

namespace lichtsieb {

// The name of an exception type as the source spells it ("std::runtime_error"), where the
// compiler can tell it; otherwise the compiler's own name for the type.
QString exception_type_name(const std::type_info& type);

// The message of a standard exception.
QString exception_text(const std::exception& error);

// The message of a failure; "Unbekannter Fehler" for one that is not a standard exception.
QString exception_text(const std::exception_ptr& failure);

} // namespace lichtsieb
