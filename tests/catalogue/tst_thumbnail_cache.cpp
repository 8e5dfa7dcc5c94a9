#include "catalogue/thumbnail_cache.h"
#include "image_fixtures.h"
#include "support/user_folders.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lichtsieb;

namespace {

qint64 mtime_seconds_of(const QString& path) {
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

void set_mtime(const QString& path, qint64 seconds) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(
        file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), QFileDevice::FileModificationTime));
}

QImage solid(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An entry as a file manager writes it: the text chunks tEXt, before the image data, and none of
// our own writing involved. `uri` and `mtime` are what the chunks say.
QByteArray file_manager_entry(const QImage& picture, const QByteArray& uri, const QByteArray& mtime) {
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Signature (8) and IHDR (25) stay in front; the text goes between them and the image data.
    constexpr qsizetype HEAD = 8 + 25;
    QByteArray texts;
    if (!uri.isNull())
        texts += fixtures::png_chunk("tEXt", QByteArray("Thumb::URI") + '\0' + uri);
    if (!mtime.isNull())
        texts += fixtures::png_chunk("tEXt", QByteArray("Thumb::MTime") + '\0' + mtime);
    texts += fixtures::png_chunk("tEXt", QByteArray("Software") + '\0' + QByteArray("Ein Dateimanager"));
    return plain.left(HEAD) + texts + plain.mid(HEAD);
}

QColor centre_colour(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

} // namespace

class TestThumbnailCache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void uri_and_entry_name_data();
    void uri_and_entry_name();
    void default_folder_data();
    void default_folder();
    void foreign_entry_data();
    void foreign_entry();
    void written_entry();
    void turned_photo_upright();
    void unreadable_file_data();
    void unreadable_file();
    void no_entry_inside_the_cache();
    void unwritable_cache_folder();

private:
    QTemporaryDir home_;
    QString photos_;
    QString folder_;
    QString photo_; // 400 × 300, blue
};

void TestThumbnailCache::initTestCase() {
    QVERIFY(home_.isValid());
    test::isolate_user_folders(home_.path(), test::StandardPaths::Desktop);
}

void TestThumbnailCache::init() {
    photos_ = home_.path() + QStringLiteral("/Bilder");
    QDir(photos_).removeRecursively();
    QVERIFY(QDir().mkpath(photos_));
    folder_ = home_.path() + QStringLiteral("/.cache/thumbnails/normal");
    QDir(home_.path() + QStringLiteral("/.cache/thumbnails")).removeRecursively();
    photo_ = photos_ + QStringLiteral("/Urlaub am See.jpg");
    QVERIFY(solid(400, 300, Qt::blue).save(photo_, "JPEG", 90));
    set_mtime(photo_, 1700000000);
}

void TestThumbnailCache::uri_and_entry_name_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("name");
    // The name the desktop thumbnail standard gives in its own example.
    QTest::newRow("plain") << QStringLiteral("/home/jens/photos/me.png")
                           << QStringLiteral("file:///home/jens/photos/me.png")
                           << QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png");
    QTest::newRow("space and umlaut")
        << QStringLiteral("/home/nutzer/Bilder/Bäume im Park.jpg")
        << QStringLiteral("file:///home/nutzer/Bilder/B%C3%A4ume%20im%20Park.jpg") << QString();
    QTest::newRow("characters a URI reserves")
        << QStringLiteral("/a/#1 50%?.jpg") << QStringLiteral("file:///a/%231%2050%25%3F.jpg") << QString();
    QTest::newRow("characters left as they are")
        << QStringLiteral("/a/(1)+b,c&d=e@f:g$h!i~j*k'l-m_n.jpg")
        << QStringLiteral("file:///a/(1)+b,c&d=e@f:g$h!i~j*k'l-m_n.jpg") << QString();
}

void TestThumbnailCache::uri_and_entry_name() {
    QFETCH(QString, path);
    QFETCH(QString, uri);
    QFETCH(QString, name);
    QCOMPARE(thumbnail_file_uri(path), uri);
    const QString entry = thumbnail_entry_name(uri);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.png$")).match(entry).hasMatch(),
             qPrintable(entry));
    if (!name.isEmpty())
        QCOMPARE(entry, name);
}

