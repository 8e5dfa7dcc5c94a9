#pragma once

#include "catalogue/image_record.h"

#include <QList>
#include <QString>

namespace lichtsieb {

enum class ComparisonField { resolution, size, date, camera, gps, path };

// One fact of the two files of the comparison view, as each side shows it.
struct ComparisonFact {
    ComparisonField field = ComparisonField::path;
    QString label; // "Auflösung", ...
    QString kept;  // the group's kept file (the left side)
    QString shown; // the member beside it
    bool differs = false;
};

// The facts of the kept file and of a member beside it, in the order the view lists them:
// resolution, size, date, camera, GPS and path. A fact differs when its texts differ (the size by
// its bytes, the path by its exact text); two absent values are alike. Sizes alike to the
// hundredth of a megabyte but not to the byte also show their bytes.
QList<ComparisonFact> comparison_facts(const ImageRecord& kept, const ImageRecord& shown);

// What a side shows for a value its file does not have.
QString comparison_absent_text();

} // namespace lichtsieb
