#pragma once

#include <QString>

namespace lichtsieb {

// The text of the exception being handled; call only inside a catch block.
QString current_failure_text();

} // namespace lichtsieb