void TestThumbnailCache::default_folder_data() {
    QTest::addColumn<QByteArray>("cache_home");
    QTest::addColumn<QString>("expected"); // below the home
    QTest::newRow("set") << QByteArray("/var/tmp/zwischenspeicher")
                         << QStringLiteral("!/var/tmp/zwischenspeicher/thumbnails/normal");
    QTest::newRow("unset") << QByteArray() << QStringLiteral("/.cache/thumbnails/normal");
    QTest::newRow("relative") << QByteArray("zwischenspeicher")
                              << QStringLiteral("/.cache/thumbnails/normal");
}

void TestThumbnailCache::default_folder() {
    QFETCH(QByteArray, cache_home);
    QFETCH(QString, expected);
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    if (cache_home.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", cache_home);
    const QString folder = default_thumbnail_folder();
    qputenv("XDG_CACHE_HOME", before);
    QCOMPARE(folder, expected.startsWith(u'!') ? expected.mid(1) : QDir::homePath() + expected);
}

void TestThumbnailCache::foreign_entry_data() {
    QTest::addColumn<QByteArray>("uri");   // "=" for the photo's own
    QTest::addColumn<QByteArray>("mtime"); // "=" for the photo's own
    QTest::addColumn<int>("entry_side");
    QTest::addColumn<bool>("taken");
    QTest::newRow("current") << QByteArray("=") << QByteArray("=") << 128 << true;
    QTest::newRow("modification time differs") << QByteArray("=") << QByteArray("1699999999") << 128 << false;
    QTest::newRow("other picture's URI")
        << QByteArray("file:///anderswo/Urlaub%20am%20See.jpg") << QByteArray("=") << 128 << false;
    QTest::newRow("no modification time") << QByteArray("=") << QByteArray() << 128 << false;
    QTest::newRow("modification time no number") << QByteArray("=") << QByteArray("gestern") << 128 << false;
    QTest::newRow("no URI") << QByteArray() << QByteArray("=") << 128 << false;
    // An entry of a normal folder is no larger than 128 pixels; a huge one is never decoded.
    QTest::newRow("far too large") << QByteArray("=") << QByteArray("=") << 3000 << false;
}

// An entry made by another program is read when its URI and time match, and made anew otherwise.
void TestThumbnailCache::foreign_entry() {
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, mtime);
    QFETCH(int, entry_side);
    QFETCH(bool, taken);
    const QString own_uri = thumbnail_file_uri(photo_);
    QVERIFY(QDir().mkpath(folder_));
    const ThumbnailCache cache(folder_);
    // Red in the entry, blue in the photo: the colour tells where the picture came from.
    const QString entry = cache.entry_path(own_uri);
    QVERIFY(fixtures::write_file(
        entry, file_manager_entry(solid(entry_side, entry_side * 3 / 4, Qt::red),
                                  uri == "=" ? own_uri.toUtf8() : uri,
                                  mtime == "=" ? QByteArray::number(mtime_seconds_of(photo_)) : mtime)));

    const ThumbnailResult result = cache.thumbnail(photo_, 72);
    QVERIFY(!result.image.isNull());
    QCOMPARE(result.image.size(), QSize(72, 54));
    QCOMPARE(result.from_cache, taken);
    QVERIFY2(near(centre_colour(result.image), taken ? QColor(Qt::red) : QColor(Qt::blue)),
             qPrintable(centre_colour(result.image).name()));
    QVERIFY(result.cache_error.isEmpty());
    // An entry that was not taken has been replaced by a current one.
    const std::optional<QImage> now = cache.read_entry(own_uri, mtime_seconds_of(photo_));
    QVERIFY(now.has_value());
    QVERIFY(near(centre_colour(*now), taken ? QColor(Qt::red) : QColor(Qt::blue)));
}

