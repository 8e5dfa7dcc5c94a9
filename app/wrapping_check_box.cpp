#include "app/wrapping_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <climits>

namespace lichtsieb {

namespace {

constexpr int TEXT_FLAGS = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {
    // A check box is one line high by default; this one grows with its lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The option keeps its text: the style adds the label's spacing only beside a text.
int WrappingCheckBox::indicator_width() const {
    return size_for_text_width(0).width();
}

QSize WrappingCheckBox::size_for_text_width(int text_width) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    QSize text(0, fontMetrics().height());
    if (text_width > 0)
        text =
            fontMetrics().boundingRect(QRect(0, 0, text_width, INT_MAX / 4), TEXT_FLAGS, option.text).size();
    return style()->sizeFromContents(QStyle::CT_CheckBox, &option, text, this);
}

QSize WrappingCheckBox::sizeHint() const {
    return size_for_text_width(fontMetrics().horizontalAdvance(text()));
}

// As narrow as the longest word, with the lines that width takes.
QSize WrappingCheckBox::minimumSizeHint() const {
    int longest_word = 0;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest_word = std::max(longest_word, fontMetrics().horizontalAdvance(word));
    return size_for_text_width(longest_word);
}

bool WrappingCheckBox::hasHeightForWidth() const {
    return true;
}

int WrappingCheckBox::heightForWidth(int width) const {
    return size_for_text_width(width - indicator_width()).height();
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect text_rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    const QString label = option.text;
    // The style draws the indicator (and the focus around it); the text is laid out here.
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    painter.drawItemText(text_rect, TEXT_FLAGS, option.palette, isEnabled(), label, QPalette::WindowText);
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

} // namespace lichtsieb
