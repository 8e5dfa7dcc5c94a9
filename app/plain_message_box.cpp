/*
 * Shows modal message boxes with plain text; the yes/no question is built on the general box.
 */
#include "app/plain_message_box.h"

namespace lichtsieb {

QMessageBox::StandardButton show_plain_message_box(QWidget* parent, QMessageBox::Icon icon,
                                                   const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    // exec() blocks the caller but keeps the event loop running, so other slots may run before it
    // returns.
    return QMessageBox::StandardButton(box.exec());
}

// Only Yes gives true; Escape counts as No, the box's one button with the No role.
bool ask_yes_no_plain(QWidget* parent, const QString& title, const QString& text) {
    return show_plain_message_box(parent, QMessageBox::Question, title, text,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

} // namespace lichtsieb
