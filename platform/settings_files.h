#pragma once

#include <QString>
#include <QStringList>

namespace lichtsieb {

// The files that the toolkit's native settings store of a program reads in the user's scope, the
// program's own file first and the organisation's shared one after it, so that they can be looked
// at before the store opens them. Empty where the native store is no file.
QStringList native_settings_files(const QString& organization, const QString& application);

} // namespace lichtsieb
