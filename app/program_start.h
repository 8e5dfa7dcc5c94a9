#pragma once

class QApplication;

namespace lichtsieb {

// What the program decides once before its window is built: the toolkit's German texts and
// whether the desktop trash can be used (TRASH_AVAILABLE). main() and the journey through the
// real window start the same way.
void prepare_program(QApplication& app);

} // namespace lichtsieb
