#pragma once

#include "analysis/similar_match.h"
#include "review/row_payload.h"

#include <QString>

#include <optional>

namespace lichtsieb {

// "Exakte Dubletten" or "Ähnliche Bilder": the view named in the detail panel.
QString view_mode_text(bool similar_view);

// "{view} — Gruppe {n}" over the preview; "-" without a group.
QString detail_info_text(bool similar_view, const QString& group_text);

// The ten plain-text lines of the detail box for one row; for a similar member (`match`) an
// eleventh with its distance to the group's reference file and how it lies against it.
QString detail_lines(const RowPayload& row, bool similar_view, const std::optional<SimilarMatch>& match = {});

// "dHash-Distanz 2" or "dHash-Distanz 2, um 90° gedreht"; "dHash nicht lesbar" without a distance.
QString match_text(const SimilarMatch& match);

} // namespace lichtsieb