// What is written is an entry as the desktop's cache wants it: the MD5 name, at most 128 pixels,
// URI and time in its text, only the user may read it, and no temporary file is left beside it.
void TestThumbnailCache::written_entry() {
    const ThumbnailCache cache(folder_);
    const ThumbnailResult first = cache.thumbnail(photo_, 72);
    QVERIFY(first.cache_error.isEmpty());
    QVERIFY(!first.from_cache);
    QCOMPARE(first.image.size(), QSize(72, 54));

    const QString uri = thumbnail_file_uri(photo_);
    const QString entry = folder_ + u'/' + thumbnail_entry_name(uri);
    QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{thumbnail_entry_name(uri)});
    QImageReader reader(entry, "png");
    const QImage written = reader.read();
    QCOMPARE(written.size(), QSize(128, 96));
    QCOMPARE(written.text(QStringLiteral("Thumb::URI")), uri);
    QCOMPARE(written.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
    for (const auto& [path, mode] :
         {std::pair{entry, 0600}, std::pair{folder_, 0700}, std::pair{QFileInfo(folder_).path(), 0700}}) {
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 07777), mode);
    }

    const ThumbnailResult second = cache.thumbnail(photo_, 72);
    QVERIFY(second.from_cache);
    QCOMPARE(second.image.size(), QSize(72, 54));
    // A changed photo makes its entry stale: the next look decodes it anew and writes the new time.
    QVERIFY(solid(300, 300, Qt::green).save(photo_, "JPEG", 90));
    set_mtime(photo_, 1700000500);
    const ThumbnailResult changed = cache.thumbnail(photo_, 72);
    QVERIFY(!changed.from_cache);
    QCOMPARE(changed.image.size(), QSize(72, 72));
    QCOMPARE(QImageReader(entry, "png").read().text(QStringLiteral("Thumb::MTime")),
             QStringLiteral("1700000500"));
}

void TestThumbnailCache::turned_photo_upright() {
    const QString turned = photos_ + QStringLiteral("/hochkant.jpg");
    QVERIFY(solid(400, 200, Qt::blue).save(turned, "JPEG", 90));
    QVERIFY(fixtures::write_exif(
        turned, [](Exiv2::ExifData& data) { data["Exif.Image.Orientation"] = uint16_t(6); }));
    const ThumbnailResult result = ThumbnailCache(folder_).thumbnail(turned, 72);
    QCOMPARE(result.image.size(), QSize(36, 72));
    QCOMPARE(QImageReader(ThumbnailCache(folder_).entry_path(thumbnail_file_uri(turned)), "png").size(),
             QSize(64, 128));
}

void TestThumbnailCache::unreadable_file_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::newRow("missing") << QStringLiteral("fehlt.jpg") << QByteArray();
    QTest::newRow("empty") << QStringLiteral("leer.jpg") << QByteArray("");
    QTest::newRow("text named like a photo")
        << QStringLiteral("notiz.jpg") << QByteArray("kein Bild, nur Text");
    QTest::newRow("PNG signature only") << QStringLiteral("kaputt.png") << QByteArray("\x89PNG\r\n\x1A\n", 8);
    QTest::newRow("folder") << QStringLiteral("Ordner.jpg") << QByteArray("/");
}

// A file that is no readable picture has no thumbnail and gets no entry.
void TestThumbnailCache::unreadable_file() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = photos_ + u'/' + name;
    if (content == "/")
        QVERIFY(QDir().mkpath(path));
    else if (!content.isNull())
        QVERIFY(fixtures::write_file(path, content));
    const ThumbnailResult result = ThumbnailCache(folder_).thumbnail(path, 72);
    QVERIFY(result.image.isNull());
    QVERIFY(!result.from_cache);
    QVERIFY(!QFileInfo::exists(ThumbnailCache(folder_).entry_path(thumbnail_file_uri(path))));
}

// A picture inside the cache (an entry looked at as a photo) gets no entry of its own.
void TestThumbnailCache::no_entry_inside_the_cache() {
    const ThumbnailCache cache(folder_);
    QVERIFY(cache.thumbnail(photo_, 72).cache_error.isEmpty());
    const QString entry = cache.entry_path(thumbnail_file_uri(photo_));
    const ThumbnailResult result = cache.thumbnail(entry, 72);
    QCOMPARE(result.image.size(), QSize(72, 54));
    QCOMPARE(QDir(folder_).entryList(QDir::Files).size(), 1);
}

// The photo's thumbnail shows even where no entry can be written; the failure is told, not lost.
void TestThumbnailCache::unwritable_cache_folder() {
    const QString thumbnails = QFileInfo(folder_).path();
    QVERIFY(QDir().mkpath(QFileInfo(thumbnails).path()));
    QVERIFY(fixtures::write_file(thumbnails, "eine Datei, wo der Ordner sein sollte"));
    const ThumbnailResult result = ThumbnailCache(folder_).thumbnail(photo_, 72);
    QCOMPARE(result.image.size(), QSize(72, 54));
    QVERIFY(!result.cache_error.isEmpty());
    QVERIFY(result.cache_error.contains(QDir::toNativeSeparators(folder_)));
    QFile::remove(thumbnails);
}

QTEST_GUILESS_MAIN(TestThumbnailCache)
#include "tst_thumbnail_cache.moc"
