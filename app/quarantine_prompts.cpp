/*
 * Shows the quarantine prompts as modal Qt dialogs built on the stack for each call, and hands out
 * one shared, stateless instance of them through the base interface.
 */
#include "app/quarantine_prompts.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace lichtsieb {

namespace {

class StandardQuarantinePrompts final : public QuarantinePrompts {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        // Blocks in a nested event loop, so timers and other queued events still run while the box
        // is open.
        box.exec();
    }

    bool question(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        // Esc or closing the box counts as No.
        return box.exec() == QMessageBox::Yes;
    }

    std::optional<int> get_integer(QWidget* parent, const IntegerRequest& request) override {
        QInputDialog dialog(parent);
        dialog.setInputMode(QInputDialog::IntInput);
        dialog.setWindowTitle(request.title);
        dialog.setLabelText(request.label);
        // The label carries a partition name, which is a folder name of any form.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        // The range goes before the value: the spin box starts at 0 to 99 and would clamp a value
        // of 250 to 99.
        dialog.setIntRange(request.minimum, request.maximum);
        dialog.setIntValue(request.value);
        dialog.setIntStep(request.step);
        // Cancelling gives no value rather than 0, which may be a real answer.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.intValue();
    }
};

} // namespace

QuarantinePrompts& standard_quarantine_prompts() {
    // Built on the first call and kept until the program ends, so callers may hold the reference
    // but must not delete it.
    static StandardQuarantinePrompts prompts;
    return prompts;
}

} // namespace lichtsieb
