/*
 * Checks how file paths are mirrored into a quarantine or keep tree and back: picking a free name,
 * deriving the partition label, building the target, restoring it and pruning emptied folders.
 * Tables of cases sit in slots ending in _data, which Qt Test runs before the slot of the same
 * base name; that slot reads one row at a time with QFETCH. Both path flavours are tested against
 * plain string sets or an in-memory disk that records calls, so drive-letter rows run on any
 * platform. The on_disk slots go through the shorter overloads, without flavour or working folder,
 * in a temporary folder. Lookups are exact string matches, so taken names and expected results
 * must be written in normalised form.
 */
#include "catalogue/paths.h"
#include "disposal/disposal_error.h"
#include "disposal/mirror_layout.h"
#include "disposal/support_disposal.h"
#include "platform/native_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;

// Qt Test stores table columns as QVariant, so non-Qt types used with addColumn and QFETCH must be
// declared as metatypes. The macro specialises a template and therefore has to stand at global
// scope, outside the namespaces.
Q_DECLARE_METATYPE(lichtsieb::PathFlavour)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A disk made of two sets of normalised paths; folders are implied by nothing, so tests spell
// out every folder they need.
class FakeFileSystem final : public MirrorFileSystem {
public:
    // The strings are stored exactly as given. A row that writes a drive path with forward slashes
    // here would never match a normalised lookup.
    FakeFileSystem(PathFlavour flavour, QStringList files, QStringList folders)
        : flavour_(flavour)
        , files_(files.begin(), files.end())
        , folders_(folders.begin(), folders.end()) {}

    bool exists(const QString& path) const override {
        return files_.contains(path) || folders_.contains(path);
    }
    bool is_directory(const QString& path) const override { return folders_.contains(path); }
    std::optional<bool> has_entries(const QString& folder) const override {
        // "Cannot be listed" is a third answer beside "empty" and "has entries"; a caller that
        // treated it as empty would go on to delete the folder.
        if (unlistable.contains(folder))
            return std::nullopt;
        // An entry is a direct child, file or folder, found by comparing parents. The p != folder
        // test matters for a root such as D:\, which is its own parent: without it an empty root
        // would count itself as its content.
        for (const QString& p : files_ + folders_) {
            if (p != folder && parent_path(p, flavour_) == folder)
                return true;
        }
        return false;
    }
    bool make_path(const QString& folder, QString* error) override {
        // The request is recorded before the failure switch is looked at, so refused calls appear
        // in the list as well.
        made.append(folder);
        if (fail_make_path) {
            *error = QStringLiteral("Permission denied");
            return false;
        }
        // Walks upwards and adds each folder until it meets a known one or a path that is its own
        // parent. With an empty disk, /q/ROOT/a adds /q/ROOT/a, /q/ROOT, /q and then the root.
        QString current = folder;
        while (!folders_.contains(current)) {
            folders_.insert(current);
            const QString parent = parent_path(current, flavour_);
            if (parent == current)
                break;
            current = parent;
        }
        return true;
    }
    bool remove_directory(const QString& folder) override {
        // Every attempt is recorded, even for an unknown folder, where the result is false.
        // Content is not checked here: removing a filled folder succeeds, so a wrong removal shows
        // up through the recorded list.
        removed.append(folder);
        return folders_.remove(folder);
    }

    // Arguments of make_path in call order, exactly as the caller passed them.
    QStringList made;
    // Arguments of remove_directory in call order; the prune tests compare this list, so the order
    // from the deepest folder upwards counts.
    QStringList removed;
    // Folders for which has_entries gives no answer; they still exist and are still directories.
    QSet<QString> unlistable;
    // Makes each make_path call fail with "Permission denied" and leaves the folder set untouched.
    bool fail_make_path = false;

private:
    PathFlavour flavour_;
    QSet<QString> files_;
    QSet<QString> folders_;
};

// Builds a string list column from UTF-8 literals, since a braced list cannot be streamed into a
// table row.
QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

// Names with the counters first to last, both included: 1 to 2 with stem /q/IMG gives
// /q/IMG__001.jpg and /q/IMG__002.jpg. Padding fills up to three digits and cuts nothing, so 1000
// would keep its four.
QStringList counter_names(const char* stem, const char* ext, int first, int last) {
    QStringList names;
    for (int i = first; i <= last; ++i)
        names.append(QString::fromUtf8(stem) + QStringLiteral("__") +
                     QString::number(i).rightJustified(3, u'0') + QString::fromUtf8(ext));
    return names;
}

