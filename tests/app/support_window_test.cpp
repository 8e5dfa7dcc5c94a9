#include "support_window_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>

namespace lichtsieb::test {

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
