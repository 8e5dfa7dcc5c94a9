#pragma once

#include "review/row_payload.h"

#include <QString>

namespace lichtsieb {

// "Exakte Dubletten" or "Ähnliche Bilder": the view named in the detail panel.
QString view_mode_text(bool similar_view);

// "{view} — Gruppe {n}" over the preview; "-" without a group.
QString detail_info_text(bool similar_view, const QString& group_text);

// The ten plain-text lines of the detail box for one row.
QString detail_lines(const RowPayload& row, bool similar_view);

} // namespace lichtsieb