const auto P = PathFlavour::Posix;
const auto W = PathFlavour::DriveLetter;

} // namespace

// Qt Test calls the private slots as tests in the order of declaration. Each test builds its own
// fake disk or temporary folder, so none relies on what another left behind.
class TestMirrorLayout : public QObject {
    Q_OBJECT

private slots:
    void unique_path_data() {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The values streamed into a row must follow the columns in number, order and type,
        // because Qt Test aborts on a mismatch. Plain literals become QString.
        QTest::newRow("free name unchanged") << P << QStringList() << "/q/IMG.jpg"
                                             << "/q/IMG.jpg";
        // Even a free name comes back cleaned: the dot segment goes, and a/.. cancels out.
        QTest::newRow("free name is normalised") << P << QStringList() << "/q/./a/../IMG.jpg"
                                                 << "/q/IMG.jpg";
        QTest::newRow("first counter") << P << list({"/q/IMG.jpg"}) << "/q/IMG.jpg"
                                       << "/q/IMG__001.jpg";
        QTest::newRow("IMG__003") << P << (list({"/q/IMG.jpg"}) + counter_names("/q/IMG", ".jpg", 1, 2))
                                  << "/q/IMG.jpg"
                                  << "/q/IMG__003.jpg";
        // The search starts at 1 each time instead of continuing after the highest counter: 002 is
        // taken, 001 is free and wins.
        QTest::newRow("gap is reused") << P << list({"/q/IMG.jpg", "/q/IMG__002.jpg"}) << "/q/IMG.jpg"
                                       << "/q/IMG__001.jpg";
        // Three digits are a minimum width. With 001 to 999 taken the counter becomes 1000 and
        // does not wrap or fail.
        QTest::newRow("IMG__1000") << P << (list({"/q/IMG.jpg"}) + counter_names("/q/IMG", ".jpg", 1, 999))
                                   << "/q/IMG.jpg"
                                   << "/q/IMG__1000.jpg";
        QTest::newRow("README") << P << list({"/q/README"}) << "/q/README"
                                << "/q/README__001";
        // A leading dot does not start an extension, so the whole name is the stem. Otherwise the
        // result would be /q/__001.hidden.
        QTest::newRow(".hidden") << P << list({"/q/.hidden"}) << "/q/.hidden"
                                 << "/q/.hidden__001";
        // The same holds for a run of leading dots: the second dot of ..x does not split the name
        // either.
        QTest::newRow("..twice hidden") << P << list({"/q/..x"}) << "/q/..x"
                                        << "/q/..x__001";
        QTest::newRow(".hidden.jpg") << P << list({"/q/.h.jpg"}) << "/q/.h.jpg"
                                     << "/q/.h__001.jpg";
        QTest::newRow("a.b.jpg") << P << list({"/q/a.b.jpg"}) << "/q/a.b.jpg"
                                 << "/q/a.b__001.jpg";
        // A counter already in the name is treated as part of the stem, not counted up to __002.
        QTest::newRow("taken counter name gets a second counter appended")
            << P << list({"/q/IMG__001.jpg"}) << "/q/IMG__001.jpg"
            << "/q/IMG__001__001.jpg";
        // The extension is sought in the last component only; a search over the whole path would
        // cut at the dot of v1.2 and change the folder.
        QTest::newRow("dot in folder, none in name") << P << list({"/q/v1.2/README"}) << "/q/v1.2/README"
                                                     << "/q/v1.2/README__001";
        // A name pasted together with chained QString::arg calls would have its own %1 or %2
        // replaced by a later argument.
        QTest::newRow("percent signs stay") << P << list({"/q/%1 %2.jpg"}) << "/q/%1 %2.jpg"
                                            << "/q/%1 %2__001.jpg";
        // The path is normalised before the lookup. Asked with forward slashes, the backslash
        // entry would not match and the taken name would pass as free.
        QTest::newRow("drive letter") << W << list({"D:\\Ablage\\C\\Fotos\\Urlaub\\IMG_0001.jpg"})
                                      << "D:/Ablage/C/Fotos/Urlaub/IMG_0001.jpg"
                                      << "D:\\Ablage\\C\\Fotos\\Urlaub\\IMG_0001__001.jpg";
        QTest::newRow("drive dot in folder") << W << list({"C:\\a.b\\README"}) << "C:\\a.b\\README"
                                             << "C:\\a.b\\README__001";
    }

