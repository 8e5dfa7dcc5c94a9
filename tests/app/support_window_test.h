#pragma once

#include "app/analysis_page.h"
#include "app/processing_controller.h"
#include "app/settings_page.h"
#include "support/recording_desktop_services.h"
#include "support/user_folders.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace lichtsieb::test {

// The child of `root` with the object name `name`: tests reach the window's widgets and parts the
// way a user finds them, by what they are, not through the classes' members. A name that is not
// there stops the test program with a message naming it.
template <class T>
T* child(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no child \"%s\" of type %s", qPrintable(root.objectName()), name,
               T::staticMetaObject.className());
    return found;
}

// The window's settings tab and its committed preparation.
inline SettingsPage* settings_page(const QObject& window) {
    return child<SettingsPage>(window, "settings_page");
}
inline const PreparationState& preparation(const QObject& window) {
    return settings_page(window)->preparation();
}
// Changes the committed preparation the way loading the settings does: shown, not saved.
inline void change_preparation(const QObject& window, const std::function<void(PreparationState&)>& change) {
    PreparationState state = preparation(window);
    change(state);
    settings_page(window)->apply_preparation(state);
}

// The window's analysis tab.
inline AnalysisPage& analysis_page(const QObject& window) {
    return *child<AnalysisPage>(window, "analysis_page");
}

// The window's processing of the marked files and of the kept files.
inline ProcessingController& processing(const QObject& window) {
    return *child<ProcessingController>(window, "processing_controller");
}

// Lets a change of size or text reach every layout it touches: it travels up through groups,
// panes, splitters and scroll areas one posted layout request per step.
void settle_layouts();

// The desktop double the window test's main installed: it records what would have gone to the
// trash (the files stay) or been opened.
RecordingDesktopServices& desktop_double();

// Answers every message box that opens while it lives (with its default button, else Ok) and remembers
// "title|text" of each, so a test can check the box and still go on. Given an answer, it clicks
// that button instead where a box has it (a question answered Yes); a box whose title is in
// `yes_titles` is answered with Yes.
class MessageBoxCatcher {
public:
    MessageBoxCatcher();
    explicit MessageBoxCatcher(QMessageBox::StandardButton answer);
    QStringList seen;
    QStringList yes_titles;
    // Called with a box's title before it is answered: what the user does meanwhile.
    std::function<void(const QString& title)> while_open;
    // Boxes that showed their text as rich text.
    QStringList rich_text_titles;

private:
    void poll();
    QTimer timer_;
    QMessageBox::StandardButton answer_ = QMessageBox::NoButton;
};

// A fresh folder for a window test with the working folder `root()/cwd` in it (the window writes and
// looks for its protocols there) and the saved settings cleared; the old working folder comes back
// at the end.
class WindowSandbox {
public:
    WindowSandbox();
    ~WindowSandbox();
    bool valid() const { return valid_; }
    const QString& root() const { return root_; }

private:
    QTemporaryDir dir_;
    QString root_;
    QString previous_cwd_;
    bool valid_ = false;
};

// Keeps the events going until `condition` holds; false after `wait_ms` without.
bool wait_for(const std::function<bool()>& condition, int wait_ms = 30000);
// The texts of the boxes `boxes` saw with the title `title`.
QStringList boxes_titled(const MessageBoxCatcher& boxes, const QString& title);
// The lines of the window's log panel.
QStringList log_lines(const QObject& window);

// Lets a test stop a worker thread at one point and go on when it says so.
struct Gate {
    static constexpr int WAIT_MS = 20000;
    QSemaphore reached;
    QSemaphore release;
    // Keeps the GUI thread's events going meanwhile: the point may lie behind a queued hand-over.
    bool wait_reached();
    void hold(); // on the worker thread
};

// A keep move of the window that really runs, held on its thread before its first file until
// finish(): two copies of one file below `folder` are shown as a scan's result, and the kept one
// is to go into the keep-target folder `folder`/Behalten, which becomes the window's. Its protocol
// is written to `folder`/cwd. The boxes it opens are answered with Yes.
class HeldKeepMove {
public:
    HeldKeepMove(const QObject& window, const QString& folder);
    ~HeldKeepMove();
    HeldKeepMove(const HeldKeepMove&) = delete;
    HeldKeepMove& operator=(const HeldKeepMove&) = delete;
    // The move runs and waits at its start.
    bool held() const { return held_; }
    // Lets the move go on; true once it has ended and its thread is gone.
    bool finish();

private:
    const QObject& window_;
    MessageBoxCatcher boxes_;
    Gate gate_;
    bool held_ = false;
    bool finished_ = false;
};

} // namespace lichtsieb::test

// A window test's main: isolated user folders, an offscreen-capable QApplication, the double.
#define LICHTSIEB_WINDOW_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char* argv[]) {                                                                       \
        lichtsieb::test::isolate_user_folders();                                                             \
        QApplication app(argc, argv);                                                                        \
        const lichtsieb::test::RecordingDesktopServices services;                                            \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
