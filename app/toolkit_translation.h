#pragma once

class QCoreApplication;

namespace lichtsieb {

// Loads the toolkit's own German texts (dialog buttons, the folder chooser), so that standard
// dialogs speak German like the rest of the program. False when the translation is not installed;
// the program then runs with the toolkit's English texts.
bool install_german_toolkit_texts(QCoreApplication& app);

} // namespace lichtsieb
