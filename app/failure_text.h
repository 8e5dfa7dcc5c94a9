#pragma once

#include <QString>

#include <exception>

namespace lichtsieb {

// The text of a caught failure, for the log and the "Fehler" box.
QString failure_text(const std::exception_ptr& failure);

} // namespace lichtsieb
