#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace lichtsieb {

// Widgets of the window's tabs carry their member's name as object name.
QPushButton* make_button(const QString& text, const QString& name, QWidget* parent);
QLabel* make_label(const QString& text, const QString& name, QWidget* parent);
// A group box; a compact one takes the theme's tighter look.
QGroupBox* make_group(const QString& title, const QString& name, bool compact);

} // namespace lichtsieb
