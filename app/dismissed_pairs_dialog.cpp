/*
 * Shows content pairs in a table and takes the selected ones out again. The constructor builds the
 * widgets, connects them and fills the table, where row n stands for pairs_[n]; removal relies on
 * that. remove_selected() hands the pairs of the selected rows to the Remover and changes pairs_
 * only after it reports no failure, then fills the table anew. Count and button follow each refill
 * and each change of selection through update_texts().
 */
#include "app/dismissed_pairs_dialog.h"

#include "review/dismissal_pairs.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>

#include <algorithm>

namespace lichtsieb {

QString content_cell_text(const QString& content, const QHash<QString, QStringList>& paths) {
    // value() gives an empty list for a content the hash does not hold, so that case and a stored
    // empty list end in the same text. Only the first twelve characters of the content are shown
    // then, enough to tell entries apart by eye.
    const QStringList found = paths.value(content);
    if (found.isEmpty())
        return QStringLiteral("Im letzten Scan nicht gefunden (SHA-256 %1…)").arg(content.left(12));
    return found.join(u'\n');
}

DismissedPairsDialog::DismissedPairsDialog(const QList<ContentPair>& pairs,
                                           const QHash<QString, QStringList>& paths, Remover remove,
                                           QWidget* parent)
    : QDialog(parent)
    , pairs_(pairs)
    , paths_(paths)
    , remove_(std::move(remove)) {
    setObjectName(QStringLiteral("dismissed_pairs_dialog"));
    setWindowTitle(QStringLiteral("Als verschieden markiert"));
    resize(960, 520);
    auto* layout = new QVBoxLayout(this);
    count_label_ = new QLabel(this);
    count_label_->setObjectName(QStringLiteral("dismissed_pairs_count_label"));
    count_label_->setStyleSheet(QStringLiteral("font-weight: 600; color: #18324A;"));
    layout->addWidget(count_label_);
    auto* note =
        new QLabel(QStringLiteral("Diese Dateien hast du mit „Kein Duplikat“ als verschieden markiert; "
                                  "Lichtsieb zeigt sie nicht mehr zusammen als ähnliche Bilder. Entfernst "
                                  "du eine Markierung, werden die beiden bei der nächsten Analyse wieder "
                                  "verglichen."),
                   this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #5E7186;"));
    layout->addWidget(note);

    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("dismissed_pairs_table"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Datei"), QStringLiteral("Verschieden von")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setVisible(false);
    // The cells are only a display of pairs_; nothing reads an edited text back.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(true);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    remove_button_ = new QPushButton(QStringLiteral("Markierung entfernen"), this);
    remove_button_->setObjectName(QStringLiteral("dismissed_remove_button"));
    auto* close_button = new QPushButton(QStringLiteral("Schließen"), this);
    close_button->setObjectName(QStringLiteral("dismissed_close_button"));
    buttons->addWidget(remove_button_);
    buttons->addStretch();
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    connect(remove_button_, &QPushButton::clicked, this, &DismissedPairsDialog::remove_selected);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    // Selecting a row is what enables the remove button, so the button has to hear of each change
    // of selection.
    connect(table_, &QTableWidget::itemSelectionChanged, this, &DismissedPairsDialog::update_texts);
    // Has to come after the widgets are made: filling ends in update_texts(), which uses the
    // label, the table and the button.
    fill_table();
}

void DismissedPairsDialog::fill_table() {
    // A smaller count drops the surplus rows at the end. After two of five pairs are removed, rows
    // 3 and 4 go and rows 0 to 2 are written anew.
    table_->setRowCount(int(pairs_.size()));
    for (int row = 0; row < int(pairs_.size()); ++row) {
        const ContentPair& pair = pairs_[row];
        // The table takes ownership of the item and deletes the one that stood in the cell before,
        // so a refill needs no clearing first.
        table_->setItem(row, 0, new QTableWidgetItem(content_cell_text(pair.low, paths_)));
        table_->setItem(row, 1, new QTableWidgetItem(content_cell_text(pair.high, paths_)));
    }
    table_->resizeRowsToContents();
    // Called directly because a refill need not change the selection, and the signal would then
    // not update the count.
    update_texts();
}

void DismissedPairsDialog::update_texts() {
    count_label_->setText(dismissed_count_text(pairs_.size()));
    remove_button_->setEnabled(!table_->selectionModel()->selectedRows().isEmpty());
}

void DismissedPairsDialog::remove_selected() {
    QList<int> rows;
    const auto selected = table_->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected)
        rows.append(index.row());
    // The slot is public and can be called while nothing is selected, even though the button is
    // disabled then.
    if (rows.isEmpty())
        return;
    // The selection model promises no order. Sorted, the pairs reach the Remover in list order,
    // and the loop below can go from the last row to the first.
    std::sort(rows.begin(), rows.end());
    QList<ContentPair> removed;
    for (const int row : std::as_const(rows))
        removed.append(pairs_[row]);
    // A returned text means failure. The list and the table then stay as they were, and the user
    // can try again.
    if (const std::optional<QString> failure = remove_(removed)) {
        QMessageBox::warning(
            this, QStringLiteral("Markierung nicht entfernt"),
            QStringLiteral("Die Markierung konnte nicht aus dem Scan-Cache entfernt werden: %1")
                .arg(*failure));
        return;
    }
    // removeAt() moves up what follows, so the highest row goes first. With rows 1 and 3 selected,
    // removing 3 leaves row 1 in place; removing 1 first would move the pair of row 3 to row 2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        pairs_.removeAt(*it);
    fill_table();
}

} // namespace lichtsieb
