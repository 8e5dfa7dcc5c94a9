#pragma once

#include <QFile>
#include <QString>

namespace lichtsieb {

// Opens the file at `path` for reading through its native name (QFile's own opening would
// encode the name lossily) and hands the descriptor to `file`, which closes it. False with
// the system's message in `error` when it cannot be opened.
bool open_read_only(QFile& file, const QString& path, QString* error = nullptr);

} // namespace lichtsieb
