#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace lichtsieb {

// A decoded picture at its full size and at halved sizes down to a few hundred pixels, so that a
// view drawing it small scales from a level near its size: quicker, and without the grain of
// scaling a large photo down in one step.
using PictureLevels = QList<QImage>;

// The levels of `image` (the full size first); empty for a null image.
PictureLevels picture_levels(const QImage& image);

// Decodes the comparison's pictures off the GUI thread, the two sides at once. A side's request
// makes its earlier ones stale: a stale one still waiting is dropped, one that is decoding
// delivers nothing. Nothing arrives once the loader is gone.
class ComparisonLoader : public QObject {
    Q_OBJECT

public:
    explicit ComparisonLoader(QObject* parent = nullptr);
    ~ComparisonLoader() override;

    void request(int side, const QString& path);

signals:
    // `levels` is empty when the file could not be read or decoded.
    void loaded(int side, const QString& path, const PictureLevels& levels);

private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

} // namespace lichtsieb
