/*
 * Answers trash and open requests from settings the test makes, and records them. A trash call is
 * numbered, passed to the hook, checked against the refusals, then moved if there is a trash
 * folder, and recorded last. The mutex guards the lists, counter and refusals, and is released
 * between these steps, so the hook can call the accessors without deadlock.
 */
#include "support/recording_desktop_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

namespace lichtsieb::test {

RecordingDesktopServices::RecordingDesktopServices() {
    set_desktop_services(this);
}

RecordingDesktopServices::RecordingDesktopServices(QString trash_folder)
    : trash_folder_(std::move(trash_folder)) {
    QDir().mkpath(trash_folder_);
    set_desktop_services(this);
}

RecordingDesktopServices::~RecordingDesktopServices() {
    set_desktop_services(nullptr);
}

bool RecordingDesktopServices::move_to_trash(const QString& path, QString* error) {
    int call = 0;
    QString refusal;
    {
        QMutexLocker lock(&mutex_);
        // The local copy keeps this call's number even when other threads raise the counter
        // meanwhile.
        call = ++calls_;
    }
    // Outside the lock: the hook may hold this thread until the test lets it go on.
    if (on_trash_call)
        on_trash_call(call);
    {
        // Refusals are read after the hook, so one set inside the hook already applies to this
        // call. The general refusal wins over one for a single path.
        QMutexLocker lock(&mutex_);
        refusal = !refuse_all_.isEmpty() ? refuse_all_ : refused_.contains(path) ? refusal_text() : QString();
    }
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    if (!trash_folder_.isEmpty()) {
        // The call number keeps equal file names apart: a/x.jpg and b/x.jpg in calls 1 and 2
        // become 1_x.jpg and 2_x.jpg.
        const QString target =
            trash_folder_ + u'/' + QString::number(call) + u'_' + QFileInfo(path).fileName();
        if (!QFile::rename(path, target)) {
            if (error)
                *error = QStringLiteral("Test-Papierkorb: Umbenennen fehlgeschlagen");
            return false;
        }
    }
    // Only successes get here; refused or failed moves raise calls_ but never enter trashed_.
    QMutexLocker lock(&mutex_);
    trashed_.append(path);
    if (error)
        error->clear();
    return true;
}

bool RecordingDesktopServices::open_path(const QString& path) {
    QMutexLocker lock(&mutex_);
    opened_.append(path);
    return !open_refused_;
}

QStringList RecordingDesktopServices::trashed() const {
    QMutexLocker lock(&mutex_);
    return trashed_;
}

QStringList RecordingDesktopServices::opened() const {
    QMutexLocker lock(&mutex_);
    return opened_;
}

int RecordingDesktopServices::trash_calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
}

void RecordingDesktopServices::refuse(const QString& path) {
    QMutexLocker lock(&mutex_);
    refused_.insert(path);
}

void RecordingDesktopServices::refuse_every_trash_call(const QString& text) {
    QMutexLocker lock(&mutex_);
    refuse_all_ = text;
}

void RecordingDesktopServices::refuse_opening(bool refused) {
    QMutexLocker lock(&mutex_);
    open_refused_ = refused;
}

// The trash folder and the files moved into it stay.
void RecordingDesktopServices::reset() {
    QMutexLocker lock(&mutex_);
    refused_.clear();
    refuse_all_.clear();
    trashed_.clear();
    opened_.clear();
    open_refused_ = false;
    calls_ = 0;
    on_trash_call = nullptr;
}

} // namespace lichtsieb::test
