/*
 * Wraps the log group in a pane that can be hidden and builds a separate line with a toggle and
 * the log's newest line. The toggle and outside callers both go through set_folded(), which keeps
 * the flag, the button, the visibility and the signal in step. Changes of the log's document
 * refresh the newest line whether the pane is folded or not.
 */
#include "app/folding_log_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace lichtsieb {

FoldingLogPane::FoldingLogPane(QWidget* log_group, QPlainTextEdit* log, QWidget* parent)
    : QWidget(parent)
    , log_group_(log_group)
    , log_(log) {
    setObjectName(QStringLiteral("log_pane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    log_group_->setParent(this);
    layout->addWidget(log_group_);

    // Made without a parent and kept out of this pane's layout: inside it, the line would be
    // hidden together with the pane, and the toggle to unfold it would be gone.
    fold_line_ = new QWidget;
    fold_line_->setObjectName(QStringLiteral("log_fold_line"));
    toggle_ = new QToolButton(fold_line_);
    toggle_->setObjectName(QStringLiteral("log_toggle_button"));
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setCheckable(true);
    toggle_->setFocusPolicy(Qt::StrongFocus);
    toggle_->setStyleSheet(QStringLiteral(
        "QToolButton {border: 1px solid #C7D6E4; border-radius: 8px; background: #F8FBFD; color: #1E3950; "
        "padding: 1px 8px; font-size: 12px; font-weight: 600;}"
        "QToolButton:hover {background: #EEF5FA;}QToolButton:focus {border: 2px solid #1D4ED8;}"));
    newest_line_ = new QLabel(fold_line_);
    newest_line_->setObjectName(QStringLiteral("log_newest_line"));
    // Log text with angle brackets shows as written instead of being taken for markup.
    newest_line_->setTextFormat(Qt::PlainText);
    newest_line_->setStyleSheet(QStringLiteral("color: #516475; font-size: 12px;"));
    // A long line must not widen the window: the label takes the room left and cuts at its end.
    newest_line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* line_layout = new QHBoxLayout(fold_line_);
    line_layout->setContentsMargins(0, 0, 0, 0);
    line_layout->setSpacing(8);
    line_layout->addWidget(toggle_);
    line_layout->addWidget(newest_line_, 1);

    connect(toggle_, &QToolButton::toggled, this, [this](bool open) { set_folded(!open); });
    connect(log_->document(), &QTextDocument::contentsChange, this, &FoldingLogPane::show_newest_line);
    show_newest_line();
    // folded_ starts as false, so this counts as a change and hides the pane. The signal reaches
    // nobody, as no one can connect before the constructor ends.
    set_folded(true);
}

void FoldingLogPane::set_folded(bool folded) {
    const bool changed = folded != folded_;
    // Stored before setChecked(), which emits toggled() and so calls this method again. The inner
    // call then finds the same value, reports no change, and folded_changed is emitted just once,
    // by the outer call.
    folded_ = folded;
    toggle_->setChecked(!folded);
    toggle_->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
    toggle_->setText(folded ? QStringLiteral("Protokoll anzeigen") : QStringLiteral("Protokoll ausblenden"));
    toggle_->setToolTip(folded ? QStringLiteral("Zeigt das ganze Protokoll unter der Trefferliste.")
                               : QStringLiteral("Blendet das Protokoll aus; seine neueste Zeile bleibt hier stehen."));
    // Hidden, the pane gives its height and its splitter handle to the table.
    setHidden(folded);
    // Emitted last, so that a receiver finds the pane already in its new state.
    if (changed)
        emit folded_changed(folded);
}

void FoldingLogPane::show_newest_line() {
    // Even an empty document has one block, so an empty log gives an empty label.
    const QString line = log_->document()->lastBlock().text();
    newest_line_->setText(line);
    newest_line_->setToolTip(line);
}

} // namespace lichtsieb
