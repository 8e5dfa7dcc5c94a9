/*
 * Checks the path functions as operations on strings, so that the rules for POSIX paths and for
 * drive letters can both be tested on one host. A slot ending in `_data` fills a table, and Qt
 * Test then runs the slot of the same name once per row, which fetches the columns by name. The
 * flavour is passed in explicitly, except where the host form of `normalize_path` is under test;
 * that one takes flavour and working directory from the running system.
 */
#include "catalogue/paths.h"

#include <QDir>
#include <QTest>

using namespace lichtsieb;

// Lets the enum travel through QVariant, which `addColumn<PathFlavour>` and `QFETCH` need. The
// macro specialises a Qt template, so it stands outside any namespace and takes the qualified
// name.
Q_DECLARE_METATYPE(lichtsieb::PathFlavour)

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void normalize_data()
    {
        // The names must match the variables in the `QFETCH` lines of `normalize()`, and each row
        // streams its values in this column order.
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const auto P = PathFlavour::Posix;
        const auto W = PathFlavour::DriveLetter;
        QTest::newRow("posix absolute") << P << "/w" << "/home/anna/bild.jpg" << "/home/anna/bild.jpg";
        QTest::newRow("posix relative") << P << "/home/anna" << "fotos/a.jpg" << "/home/anna/fotos/a.jpg";
        // "." is dropped, ".." cancels "b", and the empty part in "c//d" and the trailing
        // separator vanish, which leaves /a/c/d.
        QTest::newRow("posix dots") << P << "/w" << "/a/./b/../c//d/" << "/a/c/d";
        // At the root there is nothing left for ".." to remove, so both are dropped instead of
        // failing or staying in the result.
        QTest::newRow("posix dotdot past root") << P << "/w" << "/../../x" << "/x";
        QTest::newRow("posix root") << P << "/w" << "/" << "/";
        QTest::newRow("posix root trailing") << P << "/w" << "///" << "/";
        QTest::newRow("posix keeps case") << P << "/w" << "/Fotos/IMG.JPG" << "/Fotos/IMG.JPG";
        QTest::newRow("posix backslash is a name") << P << "/w" << "/a\\b" << "/a\\b";
        QTest::newRow("posix empty is cwd") << P << "/home/x" << "" << "/home/x";
        QTest::newRow("drive absolute") << W << "C:\\w" << "C:\\Fotos\\a.jpg" << "C:\\Fotos\\a.jpg";
        QTest::newRow("drive slashes") << W << "C:\\w" << "C:/Fotos//Urlaub/./a.jpg" << "C:\\Fotos\\Urlaub\\a.jpg";
        QTest::newRow("drive root") << W << "C:\\w" << "E:\\" << "E:\\";
        // A bare letter stands for the root of that drive, not for a current folder on it, and
        // gains the separator.
        QTest::newRow("drive root no sep") << W << "C:\\w" << "E:" << "E:\\";
        QTest::newRow("drive relative") << W << "C:\\Users\\anna" << "Bilder\\a.jpg" << "C:\\Users\\anna\\Bilder\\a.jpg";
        // A path that starts with a separator but has no letter borrows only the drive of the
        // working directory: D: from D:\w, while "w" is ignored.
        QTest::newRow("drive rooted no letter") << W << "D:\\w" << "\\Fotos\\a.jpg" << "D:\\Fotos\\a.jpg";
        QTest::newRow("drive dotdot") << W << "C:\\w" << "C:\\a\\..\\..\\b" << "C:\\b";
        QTest::newRow("drive trailing") << W << "C:\\w" << "C:\\Fotos\\" << "C:\\Fotos";
        QTest::newRow("unc") << W << "C:\\w" << "\\\\server\\share\\x.jpg" << "\\\\server\\share\\x.jpg";
        QTest::newRow("unc slashes") << W << "C:\\w" << "//server/share/Bilder/../a.png" << "\\\\server\\share\\a.png";
        QTest::newRow("unc root") << W << "C:\\w" << "\\\\server\\share" << "\\\\server\\share\\";
        QTest::newRow("drive keeps case") << W << "C:\\w" << "c:\\FOTOS" << "c:\\FOTOS";
    }

    void normalize()
    {
        QFETCH(PathFlavour, flavour);
        QFETCH(QString, cwd);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString once = normalize_path(input, flavour, cwd);
        QCOMPARE(once, expected);
        QCOMPARE(normalize_path(once, flavour, cwd), once);
    }

    // The host form answers already-normalised absolute paths without the working directory;
    // every other input must still come out as the pure form gives it.
    void host_normalize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("normalised") << "/home/anna/bild.jpg";
        QTest::newRow("root") << "/";
        QTest::newRow("double separator") << "/home//anna";
        QTest::newRow("dot") << "/home/./anna";
        QTest::newRow("dotdot") << "/home/x/../anna";
        QTest::newRow("trailing dot") << "/home/.";
        QTest::newRow("trailing dotdot") << "/home/anna/..";
        QTest::newRow("trailing separator") << "/home/anna/";
        // These parts contain dots but are ordinary names. A shortcut that merely searches for
        // "/." would take them for dot segments.
        QTest::newRow("dots in names") << "/home/.anna/..x/a..b/...";
        QTest::newRow("relative") << "fotos/../a.jpg";
        QTest::newRow("empty") << "";
    }

    void host_normalize()
    {
        // The expected value below is computed with the POSIX rules, so on another host the
        // comparison would not hold.
        if (host_path_flavour() != PathFlavour::Posix)
            QSKIP("POSIX host only");
        QFETCH(QString, input);
        QCOMPARE(normalize_path(input), normalize_path(input, PathFlavour::Posix, QDir::currentPath()));
    }

    void split_drive_data()
    {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("tail");
        QTest::newRow("posix") << PathFlavour::Posix << "/home/a.jpg" << "" << "/home/a.jpg";
        QTest::newRow("letter") << PathFlavour::DriveLetter << "C:\\Fotos\\a.jpg" << "C:" << "\\Fotos\\a.jpg";
        QTest::newRow("drive root") << PathFlavour::DriveLetter << "E:\\scan.png" << "E:" << "\\scan.png";
        // Server and share count as the drive. As in the other rows, drive and tail put together
        // give the input again.
        QTest::newRow("unc") << PathFlavour::DriveLetter << "\\\\server\\share\\x.jpg" << "\\\\server\\share"
                             << "\\x.jpg";
        QTest::newRow("no drive") << PathFlavour::DriveLetter << "\\x.jpg" << "" << "\\x.jpg";
        // A server without a share is no drive, so the whole input stays in the tail.
        QTest::newRow("unc without share") << PathFlavour::DriveLetter << "\\\\server" << "" << "\\\\server";
    }

    void split_drive()
    {
        QFETCH(PathFlavour, flavour);
        QFETCH(QString, input);
        QFETCH(QString, drive);
        QFETCH(QString, tail);
        // Qualified because the slot's own name hides the free function inside the class.
        const DriveSplit split = lichtsieb::split_drive(input, flavour);
        QCOMPARE(split.drive, drive);
        QCOMPARE(split.tail, tail);
    }

    void subpath_data()
    {
        QTest::addColumn<PathFlavour>("flavour");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<bool>("inside");
        const auto P = PathFlavour::Posix;
        const auto W = PathFlavour::DriveLetter;
        QTest::newRow("self") << P << "/a/b" << "/a/b" << true;
        QTest::newRow("child") << P << "/a/b/c.jpg" << "/a/b" << true;
        // "/a/bc" begins with the text "/a/b", so the comparison has to end at a separator.
        QTest::newRow("prefix is not a parent") << P << "/a/bc" << "/a/b" << false;
        QTest::newRow("case differs") << P << "/a/B/c" << "/a/b" << false;
        // The root already ends in a separator. Appending another before comparing would look for
        // "//" and find no child.
        QTest::newRow("root holds all") << P << "/x/y" << "/" << true;
        QTest::newRow("parent deeper") << P << "/a" << "/a/b" << false;
        // Both sides are normalised first: the path becomes /a/b/c and the parent /a/b.
        QTest::newRow("unnormalised") << P << "/a/./b/../b/c" << "/a/b/" << true;
        QTest::newRow("drive child") << W << "C:\\Fotos\\a.jpg" << "C:\\Fotos" << true;
        QTest::newRow("drive root") << W << "C:\\Fotos\\a.jpg" << "C:\\" << true;
        QTest::newRow("other drive") << W << "D:\\Fotos\\a.jpg" << "C:\\" << false;
        QTest::newRow("drive case") << W << "c:\\Fotos" << "C:\\Fotos" << false;
        QTest::newRow("unc") << W << "\\\\s\\share\\a\\b" << "\\\\s\\share\\a" << true;
    }

    void subpath()
    {
        QFETCH(PathFlavour, flavour);
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QFETCH(bool, inside);
        const QString cwd = flavour == PathFlavour::Posix ? QStringLiteral("/w") : QStringLiteral("C:\\w");
        QCOMPARE(is_subpath(path, parent, flavour, cwd), inside);
    }

    void excluded()
    {
        const auto P = PathFlavour::Posix;
        const QString cwd = QStringLiteral("/w");
        QVERIFY(!is_path_excluded(QStringLiteral("/a/b"), {}, P, cwd));
        QVERIFY(is_path_excluded(QStringLiteral("/a/b/c"), {QStringLiteral("/x"), QStringLiteral("/a/b")}, P, cwd));
        QVERIFY(!is_path_excluded(QStringLiteral("/a/b/c"), {QStringLiteral("/A/b")}, P, cwd));
        // The relative "b" is resolved to /w/b before it is compared with the list.
        QVERIFY(is_path_excluded(QStringLiteral("b"), {QStringLiteral("/w")}, P, cwd));
    }

    void helpers()
    {
        const auto W = PathFlavour::DriveLetter;
        QCOMPARE(parent_path(QStringLiteral("C:\\a\\b.jpg"), W), QStringLiteral("C:\\a"));
        // A root is its own parent, so a loop that climbs upwards must stop when the path no
        // longer changes.
        QCOMPARE(parent_path(QStringLiteral("C:\\"), W), QStringLiteral("C:\\"));
        QCOMPARE(parent_path(QStringLiteral("/"), PathFlavour::Posix), QStringLiteral("/"));
        QCOMPARE(base_name(QStringLiteral("/a/b.jpg"), PathFlavour::Posix), QStringLiteral("b.jpg"));
        QCOMPARE(join_path(QStringLiteral("D:\\Ablage"), QStringLiteral("C"), W), QStringLiteral("D:\\Ablage\\C"));
        QCOMPARE(join_path(QStringLiteral("/"), QStringLiteral("a"), PathFlavour::Posix), QStringLiteral("/a"));
        QCOMPARE(relative_path(QStringLiteral("D:\\Ablage\\C\\Fotos\\a.jpg"), QStringLiteral("D:\\Ablage"), W),
                 std::optional<QString>(QStringLiteral("C\\Fotos\\a.jpg")));
        // No relative path leads from one drive to another, so the result is empty rather than an
        // absolute path.
        QCOMPARE(relative_path(QStringLiteral("C:\\x"), QStringLiteral("D:\\Ablage"), W), std::nullopt);
        // From /a/c/d two steps up reach the common folder /a, and "b" follows.
        QCOMPARE(relative_path(QStringLiteral("/a/b"), QStringLiteral("/a/c/d"), PathFlavour::Posix),
                 std::optional<QString>(QStringLiteral("../../b")));
    }

    void host_form_uses_cwd()
    {
        QCOMPARE(normalize_path(QStringLiteral("x/../y")),
                 normalize_path(QDir::currentPath() + QStringLiteral("/y")));
    }
};

// Supplies `main` with a QCoreApplication, so no display is needed. The moc output is included
// below because the `Q_OBJECT` class is defined in this source file.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
