#pragma once

#include <QMessageBox>
#include <QString>

namespace lichtsieb {

// A modal message box whose text is shown as plain text, so that a path that looks like markup
// is shown as it is. Returns the button that closed the box.
QMessageBox::StandardButton
show_plain_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton default_button = QMessageBox::NoButton);

// A question with Yes and No, No as default.
bool ask_yes_no_plain(QWidget* parent, const QString& title, const QString& text);

} // namespace lichtsieb
