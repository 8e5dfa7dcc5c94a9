/*
 * Checks which image files a scan of folders lists, in what order, and what it leaves out. Tests
 * build a small tree in a temporary folder, drain the iterator through one helper and compare
 * whole paths with the expected list. Because the walk keeps the file system's order, tests that
 * name their files sort the result first; one test compares the raw order with a second walk
 * written here. Other cases cover links, bind mounts, exclusions, the desktop trash, unreadable
 * folders and the stop flag.
 */
#include "catalogue/image_file_listing.h"
#include "catalogue/paths.h"
#include "support/bind_mount.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;

namespace {

// Creates the parent folders too, so a test can describe its whole tree by naming files alone. The
// content is a single "x" and not an image, so a listed file can have been chosen by its name
// only.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Drains the iterator into a list in the order it yields. The flag stays false, so the sequence
// ends when the folders are exhausted. It is declared before the iterator and therefore outlives
// it, which matters because the iterator reacts to later changes of the flag.
QStringList list_all(const QStringList& folders, const QStringList& excludes = {}) {
    std::atomic<bool> stop{false};
    ImageFileIterator it = iter_image_files(folders, excludes, stop);
    QStringList out;
    while (std::optional<QString> path = it.next())
        out.append(*path);
    return out;
}

// Plain joining with no clean-up, so "top/keep/" keeps its trailing slash and reaches the code
// under test in that spelling. An empty list stays empty. The common prefix also leaves a sorted
// relative list sorted.
QStringList below(const QString& root, const QStringList& relative) {
    QStringList out;
    for (const QString& rel : relative)
        out.append(root + u'/' + rel);
    return out;
}

// An independent walk over Qt's unsorted listing (which keeps the file system's order): own
// files first, then each real subfolder in turn.
void reference_walk(const QString& folder, QStringList& out) {
    // System is part of the filter because Qt counts broken links among system entries, and Hidden
    // brings in names with a leading dot. Unsorted matters most: any sorting here would make the
    // comparison of orders meaningless.
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList subfolders;
    for (const QFileInfo& info : entries) {
        // isDir() follows links, so a link to a folder enters this branch and is dropped there
        // instead of being tested as a file name. Following it could leave the tree or loop
        // forever.
        if (info.isDir()) {
            if (!info.isSymLink())
                subfolders.append(info.fileName());
        } else if (has_supported_extension(info.fileName())) {
            // The name rule is shared with the code under test, so this walk is independent as to
            // order and descent but not as to extensions. Those have their own test.
            out.append(folder + u'/' + info.fileName());
        }
    }
    // Subfolders are collected first and entered only after the loop, which puts a folder's own
    // files ahead of everything below it even when the file system returns them mixed.
    for (const QString& name : subfolders)
        reference_walk(folder + u'/' + name, out);
}

} // namespace

