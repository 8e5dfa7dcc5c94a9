#pragma once

#include "disposal/quarantine_portion.h"
#include "disposal/quarantine_summary.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lichtsieb {

class PortionProtocol;
class QuarantinePrompts;

// The partition of the selected table row, as the portion operations pass it around.
struct SelectedPartition {
    QString partition;
    qint64 file_count = 0;
    QString path;
};

// The files of a portion with the partition they come from.
struct BatchChoice {
    QStringList files;
    SelectedPartition partition;
};

// Lists the quarantine per partition folder and restores, or deletes for good, a chosen number of
// files of the selected partition. Works on the GUI thread; a portion processes pending events
// every 25 files, during which the dialog's controls are disabled and closing it is refused.
class QuarantineManagerDialog : public QDialog {
    Q_OBJECT

public:
    explicit QuarantineManagerDialog(const QString& quarantine_root, QWidget* parent = nullptr);

    // The boxes and the integer input go through `prompts` (not owned) from now on; the toolkit's
    // standard dialogs for nullptr.
    void set_prompts(QuarantinePrompts* prompts);

    const QString& quarantine_root() const { return quarantine_root_; }
    QLabel* info_label() const { return info_label_; }
    QTableWidget* summary_table() const { return summary_table_; }
    QLabel* status_label() const { return status_label_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* open_partition_button() const { return open_partition_button_; }
    QPushButton* restore_button() const { return restore_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QPushButton* close_button() const { return close_button_; }
    bool portion_running() const { return portion_running_; }

    void refresh_summary();
    void update_buttons();
    std::optional<SelectedPartition> get_selected_partition_info() const;
    void open_selected_partition();
    std::optional<BatchChoice> choose_batch_files(const QString& action_name);
    void delete_batch();
    void restore_batch();

    // Closing (Esc, the title bar) is refused while a portion runs, so that a permanent deletion
    // never goes on behind a hidden dialog.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct PortionCounts {
        int done = 0;
        int failed = 0;
        qint64 bytes = 0;
        // Why the protocol stopped taking rows, which ended the portion early; empty otherwise.
        QString protocol_error;
        qsizetype untouched = 0;
    };
    using FileStep = std::function<PortionFileResult(const QString& file, const QString& partition_folder,
                                                     const QString& quarantine_root)>;

    void setup_ui();
    void connect_signals();
    // Fills the table from `summary`; selects the row of `preferred_partition`, else the first.
    void show_summary(const QList<PartitionSummary>& summary, const QString& preferred_partition);
    // A portion chosen and confirmed; `question` takes the number of files and the partition name.
    std::optional<BatchChoice> confirm_portion(const QString& action_name, const QString& title,
                                               const QString& question);
    // Claims the portion's protocol; says why in a box when it cannot be written.
    bool open_protocol(PortionProtocol& protocol);
    PortionCounts run_portion(const BatchChoice& choice, const FileStep& step, PortionProtocol& protocol,
                              const QString& status_text);
    void set_controls_enabled(bool enabled);
    QuarantinePrompts& prompts() const;

    QString quarantine_root_;
    QList<PartitionSummary> summary_;
    QuarantinePrompts* prompts_ = nullptr;
    bool portion_running_ = false;

    QLabel* info_label_ = nullptr;
    QTableWidget* summary_table_ = nullptr;
    QLabel* status_label_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* open_partition_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

} // namespace lichtsieb
