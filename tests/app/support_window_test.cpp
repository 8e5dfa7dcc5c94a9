/*
 * Gives window tests a controlled surrounding: a fixed offscreen screen size, cleared settings, a
 * working folder of their own, automatic answers to message boxes and a move that can be stopped
 * halfway. Waiting is done by polling a condition while the calling thread keeps handling events,
 * so queued signals and timers still run. The held move builds on these parts: it blocks the
 * worker's thread at a gate until the test, or the destructor, lets it go on.
 */
#include "support_window_test.h"

#include "app/app_globals.h"
#include "app/scan_controller.h"
#include "catalogue/paths.h"
#include "catalogue/sha256.h"
#include "disposal/delete_worker.h"
#include "review/result_settling.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTemporaryFile>

namespace lichtsieb::test {

namespace {

// The window opens sized to its screen: the offscreen desktop of the window tests is as large as a
// common monitor (1920 × 1080), where the window opens at its preferred size, not the platform's
// 800 × 600. Set before the application object reads the platform.
void offscreen_desktop_of_a_monitor() {
    // Another platform, or an offscreen setting that already carries options, is left as it is.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    // Static because the temporary file is removed with its object, and the platform reads it only
    // after this function has returned.
    static QTemporaryFile config(QDir::tempPath() + QStringLiteral("/lichtsieb-screen-XXXXXX.json"));
    if (!config.open())
        return;
    config.write(R"({"screens": [{"name": "monitor", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
    // The file stays open, so its buffered text must be written out before it is read by name.
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
}

} // namespace

// Runs during static initialization, before main can create the application object.
Q_CONSTRUCTOR_FUNCTION(offscreen_desktop_of_a_monitor)

WindowSandbox::WindowSandbox() {
    // Every window starts from the default settings, not from what the previous test left.
    QSettings saved(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
    saved.clear();
    saved.sync();
    root_ = normalize_path(dir_.path());
    previous_cwd_ = QDir::currentPath();
    valid_ = dir_.isValid() && QDir().mkpath(root_ + QStringLiteral("/cwd")) &&
             QDir::setCurrent(root_ + QStringLiteral("/cwd"));
}

// The body runs before the members are destroyed, so the process has left the folder under dir_ by
// then.
WindowSandbox::~WindowSandbox() {
    QDir::setCurrent(previous_cwd_);
}

// Checks the condition before the deadline, so one that already holds succeeds even with a wait of
// 0 ms.
bool wait_for(const std::function<bool()>& condition, int wait_ms) {
    QDeadlineTimer deadline(wait_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Entries have the form title|text. Matching the bar too keeps the title "Move" from catching
// "Move failed|...".
QStringList boxes_titled(const MessageBoxCatcher& boxes, const QString& title) {
    QStringList texts;
    for (const QString& seen : boxes.seen) {
        if (seen.startsWith(title + u'|'))
            texts.append(seen.mid(title.size() + 1));
    }
    return texts;
}

QStringList log_lines(const QObject& window) {
    return child<QPlainTextEdit>(window, "log_output")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
}

void settle_layouts() {
    // Deeper than the window's nesting of layouts, so that the last step has run.
    for (int step = 0; step < 12; ++step)
        QCoreApplication::processEvents();
}

RecordingDesktopServices& desktop_double() {
    auto* installed = dynamic_cast<RecordingDesktopServices*>(&desktop_services());
    if (!installed)
        qFatal("no RecordingDesktopServices is installed");
    return *installed;
}

// A modal box runs its own event loop, in which this timer still fires; that is how a box gets
// answered while the code that opened it is blocked.
MessageBoxCatcher::MessageBoxCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
    timer_.start(10);
}

MessageBoxCatcher::MessageBoxCatcher(QMessageBox::StandardButton answer)
    : MessageBoxCatcher() {
    // Set after the timer has started, yet in time: a timeout is delivered only once the event
    // loop runs.
    answer_ = answer;
}

void MessageBoxCatcher::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return;
    seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
    // The default format of a message box is AutoText, so a box counts as rich unless it was set
    // to plain text explicitly.
    if (box->textFormat() != Qt::PlainText)
        rich_text_titles.append(box->windowTitle());
    // Called before any button is pressed, while the box can still be inspected.
    if (while_open)
        while_open(box->windowTitle());
    // Titles in yes_titles come first, then the general answer, then the default button. A box
    // lacking the wanted button falls through to the next choice.
    if (yes_titles.contains(box->windowTitle()) && box->button(QMessageBox::Yes))
        box->button(QMessageBox::Yes)->click();
    else if (QAbstractButton* chosen = answer_ != QMessageBox::NoButton ? box->button(answer_) : nullptr)
        chosen->click();
    // A question answers with its default button (No where the program asks before acting).
    else if (QPushButton* answer = box->defaultButton())
        answer->click();
    else
        box->done(QMessageBox::Ok);
}

// Waits in slices of 10 ms and handles events between them, so work queued for the calling thread
// goes on.
bool Gate::wait_reached() {
    QDeadlineTimer deadline(WAIT_MS);
    while (!reached.tryAcquire(1, 10)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

void Gate::hold() {
    reached.release();
    // The time limit lets the held thread continue by itself if the gate is never released.
    release.tryAcquire(1, WAIT_MS);
}

// Each early return skips the assignment to held_, which becomes true only if the thread reached
// the gate while the operation was running.
HeldKeepMove::HeldKeepMove(const QObject& window, const QString& folder)
    : window_(window)
    , boxes_(QMessageBox::Yes) {
    const QByteArray content("the same photo twice");
    ImageRecordList records;
    for (const QString& name : {QStringLiteral("/a/Foto.jpg"), QStringLiteral("/b/Foto.jpg")}) {
        const QString path = normalize_path(folder + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return;
        ImageRecord record;
        record.path = path;
        record.file_size = content.size();
        record.sha256 = sha256_of_bytes(content);
        records.append(record);
    }
    const QString keep_target = normalize_path(folder + QStringLiteral("/Behalten"));
    const QString work_folder = folder + QStringLiteral("/cwd");
    if (!QDir().mkpath(keep_target) || !QDir().mkpath(work_folder))
        return;
    child<ScanController>(window, "scan_controller")->finish_scan(group_scan(records));
    if (!wait_for([&] { return !analysis_page(window).is_rendering(); }))
        return;
    change_preparation(window, [&](PreparationState& state) { state.keep_target_root = keep_target; });
    // The direct connection runs hold() in the new thread, before its run() begins. An automatic
    // one would be queued to the thread that owns the QThread object and block the waiting test
    // instead.
    processing(window).set_worker_created_hook([this](DeleteWorker&, QThread& thread) {
        QObject::connect(
            &thread, &QThread::started, &thread, [this] { gate_.hold(); }, Qt::DirectConnection);
    });
    // The protocol is claimed in the working folder when the move starts.
    const QString previous_cwd = QDir::currentPath();
    QDir::setCurrent(work_folder);
    processing(window).move_kept_files();
    held_ = gate_.wait_reached() && processing(window).operation_running();
    QDir::setCurrent(previous_cwd);
}

HeldKeepMove::~HeldKeepMove() {
    // The thread must be let go and ended before gate_ is destroyed, and the hook cleared because
    // it captures this object.
    finish();
    processing(window_).set_worker_created_hook({});
}

// Releases the gate only on the first call; later calls just wait for the controller again.
bool HeldKeepMove::finish() {
    if (!finished_) {
        finished_ = true;
        gate_.release.release();
    }
    ProcessingController& controller = processing(window_);
    return wait_for([&] { return controller.is_idle() && !controller.has_running_threads(); });
}

} // namespace lichtsieb::test
