#pragma once

#include "platform/desktop_services.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace lichtsieb::test {

// Stands in for the desktop: "trashed" files are moved into a folder the test owns, refused
// ones stay where they are, and no application is ever opened.
class RecordingDesktopServices final : public DesktopServices {
public:
    explicit RecordingDesktopServices(QString trash_folder);
    ~RecordingDesktopServices() override;

    bool move_to_trash(const QString& path, QString* error) override;
    bool open_path(const QString& path) override;

    QStringList trashed() const;
    QStringList opened() const;
    void refuse(const QString& path) { refused_.insert(path); }
    // The opener refuses every path from now on (it still records them).
    void refuse_opening() { open_refused_ = true; }
    // Called with the 1-based number of every trash call, before the file is handled.
    std::function<void(int)> on_trash_call;

    static QString refusal_text() { return QStringLiteral("Papierkorb dieses Laufwerks nicht verfügbar"); }

private:
    QString trash_folder_;
    QSet<QString> refused_;
    mutable QMutex mutex_;
    QStringList trashed_;
    QStringList opened_;
    bool open_refused_ = false;
    int calls_ = 0;
};

// The rows of a protocol file, parsed by the rules of the format (quotes, doubled quotes,
// CR LF row ends). Fails the current test on malformed input via an empty result and `error`.
QList<QStringList> parse_protocol(const QByteArray& bytes, QString* error);

QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& content);

} // namespace lichtsieb::test
