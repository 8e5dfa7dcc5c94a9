#pragma once

#include <QString>
#include <QStringView>

namespace lichtsieb {

// Unicode lower-casing (full case mapping), the form in which paths are ordered.
QString lower_case_key(const QString& text);

// Orders texts by Unicode code point, not by UTF-16 code unit: a character outside the Basic
// Multilingual Plane (a surrogate pair) sorts after every BMP character, including U+E000..U+FFFF.
// Returns <0, 0 or >0.
int compare_code_points(QStringView a, QStringView b);

// compare_code_points(lower_case_key(a), lower_case_key(b)) without building the lower-cased
// texts while both stay ASCII.
int compare_lower_case(QStringView a, QStringView b);

// True when a comes before b in code point order.
inline bool code_point_less(QStringView a, QStringView b) {
    return compare_code_points(a, b) < 0;
}

} // namespace lichtsieb
