#pragma once

#include <QString>

namespace lichtsieb {

// The box every caller of the opener shows when no application took a path.
struct OpenFailureTexts {
    QString title;
    QString text;
};

OpenFailureTexts open_failure_texts(const QString& path, bool is_folder);

} // namespace lichtsieb
