/*
 * Installs the toolkit texts on the application, then sets the global that delete_checked_files
 * later tests.
 */
#include "app/program_start.h"

#include "app/app_globals.h"
#include "app/toolkit_translation.h"
#include "platform/desktop_services.h"

#include <QApplication>

namespace lichtsieb {

void prepare_program(QApplication& app) {
    install_german_toolkit_texts(app);
    TRASH_AVAILABLE = detect_trash_available();
}

} // namespace lichtsieb
