#pragma once

#include "catalogue/dismissed_pairs.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lichtsieb {

// The pairs marked "Kein Duplikat", each with the files of its two contents as the last scan found
// them, and the removal of marks. It removes through the function it is given, which writes the
// change and answers with the failure's text, if any.
class DismissedPairsDialog : public QDialog {
    Q_OBJECT

public:
    using Remover = std::function<std::optional<QString>(const QList<ContentPair>&)>;
    DismissedPairsDialog(const QList<ContentPair>& pairs, const QHash<QString, QStringList>& paths,
                         Remover remove, QWidget* parent = nullptr);

    // The pairs still listed, in list order.
    const QList<ContentPair>& pairs() const { return pairs_; }

public slots:
    // Removes the marks of the selected rows.
    void remove_selected();

private:
    void fill_table();
    void update_texts();

    QList<ContentPair> pairs_;
    QHash<QString, QStringList> paths_;
    Remover remove_;
    QLabel* count_label_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* remove_button_ = nullptr;
};

// What a cell says of one content: its files, one a line, or that the last scan did not find it.
QString content_cell_text(const QString& content, const QHash<QString, QStringList>& paths);

} // namespace lichtsieb
