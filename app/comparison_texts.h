#pragma once

#include "analysis/similar_match.h"
#include "review/comparison_facts.h"

#include <QList>
#include <QString>

#include <optional>

namespace lichtsieb {

// The sign before a fact that differs from the other side's; the facts also show it in bold and
// warm colours, but the sign carries the difference for every eye.
QString difference_mark();
// The line under the two sides that says what the sign means.
QString difference_legend();

// The facts of one side as rich text, one line each; `kept_side` chooses the kept file's values.
QString comparison_facts_html(const QList<ComparisonFact>& facts, bool kept_side);

// How the member shown matches the kept file: its dHash distance and turn in the similar view
// ("Zur empfohlenen Datei: dHash-Distanz 2, um 90° gedreht"), the same content in the exact view.
QString comparison_match_text(bool similar_view, const std::optional<SimilarMatch>& match);

// "Gruppe 4 — Bild 2 von 3 neben der behaltenen Datei".
QString comparison_position_text(int group_number, int index, int count);
// The window title: "Vergleichen — Gruppe 4".
QString comparison_title(int group_number);

} // namespace lichtsieb
