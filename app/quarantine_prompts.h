#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace lichtsieb {

// A request for a whole number in an input dialog.
struct IntegerRequest {
    QString title;
    QString label;
    int value = 0;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
};

// The boxes the quarantine manager asks and tells through, so that a test can answer them.
// Every text is shown as plain text: paths and folder names may look like markup.
class QuarantinePrompts {
public:
    virtual ~QuarantinePrompts() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // Yes and No, No the default; true only for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // Absent when the user cancels.
    virtual std::optional<int> get_integer(QWidget* parent, const IntegerRequest& request) = 0;
};

// The toolkit's standard message boxes and integer input dialog, modal to `parent`.
QuarantinePrompts& standard_quarantine_prompts();

} // namespace lichtsieb
