#pragma once

#include <QString>

class QWidget;

namespace lichtsieb {

// Hands `path` to the desktop's opener; a box with `parent` names it when no application took it.
void open_or_say_why(QWidget* parent, const QString& path, bool is_folder);

} // namespace lichtsieb
