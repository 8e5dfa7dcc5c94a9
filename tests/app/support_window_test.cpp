#include "support_window_test.h"

#include "app/app_globals.h"
#include "catalogue/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QSettings>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>

namespace lichtsieb::test {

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

WindowSandbox::~WindowSandbox() {
    QDir::setCurrent(previous_cwd_);
}

bool wait_for(const std::function<bool()>& condition, int wait_ms) {
    QDeadlineTimer deadline(wait_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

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

MessageBoxCatcher::MessageBoxCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
    timer_.start(10);
}

MessageBoxCatcher::MessageBoxCatcher(QMessageBox::StandardButton answer)
    : MessageBoxCatcher() {
    answer_ = answer;
}

void MessageBoxCatcher::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return;
    seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
    if (box->textFormat() != Qt::PlainText)
        rich_text_titles.append(box->windowTitle());
    if (while_open)
        while_open(box->windowTitle());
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
    release.tryAcquire(1, WAIT_MS);
}

} // namespace lichtsieb::test
