#pragma once

#include "catalogue/image_record.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <optional>

namespace lichtsieb {

// Background task behind a scan: lists the image files under the scan folders and turns each
// into an ImageRecord, from the scan cache when unchanged. Runs once, on its own thread.
class ScannerWorker : public QObject {
    Q_OBJECT

public:
    ScannerWorker(const QStringList& folders, const std::optional<QStringList>& exclude_folders,
                  QObject* parent = nullptr);

    const QStringList& folders() const { return folders_; }
    const QStringList& exclude_folders() const { return exclude_folders_; }

    // Thread-safe; called from the GUI thread while run() goes on.
    void request_cancel();

public slots:
    void run();

signals:
    void log(const QString& text);
    void counted(int total);
    void progress(int current, int total);
    void finished(const lichtsieb::ImageRecordList& records);
    void canceled(const lichtsieb::ImageRecordList& records);
    void failed(const QString& trace);

private:
    QStringList folders_;
    QStringList exclude_folders_;
    std::atomic<bool> stop_requested_{false};
};

} // namespace lichtsieb
