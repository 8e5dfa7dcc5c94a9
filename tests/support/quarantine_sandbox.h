#pragma once

#include <QString>
#include <QTemporaryDir>

namespace lichtsieb::test {

// A quarantine at <tmp>/q whose ROOT partition mirrors <tmp>/home, as the file-operation worker
// lays it out: <tmp>/q/ROOT<tmp>/home/album/IMG.jpg came from <tmp>/home/album/IMG.jpg, so that
// a restore puts files back inside the test's own folder.
class QuarantineSandbox {
public:
    bool valid() const { return dir_.isValid(); }
    // `name` below the temporary folder: a place outside the quarantine and the home.
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString folder() const { return dir_.path(); }

    QString root() const { return path(QStringLiteral("q")); }
    QString partition() const { return root() + QStringLiteral("/ROOT"); }
    QString home() const { return path(QStringLiteral("home")); }
    QString original(const QString& below_home) const { return home() + u'/' + below_home; }
    QString quarantined(const QString& below_home) const { return partition() + original(below_home); }

    // Empties the temporary folder byte for byte, names that are no UTF-8 included, for the next
    // test; the folder itself stays.
    void clear() const;

private:
    QTemporaryDir dir_;
};

} // namespace lichtsieb::test
