/*
 * Fills the help tab with a read-only view and styles the whole window; the help HTML is a
 * snapshot of the current preparation, so refresh_help_content has to run again after the focus or
 * the delete mode changes.
 */
#include "app/help_page.h"
#include "app/main_window.h"
#include "app/settings_page.h"
#include "app/theme.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace lichtsieb {

void MainWindow::setup_help_tab() {
    auto* layout = new QVBoxLayout(help_tab);
    layout->setContentsMargins(18, 14, 18, 18);
    layout->setSpacing(0);
    help_text->setReadOnly(true);
    help_text->setStyleSheet(QStringLiteral("QTextEdit { background: #FBFCFE; border: 1px solid #D7E0E9; "
                                            "border-radius: 10px; padding: 4px; font-size: 13px; }"));
    help_text->setMinimumHeight(560);
    layout->addWidget(help_text, 1);
    // setHtml replaces the entire document, so this first fill and later refreshes share one path.
    refresh_help_content();
}

void MainWindow::refresh_help_content() {
    help_text->setHtml(help_page_html(preparation().auto_analyze_similar, preparation().delete_action_mode));
}

void MainWindow::apply_color_theme() {
    setStyleSheet(window_style_sheet());
}

} // namespace lichtsieb
