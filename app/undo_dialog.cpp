/*
 * Lists the protocols of earlier runs, lets the user pick one and has the controller undo it. A
 * second runner counts in the background how many files each protocol could still put back, by dry
 * runs, and fills the column as results come. choices_ is the shared state: row i of the list
 * shows choices_[i], and a negative restorable marks a choice still to be counted. After an undo
 * all counts are marked so again, and the end of its thread starts the next counting. The buttons
 * are derived from the controller's state and the current row.
 */
#include "app/undo_dialog.h"

#include "app/plain_message_box.h"
#include "app/undo_controller.h"
#include "disposal/protocol_reader.h"
#include "disposal/undo_texts.h"
#include "disposal/undo_worker.h"
#include "review/worker_runner.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lichtsieb {

namespace {

// Gives nothing for a file that cannot be read, for the protocol of an undo and for rows without a
// recognised kind. Only the second case fills refusal, so a caller that finds it empty has to word
// the refusal itself.
std::optional<UndoChoice> read_choice(const QString& path, QString* refusal = nullptr) {
    QString error;
    const std::optional<QList<ProtocolRow>> rows = read_protocol(path, &error);
    if (!rows)
        return std::nullopt;
    if (holds_an_undo(*rows)) {
        if (refusal)
            *refusal = undo_of_undo_refusal();
        return std::nullopt;
    }
    UndoChoice choice;
    choice.path = path;
    choice.kind = protocol_kind_text(*rows);
    if (choice.kind.isEmpty())
        return std::nullopt;
    choice.files = moved_file_count(*rows);
    choice.time = rows->isEmpty() ? QString() : rows->first().timestamp;
    return choice;
}

// What a dry run of the undo would put back; -1 when it could not look.
int dry_run_count(const QString& path, const QString& folder, const UndoTreeRoots& roots) {
    // Stays -1 unless the worker emits finished.
    int restorable = -1;
    UndoWorker worker(path, folder, roots, true);
    // The worker runs right here on the calling thread, and the direct connection sets the count
    // in the middle of run(). It is therefore there when run() returns, and no event loop is
    // needed.
    QObject::connect(&worker, &UndoWorker::finished, &worker,
                     [&](const UndoResult& result) { restorable = result.count(UndoOutcome::Restored); },
                     Qt::DirectConnection);
    worker.run();
    return restorable;
}

} // namespace

QList<UndoChoice> undo_choices_in(const QString& folder) {
    QList<UndoChoice> choices;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        if (std::optional<UndoChoice> choice = read_choice(file.absoluteFilePath()))
            choices.append(*choice);
    }
    // Latest time first, compared as text; equal times fall back to the path, in descending order.
    std::stable_sort(choices.begin(), choices.end(), [](const UndoChoice& a, const UndoChoice& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return choices;
}

UndoDialog::UndoDialog(UndoController* controller, const QString& folder, const UndoTreeRoots& roots,
                       QWidget* parent)
    : QDialog(parent), controller_(controller), folder_(folder), roots_(roots), count_runner_(new WorkerRunner(this)) {
    setObjectName(QStringLiteral("undo_dialog"));
    setWindowTitle(QStringLiteral("Vorgang rückgängig machen"));
    resize(820, 420);

    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("Wähle einen Vorgang aus %1. Jede Datei geht an ihren alten Platz zurück; nichts wird "
                       "überschrieben.")
            .arg(QDir::toNativeSeparators(folder)),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("undo_protocol_list"));
    list_->setHeaderLabels({QStringLiteral("Art"), QStringLiteral("Zeit"), QStringLiteral("Dateien"),
                            QStringLiteral("Zurücklegbar"), QStringLiteral("Protokoll")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(true);
    // A protocol's folder is the part that tells long paths apart least.
    list_->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(list_, 1);

    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("undo_progress_bar"));
    show_idle_progress(0);
    layout->addWidget(progress_bar_);
    status_label_ = new QLabel(this);
    status_label_->setObjectName(QStringLiteral("undo_status_label"));
    status_label_->setWordWrap(true);
    layout->addWidget(status_label_);

    auto* buttons = new QHBoxLayout;
    choose_button_ = new QPushButton(QStringLiteral("Anderes Protokoll …"), this);
    choose_button_->setObjectName(QStringLiteral("undo_choose_button"));
    start_button_ = new QPushButton(QStringLiteral("Rückgängig machen"), this);
    start_button_->setObjectName(QStringLiteral("undo_start_button"));
    stop_button_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    stop_button_->setObjectName(QStringLiteral("undo_stop_button"));
    close_button_ = new QPushButton(QStringLiteral("Schließen"), this);
    close_button_->setObjectName(QStringLiteral("undo_close_button"));
    buttons->addWidget(choose_button_);
    buttons->addStretch(1);
    buttons->addWidget(start_button_);
    buttons->addWidget(stop_button_);
    buttons->addWidget(close_button_);
    layout->addLayout(buttons);

    connect(choose_button_, &QPushButton::clicked, this, &UndoDialog::choose_protocol_file);
    connect(start_button_, &QPushButton::clicked, this, &UndoDialog::undo_selected);
    // Goes straight to the controller; its state_changed then greys the button out through
    // refresh_buttons.
    connect(stop_button_, &QPushButton::clicked, controller_, &UndoController::cancel);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &UndoDialog::refresh_buttons);
    connect(controller_, &UndoController::progress, this, &UndoDialog::on_progress);
    // Comes at the start, at a cancel request and at the end of an undo; only at the end is there
    // something to count again.
    connect(controller_, &UndoController::state_changed, this, [this] {
        refresh_buttons();
        if (!controller_->running())
            count_pending();
    });
    connect(controller_, &UndoController::finished, this, &UndoDialog::on_run_ended);
    connect(controller_, &UndoController::failed, this, &UndoDialog::on_run_ended);
    // Picks up choices that were added while a count was running, which count_pending had turned
    // away.
    connect(count_runner_, &WorkerRunner::thread_finished, this, &UndoDialog::count_pending);

    choices_ = undo_choices_in(folder_);
    fill_list();
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    if (choices_.isEmpty())
        status_label_->setText(QStringLiteral("In diesem Ordner liegt kein Protokoll eines Vorgangs."));
    count_pending();
    refresh_buttons();
}