    void unique_path() {
        QFETCH(PathFlavour, flavour);
        QFETCH(QStringList, taken);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QSet<QString> entries(taken.begin(), taken.end());
        QStringList asked;
        // One working folder serves both flavours here because all rows give absolute paths.
        const QString result =
            ensure_unique_path(path, flavour, QStringLiteral("C:\\w"), [&](const QString& p) {
                asked.append(p);
                return entries.contains(p);
            });
        QCOMPARE(result, expected);
        QVERIFY(!entries.contains(result));
        // The last name asked about must be the one returned, which proves that the result was
        // looked up and found free, not assumed to be.
        QCOMPARE(asked.last(), result);
    }

    // A name at the file system's limit of 255 bytes has no room for a counter: the stem gives up
    // whole characters from its end (counted in the bytes of the name on disk), the extension
    // stays. Names that are no UTF-8 carry their bytes one by one.
    void unique_path_of_long_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const auto repeat = [](const QString& part, int times) { return part.repeated(times); };
        const QString a = QStringLiteral("a");
        const QString ae = QStringLiteral("\u00e4");                    // 2 bytes
        const QString euro = QStringLiteral("\u20ac");                  // 3 bytes
        const QString camera = QString::fromUtf8("\xf0\x9f\x93\xb7");   // 4 bytes, a surrogate pair
        // A lone 0xE4 is not valid UTF-8. path_from_native turns it into text that native_path
        // must count as one byte again.
        const QString latin1_ae = path_from_native(QByteArray("\xe4")); // 1 byte, no UTF-8
        // The stem may use 255 - 4 for .jpg - 5 for __001 = 246 bytes, so 251 letters shrink to
        // 246.
        QTest::newRow("ASCII, 255 bytes") << repeat(a, 251) + u".jpg"_qs << repeat(a, 246) + u"__001.jpg"_qs;
        // The room of 246 bytes holds 123 characters of two bytes; before, 125 of them and the
        // extension made 254.
        QTest::newRow("two-byte characters")
            << repeat(ae, 125) + u".jpg"_qs << repeat(ae, 123) + u"__001.jpg"_qs;
        // The stem has 244 + 3 + 1 = 248 bytes. Dropping the last letter leaves 247, still one too
        // many, and the euro sign can only go whole, so 244 remain and the name ends up at 253
        // bytes.
        QTest::newRow("three-byte character at the cut")
            << repeat(a, 244) + euro + a + u".jpg"_qs << repeat(a, 244) + u"__001.jpg"_qs;
        // 61 characters take 244 bytes, and a 62nd would need 248. Each is two QChars, so a cut by
        // QChar could leave half a surrogate pair.
        QTest::newRow("four-byte characters")
            << repeat(camera, 62) + u".jpg"_qs << repeat(camera, 61) + u"__001.jpg"_qs;
        QTest::newRow("bytes that are no UTF-8")
            << repeat(latin1_ae, 251) + u".jpg"_qs << repeat(latin1_ae, 246) + u"__001.jpg"_qs;
        QTest::newRow("no extension") << repeat(a, 255) << repeat(a, 250) + u"__001"_qs;
        // 246 + 5 + 4 is exactly 255, the longest stem that keeps all its characters with a
        // three-digit counter.
        QTest::newRow("short enough stays whole")
            << repeat(a, 246) + u".jpg"_qs << repeat(a, 246) + u"__001.jpg"_qs;
        // The extension of 254 bytes alone leaves no room for the counter. One character of the
        // stem is kept and the extension loses its end: 1 + 5 + 1 + 248 = 255.
        QTest::newRow("extension longer than the room")
            << a + u'.' + repeat(u"b"_qs, 253) << a + u"__001."_qs + repeat(u"b"_qs, 248);
    }

    void unique_path_of_long_names() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString path = u"/q/"_qs + name;
        const QString result =
            ensure_unique_path(path, P, QStringLiteral("/w"), [&](const QString& p) { return p == path; });
        QCOMPARE(result, u"/q/"_qs + expected);
        // The limit applies to the bytes of the native name, not to QString::size(), which counts
        // an umlaut as one.
        QVERIFY(native_path(base_name(result, P)).size() <= 255);
        // With the first counter names taken, a longer counter shortens the stem further.
        QStringList taken{path, result};
        const QString second = ensure_unique_path(path, P, QStringLiteral("/w"),
                                                  [&](const QString& p) { return taken.contains(p); });
        QVERIFY2(second.contains(u"__002"_qs), qPrintable(second));
        QVERIFY(native_path(base_name(second, P)).size() <= 255);
        // An undo knows both shortened counter names for the file once named `name`.
        QVERIFY(is_mirror_name_of(base_name(result, P), name));
        QVERIFY(is_mirror_name_of(base_name(second, P), name));
    }

    // Names in a mirror folder that cannot be the file once named "IMG.jpg" (or "IMG__003.jpg").
    void mirror_name_data() {
        QTest::addColumn<QString>("tree_name");
        QTest::addColumn<QString>("original");
        QTest::addColumn<bool>("same");
        QTest::newRow("the name itself") << u"IMG.jpg"_qs << u"IMG.jpg"_qs << true;
        QTest::newRow("first counter") << u"IMG__001.jpg"_qs << u"IMG.jpg"_qs << true;
        QTest::newRow("four-digit counter") << u"IMG__1000.jpg"_qs << u"IMG.jpg"_qs << true;
        // The original already ends in a counter; a further one is added behind it, just as
        // ensure_unique_path does.
        QTest::newRow("counter on a counter name") << u"IMG__003__001.jpg"_qs << u"IMG__003.jpg"_qs << true;
        QTest::newRow("another name") << u"katze.jpg"_qs << u"IMG.jpg"_qs << false;
        QTest::newRow("two digits") << u"IMG__01.jpg"_qs << u"IMG.jpg"_qs << false;
        // Counters start at 1, so __000 is never handed out and must belong to some other file.
        QTest::newRow("counter zero") << u"IMG__000.jpg"_qs << u"IMG.jpg"_qs << false;
        // Counter 10 is written 010. Four digits occur from 1000 on, so a leading zero among four
        // rules the name out.
        QTest::newRow("padded beyond three") << u"IMG__0010.jpg"_qs << u"IMG.jpg"_qs << false;
        QTest::newRow("counter after the extension") << u"IMG.jpg__001"_qs << u"IMG.jpg"_qs << false;
        QTest::newRow("another extension") << u"IMG__001.jpeg"_qs << u"IMG.jpg"_qs << false;
        // The relation runs one way: a counter may be added to the original name but not taken
        // from it.
        QTest::newRow("counter dropped") << u"IMG.jpg"_qs << u"IMG__003.jpg"_qs << false;
    }

    void mirror_name() {
        QFETCH(QString, tree_name);
        QFETCH(QString, original);
        QFETCH(bool, same);
        QCOMPARE(is_mirror_name_of(tree_name, original), same);
    }

    // On disk: the counter name of a taken 255-byte name can be created.
    void unique_path_of_a_long_name_on_disk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // 125 umlauts and .jpg take 250 + 4 = 254 bytes in UTF-8. Adding __001 without shortening
        // would need 259, which a limit of 255 bytes refuses.
        const QString taken = dir.filePath(QStringLiteral("\u00e4").repeated(125) + u".jpg"_qs);
        QFile first(taken);
        QVERIFY2(first.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(first.errorString()));
        const QString free = ensure_unique_path(taken);
        QVERIFY(free != taken);
        QVERIFY(free.endsWith(u"__001.jpg"_qs));
        QFile second(free);
        // NewOnly fails if the file exists, so this open proves both that the name was free and
        // that the file system accepts its length.
        QVERIFY2(second.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(second.errorString()));
    }

    void unique_path_counts_folders_on_disk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("IMG.jpg")));
        // The first argument is the link's target, which is never created. A plain
        // QFileInfo::exists on the link follows it and says false, so such a check would hand out
        // IMG__001.jpg.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")),
                            dir.filePath(QStringLiteral("IMG__001.jpg"))));
        // A folder and a dangling link both hold their names.
        QCOMPARE(ensure_unique_path(dir.filePath(QStringLiteral("IMG.jpg"))),
                 dir.filePath(QStringLiteral("IMG__002.jpg")));
        QCOMPARE(ensure_unique_path(dir.filePath(QStringLiteral("free.jpg"))),
                 dir.filePath(QStringLiteral("free.jpg")));
    }

    void partition_label_data() {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("drive C") << W << "C:\\x.jpg"
                                 << "C";
        QTest::newRow("lower-case drive keeps case") << W << "c:\\Fotos\\x.jpg"
                                                     << "c";
        QTest::newRow("drive with slashes") << W << "E:/scan.png"
                                            << "E";
        // Server and share are joined without a separator, which makes a single folder name but
        // loses the border between them.
        QTest::newRow("network share") << W << "\\\\server\\share\\x.jpg"
                                       << "servershare";
        // A path without a drive gets it from the working folder, which the test sets to D:\w for
        // this flavour.
        QTest::newRow("rooted without drive takes cwd drive") << W << "\\x.jpg"
                                                              << "D";
        QTest::newRow("relative takes cwd drive") << W << "x.jpg"
                                                  << "D";
        QTest::newRow("posix") << P << "/home/x.jpg"
                               << "ROOT";
        // Posix paths have no drives; C: is an ordinary folder name here and the label stays ROOT.
        QTest::newRow("posix colon in name") << P << "/C:/x.jpg"
                                             << "ROOT";
    }

    void partition_label() {
        QFETCH(PathFlavour, flavour);
        QFETCH(QString, path);
        QFETCH(QString, label);
        const QString cwd = flavour == W ? QStringLiteral("D:\\w") : QStringLiteral("/w");
        QCOMPARE(get_partition_label(path, flavour, cwd), label);
    }

    void quarantine_target_data() {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("target");
        QTest::newRow("drive C") << W << QStringList() << "C:\\Fotos\\Urlaub\\IMG_0001.jpg"
                                 << "D:\\Ablage"
                                 << "D:\\Ablage\\C\\Fotos\\Urlaub\\IMG_0001.jpg";
        QTest::newRow("drive C taken")
            << W << list({"D:\\Ablage\\C\\Fotos\\Urlaub\\IMG_0001.jpg"}) << "C:\\Fotos\\Urlaub\\IMG_0001.jpg"
            << "D:\\Ablage"
            << "D:\\Ablage\\C\\Fotos\\Urlaub\\IMG_0001__001.jpg";
        QTest::newRow("drive root file") << W << QStringList() << "E:\\scan.png"
                                         << "D:\\Ablage"
                                         << "D:\\Ablage\\E\\scan.png";
        // Server and share go into the label, so the mirrored folders start with what follows the
        // share.
        QTest::newRow("share") << W << QStringList() << "\\\\server\\share\\Bilder\\a.png"
                               << "D:\\Ablage"
                               << "D:\\Ablage\\servershare\\Bilder\\a.png";
        QTest::newRow("unnormalised inputs") << W << QStringList() << "C:/Fotos/./x/../a.jpg"
                                             << "D:/Ablage/"
                                             << "D:\\Ablage\\C\\Fotos\\a.jpg";
        QTest::newRow("posix") << P << QStringList() << "/home/anna/bild.jpg"
                               << "/srv/ablage"
                               << "/srv/ablage/ROOT/home/anna/bild.jpg";
        QTest::newRow("posix root file") << P << QStringList() << "/bild.jpg"
                                         << "/srv/ablage"
                                         << "/srv/ablage/ROOT/bild.jpg";
        // In the Posix flavour a backslash is a character of the name. Treated as a separator it
        // would produce an extra folder.
        QTest::newRow("posix backslash stays a name") << P << QStringList() << "/home/a\\b.jpg"
                                                      << "/q"
                                                      << "/q/ROOT/home/a\\b.jpg";
    }

    void quarantine_target() {
        QFETCH(PathFlavour, flavour);
        QFETCH(QStringList, taken);
        QFETCH(QString, source);
        QFETCH(QString, root);
        QFETCH(QString, target);
        const QString cwd = flavour == W ? QStringLiteral("C:\\w") : QStringLiteral("/w");
        // Quarantine and keep trees share one layout, so both builders must return the same
        // target. Each pass gets a fresh disk because the first one leaves folders and recorded
        // calls behind.
        for (const bool keep : {false, true}) {
            FakeFileSystem fs(flavour, taken, {});
            const QString built = keep ? build_keep_target_path(source, root, flavour, cwd, fs)
                                       : build_quarantine_target_path(source, root, flavour, cwd, fs);
            QCOMPARE(built, target);
            // The parent folder is created before the free name is chosen.
            QCOMPARE(fs.made, QStringList{parent_path(target, flavour)});
            QVERIFY(fs.is_directory(parent_path(target, flavour)));
        }
    }

    void target_folder_failure_is_reported() {
        FakeFileSystem fs(W, {}, {});
        fs.fail_make_path = true;
        try {
            build_quarantine_target_path(QStringLiteral("C:\\a\\b.jpg"), QStringLiteral("D:\\Q"), W,
                                         QStringLiteral("C:\\"), fs);
            QFAIL("no DisposalError");
        } catch (const DisposalError& e) {
            // The message has to name the folder that could not be created, here the parent of
            // D:\Q\C\a\b.jpg, as well as the reason given by the file system.
            QVERIFY2(e.message().contains(QStringLiteral("D:\\Q\\C\\a")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("Permission denied")), qPrintable(e.message()));
        }
    }

    void build_on_disk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("src/Fotos/IMG.jpg"));
        const QString root = dir.filePath(QStringLiteral("q"));
        // The source is absolute and starts with a slash, so it can be appended directly to the
        // partition folder.
        const QString expected = root + QStringLiteral("/ROOT") + source;
        // The source file itself is never written; the target is derived from its path alone,
        // while the parent folders are really created.
        QCOMPARE(build_quarantine_target_path(source, root), expected);
        QVERIFY(QFileInfo(expected).absoluteDir().exists());
        // Occupying the first target forces the next build for the same source to use a counter.
        test::write_file(expected, "x");
        QCOMPARE(build_keep_target_path(source, root),
                 root + QStringLiteral("/ROOT") + dir.filePath(QStringLiteral("src/Fotos/IMG__001.jpg")));

        // A file where a folder of the tree belongs stops the build.
        const QString blocked_root = dir.filePath(QStringLiteral("blocked"));
        test::write_file(blocked_root + QStringLiteral("/ROOT"), "not a folder");
        QVERIFY_THROWS_EXCEPTION(DisposalError, build_quarantine_target_path(source, blocked_root));
    }

    void restore_target_data() {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("root");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        QTest::newRow("drive C") << W << QStringList() << "D:\\Ablage\\C\\Fotos\\Urlaub\\IMG_0001.jpg"
                                 << "D:\\Ablage"
                                 << std::optional<QString>(u"C:\\Fotos\\Urlaub\\IMG_0001.jpg"_qs);
        QTest::newRow("drive root file") << W << QStringList() << "D:\\Ablage\\E\\scan.png"
                                         << "D:\\Ablage" << std::optional<QString>(u"E:\\scan.png"_qs);
        QTest::newRow("occupied gets counter")
            << W << list({"C:\\Fotos\\Urlaub\\IMG_0001.jpg"}) << "D:\\Ablage\\C\\Fotos\\Urlaub\\IMG_0001.jpg"
            << "D:\\Ablage" << std::optional<QString>(u"C:\\Fotos\\Urlaub\\IMG_0001__001.jpg"_qs);
        // The counter stays in place, since the file name alone does not tell whether __001 was
        // added on the way in or belonged to the source.
        QTest::newRow("counter name restored as is")
            << W << QStringList() << "D:\\Q\\C\\a__001.jpg"
            << "D:\\Q" << std::optional<QString>(u"C:\\a__001.jpg"_qs);
        // ROOT carries no drive, so the drive of the working folder F:\w is used.
        QTest::newRow("ROOT on drive desktop takes cwd drive")
            << W << QStringList() << "D:\\Q\\ROOT\\x\\a.jpg"
            << "D:\\Q" << std::optional<QString>(u"F:\\x\\a.jpg"_qs);
        // The first folder below the root has to be a partition label. A file lying directly in
        // the root has none, so no target can be derived.
        QTest::newRow("directly in root") << W << QStringList() << "D:\\Ablage\\a.jpg"
                                          << "D:\\Ablage" << none;
        QTest::newRow("other drive") << W << QStringList() << "E:\\Ablage\\C\\a.jpg"
                                     << "D:\\Ablage" << none;
        // Nothing in servershare shows where the server name ends, so the result is empty rather
        // than a guess.
        QTest::newRow("share label has no way back")
            << W << QStringList() << "D:\\Q\\servershare\\Bilder\\a.png"
            << "D:\\Q" << none;
        QTest::newRow("outside the root") << W << QStringList() << "D:\\Other\\C\\a.jpg"
                                          << "D:\\Q" << none;
        QTest::newRow("posix") << P << QStringList() << "/srv/ablage/ROOT/home/anna/bild.jpg"
                               << "/srv/ablage" << std::optional<QString>(u"/home/anna/bild.jpg"_qs);
        // The restored name goes through the same counter search: bild.jpg and bild__001.jpg are
        // taken, which leaves 002.
        QTest::newRow("posix occupied")
            << P << list({"/home/anna/bild.jpg", "/home/anna/bild__001.jpg"})
            << "/srv/ablage/ROOT/home/anna/bild.jpg"
            << "/srv/ablage" << std::optional<QString>(u"/home/anna/bild__002.jpg"_qs);
        QTest::newRow("posix file in partition root") << P << QStringList() << "/q/ROOT/a.jpg"
                                                      << "/q" << std::optional<QString>(u"/a.jpg"_qs);
        QTest::newRow("posix directly in root") << P << QStringList() << "/q/a.jpg"
                                                << "/q" << none;
        QTest::newRow("posix the root itself") << P << QStringList() << "/q"
                                               << "/q" << none;
        QTest::newRow("posix drive label has no drive here") << P << QStringList() << "/q/C/Fotos/a.jpg"
                                                             << "/q" << none;
    }

    void restore_target() {
        QFETCH(PathFlavour, flavour);
        QFETCH(QStringList, taken);
        QFETCH(QString, file);
        QFETCH(QString, root);
        QFETCH(std::optional<QString>, expected);
        const QString cwd = flavour == W ? QStringLiteral("F:\\w") : QStringLiteral("/w");
        const QSet<QString> entries(taken.begin(), taken.end());
        const std::optional<QString> result = restore_target_from_quarantine_file(
            file, root, flavour, cwd, [&](const QString& p) { return entries.contains(p); });
        // Compared first because QCOMPARE leaves the function on failure; after it, a filled
        // expected value means that the result may be dereferenced too.
        QCOMPARE(result.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*result, *expected);
    }

    void round_trip_data() {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("root");
        QTest::newRow("drive") << W << "C:\\Fotos\\Urlaub\\IMG_0001.jpg"
                               << "D:\\Ablage";
        QTest::newRow("drive root file") << W << "E:\\scan.png"
                                         << "D:\\Ablage";
        QTest::newRow("root on same drive") << W << "D:\\Fotos\\a.jpg"
                                            << "D:\\Ablage";
        QTest::newRow("posix") << P << "/home/anna/bild.jpg"
                               << "/srv/ablage";
        // The root lies below the source's own folder, so /home/anna occurs twice in the target.
        // Only the leading root may be stripped on the way back.
        QTest::newRow("posix root inside source tree") << P << "/home/anna/bild.jpg"
                                                       << "/home/anna/q";
    }

    void round_trip() {
        QFETCH(PathFlavour, flavour);
        QFETCH(QString, source);
        QFETCH(QString, root);
        const QString cwd = flavour == W ? QStringLiteral("C:\\w") : QStringLiteral("/w");
        FakeFileSystem fs(flavour, {}, {});
        const QString target = build_quarantine_target_path(source, root, flavour, cwd, fs);
        // Every name is reported free, so no counter can disguise a wrong way back.
        const auto back = restore_target_from_quarantine_file(target, root, flavour, cwd,
                                                              [](const QString&) { return false; });
        QVERIFY(back);
        QCOMPARE(*back, normalize_path(source, flavour, cwd));
    }

    void prune_data() {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QStringList>("removed");
        // Both emptied folders go, deepest first. The stop folder is empty afterwards as well but
        // is the limit and stays.
        QTest::newRow("stop folder stays even when empty")
            << P << QStringList() << list({"/q", "/q/ROOT", "/q/ROOT/a", "/q/ROOT/a/b"}) << "/q/ROOT/a/b"
            << "/q/ROOT" << list({"/q/ROOT/a/b", "/q/ROOT/a"});
        QTest::newRow("stops at first folder with an entry")
            << P << list({"/q/ROOT/a/keep.jpg"}) << list({"/q", "/q/ROOT", "/q/ROOT/a", "/q/ROOT/a/b"})
            << "/q/ROOT/a/b"
            << "/q/ROOT" << list({"/q/ROOT/a/b"});
        // Removing b leaves its sibling c in /q/a, so the walk ends there.
        QTest::newRow("a folder counts as an entry")
            << P << QStringList() << list({"/q", "/q/a", "/q/a/b", "/q/a/c"}) << "/q/a/b"
            << "/q" << list({"/q/a/b"});
        // Neither gone nor deeper exists. The walk passes them without a removal call, which the
        // fake would have recorded, and starts deleting at /q/ROOT/a.
        QTest::newRow("missing start is skipped upwards")
            << P << QStringList() << list({"/q", "/q/ROOT", "/q/ROOT/a"}) << "/q/ROOT/a/gone/deeper"
            << "/q/ROOT" << list({"/q/ROOT/a"});
        QTest::newRow("start outside stop")
            << P << QStringList() << list({"/q", "/other", "/other/a"}) << "/other/a"
            << "/q" << QStringList();
        QTest::newRow("start equals stop") << P << QStringList() << list({"/q"}) << "/q"
                                           << "/q" << QStringList();
        // /qq/a begins with the characters of /q but does not lie inside it; a bare prefix
        // comparison would delete it.
        QTest::newRow("prefix is not containment")
            << P << QStringList() << list({"/q", "/qq", "/qq/a"}) << "/qq/a"
            << "/q" << QStringList();
        QTest::newRow("unlistable folder ends the walk")
            << P << QStringList() << list({"/q", "/q/a", "/q/a/locked"}) << "/q/a/locked"
            << "/q" << QStringList();
        QTest::newRow("drive flavour")
            << W << QStringList() << list({"D:\\Q", "D:\\Q\\C", "D:\\Q\\C\\Fotos"}) << "D:/Q/C/Fotos"
            << "D:\\Q\\C" << list({"D:\\Q\\C\\Fotos"});
        // A drive root already ends in a separator, so a containment check that appends one more
        // would not recognise D:\a as lying inside.
        QTest::newRow("stop is a drive root")
            << W << QStringList() << list({"D:\\", "D:\\a", "D:\\a\\b"}) << "D:\\a\\b"
            << "D:\\" << list({"D:\\a\\b", "D:\\a"});
    }

    void prune() {
        QFETCH(PathFlavour, flavour);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QStringList, removed);
        FakeFileSystem fs(flavour, files, folders);
        // The table has no column for this state, so the row is found by its name and the two
        // strings must stay equal. Without the entry /q/a/locked would look empty and be removed.
        if (QByteArray(QTest::currentDataTag()) == "unlistable folder ends the walk")
            fs.unlistable.insert(QStringLiteral("/q/a/locked"));
        prune_empty_dirs_upwards(start, stop, flavour,
                                 flavour == W ? QStringLiteral("C:\\") : QStringLiteral("/"), fs);
        QCOMPARE(fs.removed, removed);
        // Whatever a row removes, its stop folder has to survive.
        QVERIFY(fs.is_directory(normalize_path(stop, flavour, QStringLiteral("C:\\"))));
    }

    void prune_on_disk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString stop = dir.filePath(QStringLiteral("q/ROOT"));
        QVERIFY(QDir().mkpath(stop + QStringLiteral("/a/b/c")));
        // The hidden file must count as content: c and b are removed, but the walk ends at a. Qt's
        // default directory filters leave hidden entries out of a listing.
        test::write_file(stop + QStringLiteral("/a/.hidden"), "x");
        prune_empty_dirs_upwards(stop + QStringLiteral("/a/b/c"), stop);
        QVERIFY(!QFileInfo::exists(stop + QStringLiteral("/a/b")));
        QVERIFY(QFileInfo::exists(stop + QStringLiteral("/a/.hidden")));
        QFile::remove(stop + QStringLiteral("/a/.hidden"));
        // With the hidden file gone, a is empty and goes, while the stop folder remains although
        // it is now empty itself.
        prune_empty_dirs_upwards(stop + QStringLiteral("/a"), stop);
        QVERIFY(!QFileInfo::exists(stop + QStringLiteral("/a")));
        QVERIFY(QFileInfo(stop).isDir());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestMirrorLayout)
#include "tst_mirror_layout.moc"
