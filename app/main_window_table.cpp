/*
 * Ends the render timer and empties the detail panel of the main window.
 */
#include "app/main_window.h"

#include <QLabel>
#include <QPixmap>
#include <QTextEdit>
#include <QTimer>

namespace lichtsieb {

void MainWindow::stop_render_timer() {
    if (!render_timer)
        return;
    render_timer->stop();
    // The timer object lives on until the event loop runs again, so its own timeout slot may call
    // this.
    render_timer->deleteLater();
    render_timer = nullptr;
}

void MainWindow::clear_detail_panel() {
    preview_label->setPixmap(QPixmap());
    preview_label->setText(QStringLiteral("Keine Datei ausgewählt"));
    info_label->clear();
    details_text->clear();
}

} // namespace lichtsieb
