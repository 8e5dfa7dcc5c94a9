#pragma once

#include "platform/desktop_services.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace lichtsieb::test {

// Stands in for the desktop while it lives (it installs itself): records every path handed to the
// trash and to the opener, and never opens an application. Calls may come from worker threads.
class RecordingDesktopServices final : public DesktopServices {
public:
    // A trashed file stays where it is; only its path is recorded.
    RecordingDesktopServices();
    // A trashed file is moved into `trash_folder` (made where missing): it leaves its place, as
    // with a real trash.
    explicit RecordingDesktopServices(QString trash_folder);
    ~RecordingDesktopServices() override;
    RecordingDesktopServices(const RecordingDesktopServices&) = delete;
    RecordingDesktopServices& operator=(const RecordingDesktopServices&) = delete;

    bool move_to_trash(const QString& path, QString* error) override;
    bool open_path(const QString& path) override;

    // The paths the trash took, in order.
    QStringList trashed() const;
    // Every path handed to the opener, also those it refused.
    QStringList opened() const;
    int trash_calls() const;

    // The trash refuses `path` with refusal_text().
    void refuse(const QString& path);
    // The trash refuses every call with `text`; an empty text lets every call through again.
    void refuse_every_trash_call(const QString& text);
    // The opener refuses every path, as on a desktop without an application for it.
    void refuse_opening(bool refused = true);
    // Called with the 1-based number of every trash call, before it is answered, on the caller's
    // thread (the worker's).
    std::function<void(int)> on_trash_call;

    // Forgets what was recorded, refused and hooked, for the next test.
    void reset();

    static QString refusal_text() { return QStringLiteral("Papierkorb dieses Laufwerks nicht verfügbar"); }

private:
    QString trash_folder_;
    mutable QMutex mutex_;
    QSet<QString> refused_;
    QString refuse_all_;
    QStringList trashed_;
    QStringList opened_;
    bool open_refused_ = false;
    int calls_ = 0;
};

} // namespace lichtsieb::test
