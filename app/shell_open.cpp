/*
 * Opens a path through the desktop services; only when that reports failure does it fetch the
 * title and text for the case and show them in an information box.
 */
#include "app/shell_open.h"

#include "app/plain_message_box.h"
#include "platform/desktop_services.h"
#include "platform/open_failure_texts.h"

#include <QMessageBox>

namespace lichtsieb {

void open_or_say_why(QWidget* parent, const QString& path, bool is_folder) {
    if (desktop_services().open_path(path))
        return;
    const OpenFailureTexts texts = open_failure_texts(path, is_folder);
    show_plain_message_box(parent, QMessageBox::Information, texts.title, texts.text);
}

} // namespace lichtsieb
