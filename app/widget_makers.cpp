/*
 * Builds widgets with their object names set, so that findChild and style sheet selectors can
 * reach them by name.
 */
#include "app/widget_makers.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace lichtsieb {

QPushButton* make_button(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLabel* make_label(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QGroupBox* make_group(const QString& title, const QString& name, bool compact) {
    // Has no parent yet: the caller owns the group until a layout or parent widget takes it.
    auto* group = new QGroupBox(title);
    group->setObjectName(name);
    if (compact)
        group->setProperty("compact", true);
    return group;
}

} // namespace lichtsieb