// count_stop_ is null when no count was ever started, as with an empty list.
UndoDialog::~UndoDialog() {
    // The runner waits for its thread; the flag ends the counting after the protocol at hand.
    if (count_stop_)
        count_stop_->store(true);
}

// Both parts are needed: a protocol added during a count is still negative when that count's
// results are in, and waits for the next one.
bool UndoDialog::counts_ready() const {
    return !count_runner_->running() &&
           std::none_of(choices_.begin(), choices_.end(), [](const UndoChoice& c) { return c.restorable < 0; });
}

bool UndoDialog::add_protocol(const QString& path, QString* refusal) {
    // The absolute path is what undo_choices_in stores too, so the comparison below recognises a
    // protocol already in the list.
    std::optional<UndoChoice> choice = read_choice(QFileInfo(path).absoluteFilePath(), refusal);
    if (!choice)
        return false;
    const QString wanted = choice->path;
    // The fresh reading replaces an older entry, so a path appears once. It goes to the top
    // whatever its time, outside the sorted order.
    choices_.removeIf([&](const UndoChoice& c) { return c.path == wanted; });
    choices_.prepend(*choice);
    fill_list();
    // fill_list restores the old row number, which after the prepend may belong to another
    // protocol; this selects the new one.
    list_->setCurrentItem(list_->topLevelItem(0));
    count_pending();
    return true;
}

void UndoDialog::choose_protocol_file() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Protokoll wählen"), folder_,
                                                      QStringLiteral("Protokolle (*.csv)"));
    if (path.isEmpty())
        return;
    QString refusal;
    if (!add_protocol(path, &refusal))
        show_plain_message_box(this, QMessageBox::Warning, QStringLiteral("Kein Protokoll eines Vorgangs"),
                               refusal.isEmpty()
                                   ? QStringLiteral("Diese Datei ist kein Protokoll eines Vorgangs: %1").arg(path)
                                   : refusal + QStringLiteral("\n\n%1").arg(path));
}

void UndoDialog::fill_list() {
    // Clearing the list loses the current item, so its row number is kept and set again after the
    // rebuild; without one the first row is taken. Items are added in the order of choices_, which
    // undo_selected relies on when it uses the row as an index.
    const int current = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : 0;
    list_->clear();
    for (const UndoChoice& choice : choices_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, choice.kind);
        item->setText(1, choice.time);
        item->setText(2, QString::number(choice.files));
        item->setText(3, choice.restorable < 0 ? QStringLiteral("…") : QString::number(choice.restorable));
        item->setText(4, QDir::toNativeSeparators(choice.path));
        item->setToolTip(4, QDir::toNativeSeparators(choice.path));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (current >= 0 && current < list_->topLevelItemCount())
        list_->setCurrentItem(list_->topLevelItem(current));
    // The fifth column, the path, is left out because the header stretches the last section.
    for (int column = 0; column < 4; ++column)
        list_->resizeColumnToContents(column);
}

