#pragma once

#include "analysis/group.h"
#include "analysis/similar_groups.h"
#include "catalogue/image_record.h"

#include <QObject>
#include <QString>

namespace lichtsieb {

// Runs find_similar_groups once on the thread it was moved to. It only reads the records it was
// given; the list is implicitly shared with the window, which leaves it unchanged meanwhile.
// Every run ends with exactly one of finished and failed. It cannot be cancelled.
class SimilarWorker : public QObject {
    Q_OBJECT

public:
    SimilarWorker(const ImageRecordList& records, int threshold, QObject* parent = nullptr);

    const ImageRecordList& records() const { return records_; }
    int threshold() const { return threshold_; }
    // Turned and mirrored copies count as similar too. Set before run().
    void set_orientations(bool orientations) { orientations_ = orientations; }
    bool orientations() const { return orientations_; }
    // Pairs of contents marked "Kein Duplikat", never linked. Set before run(); a copy of its own.
    void set_dismissed(const DismissedPairs& dismissed) { dismissed_ = dismissed; }
    const DismissedPairs& dismissed() const { return dismissed_; }

public slots:
    void run();

signals:
    void log(const QString& text);
    void progress(int current, int total);
    void finished(const lichtsieb::GroupList& groups);
    void failed(const QString& trace);

private:
    ImageRecordList records_;
    int threshold_;
    bool orientations_ = false;
    DismissedPairs dismissed_;
};

} // namespace lichtsieb