// Qt Test runs the private slots. Where a slot has a partner ending in _data, that partner fills a
// table first and the slot then runs once per row, so each row gets its own temporary folder,
// deleted when the function returns.
class TestImageFileListing : public QObject {
    Q_OBJECT

private slots:
    void extension_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("upper case JPG") << "IMG_1.JPG" << true;
        QTest::newRow("mixed case Jpeg") << "a.Jpeg" << true;
        QTest::newRow("heic") << "IMG_0001.heic" << true;
        QTest::newRow("HEIF") << "x.HEIF" << true;
        QTest::newRow("tiff") << "scan.tiff" << true;
        QTest::newRow("tif") << "scan.tif" << true;
        QTest::newRow("webp") << "w.webp" << true;
        QTest::newRow("bmp gif png") << "a.b.png" << true;
        // The last dot has another character before it, here a dot, so ".jpg" counts as an
        // extension. In the next row the same dot is the first character and the name has no
        // extension at all.
        QTest::newRow("two leading dots") << "..jpg" << true;
        QTest::newRow("whole name is dot jpg") << ".jpg" << false;
        QTest::newRow("trailing dot") << "photo.jpg." << false;
        QTest::newRow("backup suffix") << "photo.jpg.bak" << false;
        QTest::newRow("no dot") << "jpg" << false;
        QTest::newRow("other extension") << "notes.txt" << false;
        QTest::newRow("jfif is not offered") << "x.jfif" << false;
        // The extension must match as a whole: ".jpegxl" begins with ".jpeg" and is still refused.
        QTest::newRow("long extension") << "x.jpegxl" << false;
    }

    void extension_rule() {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QCOMPARE(has_supported_extension(name), listed);

        // The same row is checked again on disk, so the name rule and the listing cannot drift
        // apart unnoticed. For a refused name the listing must be empty.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        touch(dir.filePath(name));
        const QStringList expected = listed ? QStringList{dir.path() + u'/' + name} : QStringList{};
        QCOMPARE(list_all({dir.path()}), expected);
    }

    void extension_of_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("present");
        QTest::newRow("simple") << "a.JPG"
                                << ".JPG" << true;
        QTest::newRow("last dot wins") << "a.tar.gz"
                                       << ".gz" << true;
        // An absent extension is an empty optional, not an empty string. The empty text in these
        // rows is a filler that the test does not compare when "present" is false.
        QTest::newRow("leading dot only") << ".bashrc"
                                          << "" << false;
        QTest::newRow("trailing dot") << "a."
                                      << "" << false;
        QTest::newRow("none") << "README"
                              << "" << false;
    }

    void extension_of_name() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(bool, present);
        // The result is a view rather than a copy, so the name must stay alive while it is used.
        // The extension keeps its dot and its letter case: "a.JPG" gives ".JPG", and ignoring case
        // is left to the check for supported extensions.
        const std::optional<QStringView> got = file_name_extension(name);
        QCOMPARE(got.has_value(), present);
        if (present)
            QCOMPARE(got->toString(), extension);
    }

    // Own files before subfolders, each subtree finished before its next sibling, nothing
    // sorted: compared with an independent walk over the same unsorted listings.
    void walk_order_is_top_down_and_unsorted() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        for (const QString& rel :
             {u"z.jpg"_qs, u"a.png"_qs, u"m.txt"_qs, u"b/2.jpg"_qs, u"b/1.jpg"_qs, u"b/c/deep.gif"_qs,
              u"a/x.webp"_qs, u"a/y/z/w.tif"_qs, u"k/l.jpeg"_qs, u"k/M.JPG"_qs, u"k/readme"_qs})
            touch(root + u'/' + rel);

        const QStringList listed = list_all({root});
        QStringList expected;
        reference_walk(root, expected);
        // Eleven files are created, and m.txt and k/readme are not images, which leaves nine. The
        // fixed count guards against both walks being wrong in the same way, for instance both
        // returning nothing.
        QCOMPARE(listed.size(), 9);
        QCOMPARE(listed, expected);

        // A folder's own files all come before the first file below it.
        const qsizetype first_below =
            std::find_if(listed.begin(), listed.end(),
                         [&](const QString& p) { return p.mid(root.size() + 1).contains(u'/'); }) -
            listed.begin();
        for (qsizetype i = first_below; i < listed.size(); ++i)
            QVERIFY2(listed[i].mid(root.size() + 1).contains(u'/'), qPrintable(listed[i]));
        // Exactly z.jpg and a.png lie directly in the root, so the first path with a slash after
        // the root has index 2.
        QCOMPARE(first_below, 2);
    }

    void paths_are_normalised() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        touch(dir.filePath(QStringLiteral("sub/a.jpg")));
        // Doubled slashes, "." and ".." and the trailing slash must all be gone from the listed
        // paths: "//sub/./../sub/" comes back as "/sub".
        const QString messy = dir.path() + QStringLiteral("//sub/./../sub/");
        QCOMPARE(list_all({messy}), QStringList{dir.path() + QStringLiteral("/sub/a.jpg")});

        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QStringList relative = list_all({QStringLiteral("sub")});
        // The working folder belongs to the whole process, so it is put back before the
        // comparison. A failing QCOMPARE returns at once and would otherwise leave later tests in
        // a folder that has been deleted.
        QDir::setCurrent(previous);
        QCOMPARE(relative, QStringList{dir.path() + QStringLiteral("/sub/a.jpg")});
    }

    void symbolic_links() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path() + QStringLiteral("/scan");
        const QString outside = dir.path() + QStringLiteral("/outside");
        touch(outside + QStringLiteral("/target.jpg"));
        touch(outside + QStringLiteral("/inner/t2.jpg"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        const QByteArray r = QFile::encodeName(root);
        QCOMPARE(::symlink(QFile::encodeName(outside + QStringLiteral("/target.jpg")).constData(),
                           (r + "/file_link.jpg").constData()),
                 0);
        // The folder behind this link holds two images, target.jpg and inner/t2.jpg. Neither may
        // appear, since links to folders are not entered during the walk.
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(), (r + "/folder_link").constData()), 0);
        // This link and the next one, which points to itself, lead to no folder, so they count as
        // files and are listed by name. Listing a path therefore does not promise that it can be
        // opened.
        QCOMPARE(::symlink("/nonexistent/nowhere.jpg", (r + "/dangling.jpg").constData()), 0);
        QCOMPARE(::symlink("self.jpg", (r + "/self.jpg").constData()), 0);
        // A link back up the tree: walking it would never end.
        QCOMPARE(::symlink("..", (r + "/sub/up").constData()), 0);
        // Despite its name this link leads to a folder, the scan root, so it is neither listed nor
        // entered. What a link leads to is decided before its extension counts.
        QCOMPARE(::symlink(r.constData(), (r + "/sub/loop.jpg").constData()), 0);

        QStringList listed = list_all({root});
        listed.sort();
        QCOMPARE(listed,
                 (QStringList{root + QStringLiteral("/dangling.jpg"), root + QStringLiteral("/file_link.jpg"),
                              root + QStringLiteral("/self.jpg")}));
    }

    void exclusions_data() {
        QTest::addColumn<QStringList>("scan");     // relative to the temporary folder
        QTest::addColumn<QStringList>("exclude");  // relative to the temporary folder
        QTest::addColumn<QStringList>("expected"); // sorted, relative
        const QStringList all{u"top/a.jpg"_qs, u"top/keep/b.jpg"_qs, u"top/skip/c.jpg"_qs,
                              u"top/skip/d/e.jpg"_qs};
        // The expected lists must be written in sorted order, because the test sorts only what was
        // listed.
        QTest::newRow("none") << QStringList{u"top"_qs} << QStringList{} << all;
        QTest::newRow("subtree inside scan folder") << QStringList{u"top"_qs} << QStringList{u"top/skip"_qs}
                                                    << QStringList{u"top/a.jpg"_qs, u"top/keep/b.jpg"_qs};
        // An exclusion covers everything below it, including scan folders that were asked for by
        // name, so both yield nothing.
        QTest::newRow("exclusion contains scan folder")
            << QStringList{u"top/skip"_qs, u"top/keep"_qs} << QStringList{u"top"_qs} << QStringList{};
        QTest::newRow("scan folder is exclusion folder")
            << QStringList{u"top/skip"_qs, u"top/keep"_qs} << QStringList{u"top/skip"_qs}
            << QStringList{u"top/keep/b.jpg"_qs};
        QTest::newRow("other letter case excludes nothing")
            << QStringList{u"top"_qs} << QStringList{u"top/SKIP"_qs, u"TOP"_qs} << all;
        // Containment goes by whole path components. "top/ski" is a textual prefix of "top/skip"
        // but not a folder above it, so c.jpg and e.jpg stay listed.
        QTest::newRow("name prefix is not containment")
            << QStringList{u"top"_qs} << QStringList{u"top/ski"_qs} << all;
        QTest::newRow("deep exclusion")
            << QStringList{u"top"_qs} << QStringList{u"top/skip/d"_qs}
            << QStringList{u"top/a.jpg"_qs, u"top/keep/b.jpg"_qs, u"top/skip/c.jpg"_qs};
        // Scan folders are walked one by one without removing duplicates. c.jpg and d/e.jpg are
        // reached from top/skip and again from top, so each appears twice, and a caller that needs
        // unique paths has to see to that itself.
        QTest::newRow("nested scan folders repeat files")
            << QStringList{u"top/skip"_qs, u"top"_qs} << QStringList{}
            << QStringList{u"top/a.jpg"_qs,      u"top/keep/b.jpg"_qs,   u"top/skip/c.jpg"_qs,
                           u"top/skip/c.jpg"_qs, u"top/skip/d/e.jpg"_qs, u"top/skip/d/e.jpg"_qs};
        QTest::newRow("same folder twice") << QStringList{u"top/keep"_qs, u"top/keep/"_qs} << QStringList{}
                                           << QStringList{u"top/keep/b.jpg"_qs, u"top/keep/b.jpg"_qs};
        // A scan folder that does not exist, or that is a file, is skipped without ending the
        // sequence. top/a.jpg is not listed even though it is an image, since a scan entry has to
        // be a folder.
        QTest::newRow("missing and non-folder scan folders")
            << QStringList{u"gone"_qs, u"top/a.jpg"_qs, u"top/keep"_qs} << QStringList{}
            << QStringList{u"top/keep/b.jpg"_qs};
    }

    void exclusions() {
        QFETCH(QStringList, scan);
        QFETCH(QStringList, exclude);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& rel :
             {u"top/a.jpg"_qs, u"top/keep/b.jpg"_qs, u"top/skip/c.jpg"_qs, u"top/skip/d/e.jpg"_qs})
            touch(dir.filePath(rel));
        QStringList listed = list_all(below(dir.path(), scan), below(dir.path(), exclude));
        listed.sort();
        QCOMPARE(listed, below(dir.path(), expected));
    }

    // The same folders under two spellings: `alias` leads to `real` (a link, or a bind mount of
    // it), `inner` into the quarantine real/S/Q. real/S/Qx only shares the quarantine's name prefix.
    void exclusions_by_identity_data() {
        QTest::addColumn<bool>("bind");
        QTest::addColumn<QStringList>("scan");     // relative to the temporary folder
        QTest::addColumn<QStringList>("exclude");  // relative to the temporary folder
        QTest::addColumn<QStringList>("expected"); // sorted, relative
        for (const bool bind : {false, true}) {
            const QString way = bind ? u"bind mount: "_qs : u"link: "_qs;
            // Results keep the spelling of the scan folder, here "alias", although the exclusion
            // was recognised through "real". The sort goes by character code, so "Qx" stands
            // before "a.jpg".
            QTest::newRow(qPrintable(way + u"quarantine below the scan folder"_qs))
                << bind << QStringList{u"alias/S"_qs} << QStringList{u"real/S/Q"_qs}
                << QStringList{u"alias/S/Qx/x.jpg"_qs, u"alias/S/a.jpg"_qs};
            QTest::newRow(qPrintable(way + u"exclusion spelt through the other path"_qs))
                << bind << QStringList{u"real/S"_qs} << QStringList{u"alias/S/Q"_qs}
                << QStringList{u"real/S/Qx/x.jpg"_qs, u"real/S/a.jpg"_qs};
            // As text, "alias/S" is not below "real". Only comparing the folders themselves shows
            // that the exclusion holds it.
            QTest::newRow(qPrintable(way + u"exclusion holds the scan folder"_qs))
                << bind << QStringList{u"alias/S"_qs} << QStringList{u"real"_qs} << QStringList{};
            QTest::newRow(qPrintable(way + u"other folders still listed"_qs))
                << bind << QStringList{u"alias/S"_qs} << QStringList{u"real/S/Qx"_qs}
                << QStringList{u"alias/S/Q/ROOT/q.jpg"_qs, u"alias/S/Q/sub/s.jpg"_qs, u"alias/S/a.jpg"_qs};
        }
        // A link that leads below the exclusion is caught on the way up from where it leads.
        QTest::newRow("link: scan folder leads into the exclusion")
            << false << QStringList{u"inner"_qs} << QStringList{u"real/S/Q"_qs} << QStringList{};
    }

    void exclusions_by_identity() {
        QFETCH(bool, bind);
        QFETCH(QStringList, scan);
        QFETCH(QStringList, exclude);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& rel :
             {u"real/S/a.jpg"_qs, u"real/S/Q/ROOT/q.jpg"_qs, u"real/S/Q/sub/s.jpg"_qs, u"real/S/Qx/x.jpg"_qs})
            touch(dir.filePath(rel));
        // Declared after the temporary folder, so it is destroyed before it. The mount object is
        // then gone by the time the tree is deleted.
        std::unique_ptr<test::BindMount> mount;
        if (bind) {
            mount = std::make_unique<test::BindMount>(dir.filePath(u"real"_qs), dir.filePath(u"alias"_qs));
            if (!mount->mounted())
                QSKIP("bind mounts need root with CAP_SYS_ADMIN");
        } else {
            QVERIFY(QFile::link(dir.filePath(u"real"_qs), dir.filePath(u"alias"_qs)));
        }
        // Created for every row but used as a scan folder by one. It lies beside "real" and
        // "alias", outside the other rows' scan folders, and so does not affect them.
        QVERIFY(QFile::link(dir.filePath(u"real/S/Q/sub"_qs), dir.filePath(u"inner"_qs)));
        QStringList listed = list_all(below(dir.path(), scan), below(dir.path(), exclude));
        listed.sort();
        QCOMPARE(listed, below(dir.path(), expected));
    }

    // A folder below the quarantine mounted a second time elsewhere: the walk up from there leaves
    // through the mount point and never meets the quarantine, yet its files are quarantined ones.
    void exclusion_mounted_elsewhere_data() {
        QTest::addColumn<QStringList>("scan");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("scan folder is the mount") << QStringList{u"top/view"_qs} << QStringList{};
        // The mount is met during the walk and not given as a scan folder. It must be left out
        // while its neighbour t.jpg is still listed.
        QTest::newRow("mount below the scan folder") << QStringList{u"top"_qs} << QStringList{u"top/t.jpg"_qs};
        QTest::newRow("below the mount") << QStringList{u"top/view/ROOT"_qs} << QStringList{};
    }

    void exclusion_mounted_elsewhere() {
        QFETCH(QStringList, scan);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& rel : {u"real/S/Q/sub/ROOT/q.jpg"_qs, u"top/t.jpg"_qs})
            touch(dir.filePath(rel));
        // From top/view the parents are top and then the temporary folder, so real/S/Q is not
        // among them. An exclusion check that only climbs the parents would list ROOT/q.jpg.
        const test::BindMount mount(dir.filePath(u"real/S/Q/sub"_qs), dir.filePath(u"top/view"_qs));
        if (!mount.mounted())
            QSKIP("bind mounts need root with CAP_SYS_ADMIN");
        QStringList listed = list_all(below(dir.path(), scan), below(dir.path(), {u"real/S/Q"_qs}));
        listed.sort();
        QCOMPARE(listed, below(dir.path(), expected));
    }

    // What the desktop's trash holds was thrown away: a scan that listed it would offer a trashed
    // copy as the file to keep and tick the last copy outside. The home trash is known however
    // it is reached; a volume's trash by its name.
    void desktop_trash_is_passed_over_data() {
        QTest::addColumn<QString>("scan"); // relative to the temporary folder
        QTest::addColumn<QStringList>("expected");
        // Near misses that must stay listed: ".Trashes" is a different name, ".Trash-x" has no
        // number after the dash, and "home/Trash" is not the Trash folder inside the data folder.
        const QStringList photos{u"home/(2019) Urlaub/a.jpg"_qs, u"home/.Trashes/m.jpg"_qs,
                                 u"home/.Trash-x/t.jpg"_qs, u"home/Trash/files/u.jpg"_qs};
        QTest::newRow("scan of the home") << u"home"_qs << photos;
        QTest::newRow("scan of the home through a link") << u"alias"_qs << [&] {
            QStringList through_link = photos;
            through_link.replaceInStrings(u"home/"_qs, u"alias/"_qs);
            return through_link;
        }();
        // The scan starts above the home trash, whose folder is plainly called "Trash". It is
        // recognised by its place under XDG_DATA_HOME, since the name alone is not enough, as
        // home/Trash shows.
        QTest::newRow("scan of the data folder above the trash") << u"home/.local/share"_qs << QStringList{};
    }

    void desktop_trash_is_passed_over() {
        QFETCH(QString, scan);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray previous_data_home = qgetenv("XDG_DATA_HOME");
        // A failing check returns from the function early, and the guard still writes the saved
        // value back, so the temporary data folder does not carry over into later tests.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previous_data_home); });
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"home/.local/share"_qs)));
        for (const QString& rel :
             {u"home/(2019) Urlaub/a.jpg"_qs, u"home/.local/share/Trash/files/a.jpg"_qs,
              u"home/.Trash-1000/files/b.jpg"_qs, u"home/Fotos/.Trash/1000/files/c.jpg"_qs,
              u"home/.Trashes/m.jpg"_qs, u"home/.Trash-x/t.jpg"_qs, u"home/Trash/files/u.jpg"_qs})
            touch(dir.filePath(rel));
        QVERIFY(QFile::link(dir.filePath(u"home"_qs), dir.filePath(u"alias"_qs)));
        QStringList listed = list_all(below(dir.path(), {scan}));
        listed.sort();
        // Unlike in the other tables, the expected list is not in sorted order: ".Trashes" is
        // written before ".Trash-x", but "-" sorts before "e". Both sides are therefore sorted.
        expected.sort();
        QCOMPARE(listed, below(dir.path(), expected));
    }

    // As root, permissions deny nothing; a path longer than the system allows cannot be opened
    // by anyone, so that folder stands in for an unreadable one there.
    void unlistable_folders_are_passed_over() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        touch(dir.filePath(QStringLiteral("a/ok.jpg")));
        touch(dir.filePath(QStringLiteral("z/ok.jpg")));

        const QByteArray deep_root = QFile::encodeName(dir.filePath(QStringLiteral("a")));
        int fd = ::open(deep_root.constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        // A name of 250 bytes stays within the usual limit of 255 for one component, while 18
        // levels with their slashes make 18 × 251 = 4518 bytes, more than the 4096 Linux allows
        // for a path.
        const QByteArray long_name(250, 'd');
        for (int level = 0; level < 18; ++level) {
            QCOMPARE(::mkdirat(fd, long_name.constData(), 0755), 0);
            // Each level is created and opened relative to the descriptor of the one above, so no
            // call passes the long path. The parent's descriptor can be closed as soon as the
            // child is open.
            const int next = ::openat(fd, long_name.constData(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
        }
        // The file has a supported extension, so it would show up in the result if the walk
        // reached the bottom.
        const int file = ::openat(fd, "hidden.jpg", O_WRONLY | O_CREAT, 0644);
        QVERIFY(file >= 0);
        ::close(file);
        ::close(fd);

        QStringList listed = list_all({dir.path()});
        listed.sort();
        QCOMPARE(listed, (QStringList{dir.filePath(QStringLiteral("a/ok.jpg")),
                                      dir.filePath(QStringLiteral("z/ok.jpg"))}));
        // The chain is taken down with the same relative steps that built it, before the temporary
        // folder is deleted.
        remove_deep(deep_root, long_name, 18);
    }

    void folders_without_permission_are_passed_over() {
        if (::geteuid() == 0)
            QSKIP("Running as root: permissions deny nothing; the over-long path case covers unreadable "
                  "folders");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        touch(dir.filePath(QStringLiteral("a/ok.jpg")));
        touch(dir.filePath(QStringLiteral("z/ok.jpg")));
        const QString locked = dir.filePath(QStringLiteral("z/locked"));
        touch(locked + QStringLiteral("/in.jpg"));
        QFile::setPermissions(locked, QFileDevice::Permissions());
        QStringList listed = list_all({dir.path()});
        // Access is given back before the comparison, so that the temporary folder can be deleted
        // even when the check fails.
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        listed.sort();
        QCOMPARE(listed, (QStringList{dir.filePath(QStringLiteral("a/ok.jpg")),
                                      dir.filePath(QStringLiteral("z/ok.jpg"))}));
    }

    void stop_flag_ends_the_sequence() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& rel : {u"1.jpg"_qs, u"2.jpg"_qs, u"3.jpg"_qs, u"s/4.jpg"_qs})
            touch(dir.filePath(rel));

        std::atomic<bool> stop{true};
        // With the flag already set, not even the first file may come out.
        ImageFileIterator before = iter_image_files({dir.path()}, {}, stop);
        QVERIFY(!before.next());

        stop = false;
        // Listing the folder twice gives eight entries. After one has been taken seven remain, so
        // the end that follows must come from the flag and not from running out of files.
        ImageFileIterator during = iter_image_files({dir.path(), dir.path()}, {}, stop);
        QVERIFY(during.next());
        stop = true;
        QVERIFY(!during.next());
        // Clearing the flag must not revive the iterator: being stopped is final, and a new scan
        // needs a new iterator.
        stop = false;
        QVERIFY2(!during.next(), "an ended sequence stays ended");
    }

private:
    // Removes the over-long chain below `root` step by step, since whole paths do not reach it.
    static void remove_deep(const QByteArray& root, const QByteArray& name, int levels) {
        // Keeps a descriptor open for every level, with fds[0] as the root and fds[18] as the
        // deepest folder for 18 levels. Each folder's parent is then still at hand on the way back
        // up.
        std::vector<int> fds{::open(root.constData(), O_RDONLY | O_DIRECTORY)};
        for (int level = 0; level < levels; ++level)
            fds.push_back(::openat(fds.back(), name.constData(), O_RDONLY | O_DIRECTORY));
        ::unlinkat(fds.back(), "hidden.jpg", 0);
        // Only empty folders can be removed, so the order is deepest first. The first round closes
        // fds[18] and removes its name from fds[17]; the last removes the first level from the
        // root, which itself stays.
        for (int level = levels; level > 0; --level) {
            ::close(fds[std::size_t(level)]);
            ::unlinkat(fds[std::size_t(level - 1)], name.constData(), AT_REMOVEDIR);
        }
        ::close(fds[0]);
    }
};

// Runs the tests with a core application, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImageFileListing)
#include "tst_image_file_listing.moc"