void UndoDialog::count_pending() {
    // One count at a time, and none beside a running undo, which would be moving the files being
    // counted. The end of either thread calls this again.
    if (count_runner_->running() || controller_->running())
        return;
    QStringList paths;
    for (const UndoChoice& choice : choices_)
        if (choice.restorable < 0)
            paths << choice.path;
    if (paths.isEmpty()) {
        refresh_buttons();
        return;
    }
    // Written by the counting thread and read by the dialog after done; shared ownership keeps it
    // alive for both.
    auto counts = std::make_shared<QList<int>>();
    count_stop_ = std::make_shared<std::atomic<bool>>(false);
    // The task captures copies and shared pointers, not the dialog, so it touches no widget. The
    // stop flag is looked at between protocols; a dry run that has begun goes on to its end.
    auto* task = new TaskWorker([paths, counts, stop = count_stop_, folder = folder_, roots = roots_] {
        for (const QString& path : paths) {
            if (stop->load())
                return;
            counts->append(dry_run_count(path, folder, roots));
        }
    });
    // Results are matched by path and not by row, because add_protocol may reorder the list during
    // a count. A dry run that gave -1 is stored as 0: left negative it would be pending again, and
    // thread_finished would restart its count over and over. Paths A and B with counts 12 and -1
    // thus show 12 and 0.
    count_runner_->start<TaskWorker>(
        task, QStringLiteral("undo_count_thread"),
        [this, paths, counts](TaskWorker& worker, QThread&) {
            connect(&worker, &TaskWorker::done, this, [this, paths, counts] {
                for (int i = 0; i < counts->size(); ++i)
                    for (UndoChoice& choice : choices_)
                        if (choice.path == paths.at(i))
                            choice.restorable = std::max(0, counts->at(i));
                fill_list();
            });
        },
        &TaskWorker::done, &TaskWorker::failed);
    refresh_buttons();
}

void UndoDialog::refresh_buttons() {
    const bool running = controller_->running();
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    start_button_->setEnabled(!running && row >= 0);
    choose_button_->setEnabled(!running);
    list_->setEnabled(!running);
    // Enabled until the first cancel request; the undo may go on for a while after that.
    stop_button_->setEnabled(running && !controller_->cancel_requested());
    close_button_->setEnabled(!running);
}

void UndoDialog::undo_selected() {
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    if (row < 0 || row >= choices_.size() || controller_->running())
        return;
    const UndoChoice& choice = choices_.at(row);
    // Asks about the counted number if there is one, otherwise about the files in the protocol.
    // With 40 files of which 37 can go back, the question is put for 37 and the text below names
    // both numbers.
    QString text = undo_question_text(choice.restorable < 0 ? choice.files : choice.restorable);
    text += QStringLiteral("\n\n%1 vom %2: %3 Datei(en) im Protokoll")
                .arg(choice.kind, choice.time)
                .arg(choice.files);
    if (choice.restorable >= 0)
        text += QStringLiteral(", davon %1 noch zurücklegbar").arg(choice.restorable);
    text += QStringLiteral(".\nProtokoll: %1").arg(choice.path);
    if (!ask_yes_no_plain(this, QStringLiteral("Vorgang rückgängig machen"), text))
        return;
    // A range of 0 to 0 makes Qt show a busy bar; the first progress report replaces it with the
    // real total.
    progress_bar_->setRange(0, 0);
    progress_bar_->setTextVisible(true);
    status_label_->setText(QStringLiteral("Dateien werden zurückgelegt..."));
    controller_->start(choice.path, roots_);
}

void UndoDialog::on_progress(int processed, int total, double megabytes) {
    // At least 1, since a total of 0 would turn the bar back into the busy one.
    progress_bar_->setRange(0, std::max(1, total));
    progress_bar_->setValue(processed);
    status_label_->setText(QStringLiteral("Zurückgelegt: %1 von %2 Zeilen, %3 MB")
                               .arg(processed)
                               .arg(total)
                               .arg(megabytes, 0, 'f', 2));
}

void UndoDialog::show_idle_progress(int value) {
    // With a range of 0 to 1 the value 0 shows an empty bar and 1 a full one, without the busy
    // movement.
    progress_bar_->setRange(0, 1);
    progress_bar_->setValue(value);
    progress_bar_->setTextVisible(false);
}

// Serves finished and failed alike and takes neither's argument, so the bar is also full after a
// failure.
void UndoDialog::on_run_ended() {
    show_idle_progress(1);
    status_label_->clear();
    // What can still go back has changed; the undo's own protocol is no run and stays out.
    for (UndoChoice& choice : choices_)
        choice.restorable = -1;
    fill_list(); // counted anew once the undo's thread has ended
}

// Close button, Escape and the window's own close all come through here by way of reject, so this
// one check holds for each of them.
void UndoDialog::done(int result) {
    // A running undo keeps the dialog open: its progress and its cancel live here.
    if (controller_->running())
        return;
    QDialog::done(result);
}

} // namespace lichtsieb
