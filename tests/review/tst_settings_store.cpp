// The two target folders and the settings store's reading and writing rules.
#include "catalogue/paths.h"
#include "review/settings_store.h"
#include "review/target_folders.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace lichtsieb;

// Slots with a `_data` partner run once per row of its table, and the others run once. Each test
// that touches the disk makes its own temporary folder, so the order of the slots does not matter.
class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void target_folder_conflicts_data();
    void target_folder_conflicts();
    void target_folder_inside_a_scan_folder();
    void protected_folder_and_target_folders_data();
    void protected_folder_and_target_folders();
    void target_folders_spelt_through_links_data();
    void target_folders_spelt_through_links();
    void scans_skip_both_target_folders_data();
    void scans_skip_both_target_folders();

    void read_threshold_data();
    void read_threshold();
    void read_mode_data();
    void read_mode();
    void read_folders_and_lists();
    void read_absent_keys_keeps_current_values();
    void read_unreadable_store_keeps_current_values();
    void read_damaged_store_keeps_what_it_can();
    void write_puts_every_key();
};

void TestSettingsStore::target_folder_conflicts_data() {
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("refused");
    // The enum travels through the table as an int and is cast back in the test.
    const int quarantine = static_cast<int>(TargetFolder::quarantine);
    const int keep = static_cast<int>(TargetFolder::keep_target);
    // An empty path stands for a folder that is not set, and such a folder cannot conflict with
    // the chosen one.
    QTest::newRow("other not set") << quarantine << QStringLiteral("/d/q") << QString() << false;
    QTest::newRow("apart") << quarantine << QStringLiteral("/d/q") << QStringLiteral("/d/k") << false;
    QTest::newRow("same folder") << quarantine << QStringLiteral("/d/q") << QStringLiteral("/d/q") << true;
    QTest::newRow("quarantine inside keep")
        << quarantine << QStringLiteral("/d/k/q") << QStringLiteral("/d/k") << true;
    QTest::newRow("keep inside quarantine")
        << keep << QStringLiteral("/d/q/k") << QStringLiteral("/d/q") << true;
    // Nesting is refused in both directions: the chosen folder may neither lie in the other nor
    // hold it.
    QTest::newRow("keep holds quarantine") << keep << QStringLiteral("/d") << QStringLiteral("/d/q") << true;
    // /d/q2 begins with the text /d/q but is its sibling. Paths have to be compared by whole
    // folder names, not as plain text prefixes.
    QTest::newRow("name prefix is no nesting")
        << keep << QStringLiteral("/d/q2") << QStringLiteral("/d/q") << false;
}

void TestSettingsStore::target_folder_conflicts() {
    QFETCH(int, chosen);
    QFETCH(QString, path);
    QFETCH(QString, other);
    QFETCH(bool, refused);
    const std::optional<QString> conflict =
        target_folder_conflict(static_cast<TargetFolder>(chosen), path, other);
    QCOMPARE(conflict.has_value(), refused);
    // The refusal has to name the folder that stands in the way, not the one just chosen.
    if (refused)
        QVERIFY(conflict->endsWith(other));
}

// A protected folder may not be a target folder or lie inside one; a target folder may not be or
// hold a protected one. A protected folder that holds a target folder is fine: the target is left
// out of every scan anyway.
void TestSettingsStore::protected_folder_and_target_folders_data() {
    QTest::addColumn<QString>("protected_folder");
    QTest::addColumn<QString>("quarantine");
    QTest::addColumn<QString>("keep_target");
    // This column serves as both flag and value: empty means the choice is accepted, otherwise it
    // is the path the message must end with.
    QTest::addColumn<QString>("refusal"); // the folder the refusal names, empty when none
    QTest::newRow("no target set") << u"/d/archiv"_qs << QString() << QString() << QString();
    QTest::newRow("apart") << u"/d/archiv"_qs << u"/d/q"_qs << u"/d/k"_qs << QString();
    QTest::newRow("the quarantine itself") << u"/d/q"_qs << u"/d/q"_qs << u"/d/k"_qs << u"/d/q"_qs;
    QTest::newRow("inside the quarantine") << u"/d/q/alt"_qs << u"/d/q"_qs << QString() << u"/d/q"_qs;
    // The quarantine is set too but does not conflict, so the message must pick out the
    // keep-target folder.
    QTest::newRow("inside the keep-target folder") << u"/d/k/a"_qs << u"/d/q"_qs << u"/d/k"_qs << u"/d/k"_qs;
    // This direction is allowed, unlike between the two target folders, where holding the other
    // one is refused as well.
    QTest::newRow("holding the quarantine") << u"/d"_qs << u"/d/q"_qs << QString() << QString();
    QTest::newRow("name prefix is no nesting") << u"/d/q2"_qs << u"/d/q"_qs << QString() << QString();
}

// Each row is checked twice: first as if the protected folder were chosen last, then as if the
// target folder were. Both orders must agree on whether the pair is refused.
void TestSettingsStore::protected_folder_and_target_folders() {
    QFETCH(QString, protected_folder);
    QFETCH(QString, quarantine);
    QFETCH(QString, keep_target);
    QFETCH(QString, refusal);
    const std::optional<QString> conflict =
        protected_folder_conflict(protected_folder, quarantine, keep_target);
    QCOMPARE(conflict.has_value(), !refusal.isEmpty());
    if (conflict) {
        QVERIFY2(conflict->startsWith(u"Ein geschützter Ordner darf weder der "_qs), qPrintable(*conflict));
        QVERIFY(conflict->endsWith(u": "_qs + refusal));
    }
    // The same pair seen from the target folder chosen after the protected one.
    const bool in_quarantine = !quarantine.isEmpty() && refusal == quarantine;
    // The unrelated /x comes first in the list, so the message compared below must name the
    // protected folder that conflicts and not simply the first entry.
    const std::optional<QString> from_target = target_folder_protected_conflict(
        in_quarantine ? TargetFolder::quarantine : TargetFolder::keep_target,
        in_quarantine ? quarantine : keep_target, {u"/x"_qs, protected_folder});
    QCOMPARE(from_target.has_value(), !refusal.isEmpty());
    if (from_target)
        QCOMPARE(*from_target,
                 u"Der "_qs + (in_quarantine ? u"Quarantäneordner"_qs : u"Zielordner für Behaltene"_qs) +
                     u" darf kein geschützter Ordner sein und keinen enthalten.\n\nGeschützter Ordner: "_qs +
                     protected_folder);
}

void TestSettingsStore::target_folder_inside_a_scan_folder() {
    // The first scan folder does not contain /fotos/Behalten but the second does, so the search
    // has to go past the first entry and the warning has to name /fotos.
    const QStringList scans = {QStringLiteral("/fotos/alben"), QStringLiteral("/fotos")};
    const std::optional<QString> warning =
        target_folder_in_scan_warning(TargetFolder::keep_target, QStringLiteral("/fotos/Behalten"), scans);
    QVERIFY(warning);
    QVERIFY(warning->startsWith(QStringLiteral("Der Zielordner für Behaltene liegt im Scan-Ordner /fotos.")));
    QVERIFY(!target_folder_in_scan_warning(TargetFolder::quarantine, QStringLiteral("/backup/q"), scans));
    // A scan folder inside the target folder is no warning at choosing: the target lies outside it.
    QVERIFY(!target_folder_in_scan_warning(TargetFolder::quarantine, QStringLiteral("/"), scans));
}

// A tree on disk: the quarantine d/Q, the scan folder d/Fotos, and links that lead to them under
// other names (`Qalias` -> d/Q, `Dalias` -> d, `Falias` -> d/Fotos).
void TestSettingsStore::target_folders_spelt_through_links_data() {
    QTest::addColumn<QString>("keep");       // relative to the temporary folder
    QTest::addColumn<QString>("quarantine"); // relative to the temporary folder
    QTest::addColumn<bool>("refused");
    QTest::newRow("keep-target is a link to the quarantine") << u"Qalias"_qs << u"d/Q"_qs << true;
    QTest::newRow("keep-target below a link to the quarantine") << u"Qalias/kept"_qs << u"d/Q"_qs << true;
    // `Qalias/new` does not exist on disk, so it cannot be resolved as a whole. The link in its
    // existing part must still be followed to see that it lies in d/Q.
    QTest::newRow("keep-target not yet made below the link") << u"Qalias/new"_qs << u"d/Q"_qs << true;
    // `Dalias` leads to d, which holds d/Q, although the two spellings share no folder below the
    // temporary one.
    QTest::newRow("keep-target holds the quarantine through a link") << u"Dalias"_qs << u"d/Q"_qs << true;
    QTest::newRow("quarantine spelt through a link holds the keep-target")
        << u"d/Q/kept"_qs << u"Qalias"_qs << true;
    // A link alone is no reason to refuse: `Falias` leads to d/Fotos, which lies beside d/Q.
    QTest::newRow("apart, one of them a link") << u"Falias"_qs << u"d/Q"_qs << false;
}

void TestSettingsStore::target_folders_spelt_through_links() {
    QFETCH(QString, keep);
    QFETCH(QString, quarantine);
    QFETCH(bool, refused);
    // The tree and its links are removed when `dir` goes out of scope, also when a check returns
    // early.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The expected messages below are built from this root, so it is normalized first to match the
    // form in which the paths are reported.
    const QString root = normalize_path(dir.path());
    // `mkpath` makes d and d/Q on the way. `kept` exists from here on, while the `new` of another
    // row stays absent.
    QVERIFY(QDir().mkpath(root + u"/d/Q/kept"_qs));
    QVERIFY(QDir().mkpath(root + u"/d/Fotos"_qs));
    // `QFile::link` takes the existing target first and the name of the new link second.
    QVERIFY(QFile::link(root + u"/d/Q"_qs, root + u"/Qalias"_qs));
    QVERIFY(QFile::link(root + u"/d"_qs, root + u"/Dalias"_qs));
    QVERIFY(QFile::link(root + u"/d/Fotos"_qs, root + u"/Falias"_qs));
    const QString keep_path = root + u'/' + keep;
    const QString quarantine_path = root + u'/' + quarantine;

    // The same pair is tried with each folder as the one chosen last; the answer may not depend on
    // the order.
    QCOMPARE(target_folder_conflict(TargetFolder::keep_target, keep_path, quarantine_path).has_value(), refused);
    QCOMPARE(target_folder_conflict(TargetFolder::quarantine, quarantine_path, keep_path).has_value(), refused);
    // This check for a stored pair takes the quarantine first. Its message repeats both paths as
    // they were spelt, not the places the links lead to, so users can recognise their own entries.
    const std::optional<QString> stored = stored_keep_target_refusal(quarantine_path, keep_path);
    QCOMPARE(stored.has_value(), refused);
    if (refused)
        QCOMPARE(*stored, u"Gespeicherter Zielordner für Behaltene nicht übernommen: "_qs + keep_path +
                              u". Er darf weder der Quarantäneordner sein noch in ihm liegen oder ihn "
                              u"enthalten (Quarantäneordner: "_qs +
                              quarantine_path + u")."_qs);

    // The scan folder d/Fotos under its other name: a target folder inside it is inside the scan area.
    const QStringList scans{root + u"/Falias"_qs};
    // The target is written through d/Fotos and the scan folder through `Falias`, so the warning
    // appears only if both are resolved. d/Fotos/Q itself is not on disk.
    QVERIFY(target_folder_in_scan_warning(TargetFolder::quarantine, root + u"/d/Fotos/Q"_qs, scans));
    // In each row the quarantine path leads to d/Q, directly or through `Qalias`, and that is
    // outside the scanned d/Fotos.
    QVERIFY(!target_folder_in_scan_warning(TargetFolder::quarantine, quarantine_path, scans));
    // No folder is excluded by the user and no keep-target is set, so the log line must name the
    // quarantine alone, in the spelling passed in.
    const ScanExclusions skipped = scan_exclusions(scans, {}, root + u"/d/Fotos/Q"_qs, QString());
    QCOMPARE(skipped.log_line, u"Quarantäneordner und Zielordner für Behaltene werden beim Scan übersprungen: "_qs +
                                   root + u"/d/Fotos/Q"_qs);
}

void TestSettingsStore::scans_skip_both_target_folders_data() {
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QString>("quarantine");
    QTest::addColumn<QString>("keep");
    // The order counts, because the lists are compared entry by entry: the quarantine comes before
    // the keep-target folder.
    QTest::addColumn<QStringList>("expected_roots");
    QTest::addColumn<QString>("expected_log");
    const QStringList scans = {QStringLiteral("/fotos")};
    // Folders that are not set must add no empty entry to the roots, and the user's own exclusion
    // stays without a log line.
    QTest::newRow("none set") << QStringList{QStringLiteral("/fotos/tmp")} << QString() << QString()
                              << QStringList{QStringLiteral("/fotos/tmp")} << QString();
    QTest::newRow("both inside")
        << QStringList{} << QStringLiteral("/fotos/Quarantaene") << QStringLiteral("/fotos/Behalten")
        << QStringList{QStringLiteral("/fotos/Quarantaene"), QStringLiteral("/fotos/Behalten")}
        << QStringLiteral("Quarantäneordner und Zielordner für Behaltene werden beim Scan übersprungen: "
                          "/fotos/Quarantaene; /fotos/Behalten");
    // The folder is still added to the roots, but the log mentions a skipped folder only where it
    // overlaps the scan.
    QTest::newRow("outside the scan: skipped without a word")
        << QStringList{} << QStringLiteral("/backup/q") << QString()
        << QStringList{QStringLiteral("/backup/q")} << QString();
    // A target folder above the scan folder takes the whole scan with it, so this case is logged
    // even though the target does not lie inside /fotos.
    QTest::newRow("holding the scan folder")
        << QStringList{} << QStringLiteral("/") << QString() << QStringList{QStringLiteral("/")}
        << QStringLiteral("Quarantäneordner und Zielordner für Behaltene "
                          "werden beim Scan übersprungen: /");
    // The folder is listed once, not twice, and is not logged, since the user has already excluded
    // it.
    QTest::newRow("already excluded by the user")
        << QStringList{QStringLiteral("/fotos/q")} << QStringLiteral("/fotos/q") << QString()
        << QStringList{QStringLiteral("/fotos/q")} << QString();
}

void TestSettingsStore::scans_skip_both_target_folders() {
    QFETCH(QStringList, excluded);
    QFETCH(QString, quarantine);
    QFETCH(QString, keep);
    QFETCH(QStringList, expected_roots);
    QFETCH(QString, expected_log);
    const ScanExclusions result = scan_exclusions({QStringLiteral("/fotos")}, excluded, quarantine, keep);
    QCOMPARE(result.roots, expected_roots);
    QCOMPARE(result.log_line, expected_log);
}

namespace {

// A store of its own in a temporary folder, written as the text format the native store uses here.
struct TempStore {
    // Tests declare the store before their QSettings. Locals are destroyed in reverse order, so
    // the settings object can still write its pending changes before the folder is removed.
    QTemporaryDir dir;
    // Gives the name only and creates nothing, which lets a test put a folder or a hand-written
    // file in its place.
    QString path() const { return dir.filePath(QStringLiteral("store.conf")); }
    // Replaces the whole file and puts the given lines into the `ui` section, where the settings
    // are read. The data is flushed when `file` closes at the end, so call this before opening a
    // QSettings on the path. A failing QVERIFY returns from this helper only, not from the test
    // that called it.
    void write(const QByteArray& ui_lines) const {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[ui]\n" + ui_lines);
    }
};

// The threshold is set explicitly so that tests which expect the current value do not hang on the
// default of PreparationState.
PreparationState current_state() {
    PreparationState state;
    state.similarity_threshold = 6;
    return state;
}

} // namespace

void TestSettingsStore::read_threshold_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("expected");
    QTest::newRow("in range") << QByteArray("similarity_threshold=9") << 6 << 9;
    // The accepted range is 0 to 12; a number outside it moves to the nearer end instead of being
    // dropped.
    QTest::newRow("20 clamps to 12") << QByteArray("similarity_threshold=20") << 6 << 12;
    QTest::newRow("-3 clamps to 0") << QByteArray("similarity_threshold=-3") << 6 << 0;
    QTest::newRow("text keeps current") << QByteArray("similarity_threshold=abc") << 6 << 6;
    // The row before would also pass if 6 were a fixed fallback. With a current value of 4 it
    // shows that the value passed in is what survives.
    QTest::newRow("text keeps current, not the default") << QByteArray("similarity_threshold=abc") << 4 << 4;
    // 7.5 is neither rounded nor cut to 7; it counts as unreadable and the current 6 stays.
    QTest::newRow("fraction is no whole number") << QByteArray("similarity_threshold=7.5") << 6 << 6;
    // The number does not fit a 32-bit int, yet it is still a number: it must end at 12 and not be
    // treated like text or wrap round.
    QTest::newRow("huge clamps") << QByteArray("similarity_threshold=99999999999") << 6 << 12;
    // The file then holds just the section header and a blank line.
    QTest::newRow("absent keeps current") << QByteArray() << 3 << 3;
}

void TestSettingsStore::read_threshold() {
    QFETCH(QByteArray, line);
    QFETCH(int, current);
    QFETCH(int, expected);
    TempStore store;
    store.write(line + '\n');
    QSettings settings(store.path(), QSettings::IniFormat);
    PreparationState state = current_state();
    state.similarity_threshold = current;
    QCOMPARE(read_app_settings(settings, state).state.similarity_threshold, expected);
}

void TestSettingsStore::read_mode_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quarantine") << QByteArray("delete_action_mode=quarantine") << QStringLiteral("trash")
                                << QStringLiteral("quarantine");
    QTest::newRow("keep_move") << QByteArray("delete_action_mode=keep_move") << QStringLiteral("trash")
                               << QStringLiteral("trash");
    // The bytes are the UTF-8 form of ä. The word for display is not a valid key; the store uses
    // the fixed English one.
    QTest::newRow("German word") << QByteArray("delete_action_mode=Quarant\xc3\xa4ne")
                                 << QStringLiteral("trash") << QStringLiteral("trash");
    // Keys are compared with their case, so this spelling is not recognised.
    QTest::newRow("other case") << QByteArray("delete_action_mode=Quarantine") << QStringLiteral("trash")
                                << QStringLiteral("trash");
    // Starting from quarantine tells "keeps the current mode" apart from "falls back to trash",
    // which the rows above cannot do.
    QTest::newRow("absent keeps current quarantine")
        << QByteArray() << QStringLiteral("quarantine") << QStringLiteral("quarantine");
}

void TestSettingsStore::read_mode() {
    QFETCH(QByteArray, line);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    TempStore store;
    store.write(line + '\n');
    QSettings settings(store.path(), QSettings::IniFormat);
    PreparationState state = current_state();
    // The table holds modes as key texts, so the current mode is converted on the way in and the
    // result on the way out.
    state.delete_action_mode = target_mode_from_key(current);
    QCOMPARE(target_mode_key(read_app_settings(settings, state).state.delete_action_mode), expected);
}

void TestSettingsStore::read_folders_and_lists() {
    TempStore store;
    {
        // The inner scope ends this object, whose destructor writes the file. The object opened
        // afterwards then has the stored form to read.
        QSettings settings(store.path(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("ui"));
        // The path is cleaned on reading: `q/..` cancels out and the trailing slash goes, leaving
        // /daten/Quarantäne.
        settings.setValue(QStringLiteral("quarantine_root"), QStringLiteral("/daten/q/../Quarantäne/"));
        settings.setValue(QStringLiteral("keep_target_root"), QString());
        // Six entries come back as three. The empty one is dropped, /fotos/ and the second /fotos
        // fall together with the first, and /urlaub/x/.. becomes /urlaub. /Fotos stays, because
        // case makes a different folder. The order of first appearance is kept.
        settings.setValue(QStringLiteral("scan_folders"),
                          QStringList{QStringLiteral("/fotos"), QString(), QStringLiteral("/fotos/"),
                                      QStringLiteral("/urlaub/x/.."), QStringLiteral("/fotos"),
                                      QStringLiteral("/Fotos")});
        // A list of one entry is written as a plain text.
        settings.setValue(QStringLiteral("exclude_folders"), QStringList{QStringLiteral("/fotos/tmp/")});
        // The protected folders are stored under this key, and the same cleaning applies: four
        // entries give /archiv and /kamera.
        settings.setValue(QStringLiteral("preferred_keep_roots"),
                          QStringList{QStringLiteral("/archiv/"), QString(), QStringLiteral("/kamera/x/.."),
                                      QStringLiteral("/archiv")});
        settings.setValue(QStringLiteral("auto_analyze_similar"), true);
        settings.setValue(QStringLiteral("include_rotations"), true);
        // Two control bytes and three letters: the value is binary and must pass through the text
        // format unchanged.
        settings.setValue(QStringLiteral("geometry"), QByteArray("\x01\x02geo", 5));
    }
    QSettings settings(store.path(), QSettings::IniFormat);
    const LoadedSettings loaded = read_app_settings(settings, current_state());
    QVERIFY(!loaded.unreadable);
    QCOMPARE(loaded.state.quarantine_root, QStringLiteral("/daten/Quarantäne"));
    QCOMPARE(loaded.state.keep_target_root, QString());
    QCOMPARE(loaded.state.scan_folders,
             (QStringList{QStringLiteral("/fotos"), QStringLiteral("/urlaub"), QStringLiteral("/Fotos")}));
    QCOMPARE(loaded.state.exclude_folders, QStringList{QStringLiteral("/fotos/tmp")});
    QCOMPARE(loaded.state.protected_folders, (QStringList{QStringLiteral("/archiv"), QStringLiteral("/kamera")}));
    QCOMPARE(loaded.state.auto_analyze_similar, true);
    QCOMPARE(loaded.state.include_rotations, true);
    QCOMPARE(loaded.geometry, QByteArray("\x01\x02geo", 5));
}

void TestSettingsStore::read_absent_keys_keeps_current_values() {
    TempStore store;
    // The file exists and can be parsed, so this is the case of missing keys and not that of an
    // unreadable store.
    store.write("unrelated=1\n");
    QSettings settings(store.path(), QSettings::IniFormat);
    PreparationState current = current_state();
    current.auto_analyze_similar = true;
    current.include_rotations = true;
    // Differs from the 6 of `current_state`, so the check below proves that this very value was
    // kept.
    current.similarity_threshold = 2;
    current.quarantine_root = QStringLiteral("/q"); // absent folder keys read as "not set"
    current.scan_folders = {QStringLiteral("/fotos")};
    // Missing keys are treated in two ways: switches, threshold and mode keep their current value,
    // while folders and folder lists are emptied.
    const LoadedSettings loaded = read_app_settings(settings, current);
    QCOMPARE(loaded.state.auto_analyze_similar, true);
    QCOMPARE(loaded.state.include_rotations, true);
    QCOMPARE(loaded.state.similarity_threshold, 2);
    QCOMPARE(loaded.state.delete_action_mode, TargetMode::trash);
    QCOMPARE(loaded.state.quarantine_root, QString());
    QCOMPARE(loaded.state.scan_folders, QStringList());
    QVERIFY(loaded.geometry.isEmpty());
}

void TestSettingsStore::read_unreadable_store_keeps_current_values() {
    // A folder where the store's file should be cannot be read, whatever the user's rights.
    TempStore store;
    // Makes a folder under the very name of the store file, so opening it as a file fails.
    QVERIFY(QDir().mkpath(store.path()));
    QSettings settings(store.path(), QSettings::IniFormat);
    PreparationState current = current_state();
    current.similarity_threshold = 4;
    current.scan_folders = {QStringLiteral("/fotos")};
    const LoadedSettings loaded = read_app_settings(settings, current);
    QVERIFY(loaded.unreadable);
    QCOMPARE(loaded.state.similarity_threshold, 4);
    // Here the scan folders survive, unlike with a readable store that lacks the key: if nothing
    // could be read, nothing may be cleared.
    QCOMPARE(loaded.state.scan_folders, current.scan_folders);
}

void TestSettingsStore::read_damaged_store_keeps_what_it_can() {
    TempStore store;
    QFile file(store.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The section header lacks its closing bracket, which is a format error, but the lines after
    // it can still be assigned to `ui`.
    file.write("[ui\nscan_folders=/fotos, /urlaub\nsimilarity_threshold=9\n");
    // Closing flushes the text to disk; without it QSettings could find an empty file.
    file.close();
    QSettings settings(store.path(), QSettings::IniFormat);
    const LoadedSettings loaded = read_app_settings(settings, current_state());
    // `damaged` and `unreadable` are separate states: a damaged store was opened and its readable
    // values are used, an unreadable one gave none.
    QVERIFY(loaded.damaged);
    QVERIFY(!loaded.unreadable);
    QCOMPARE(loaded.state.scan_folders, (QStringList{QStringLiteral("/fotos"), QStringLiteral("/urlaub")}));
    QCOMPARE(loaded.state.similarity_threshold, 9);

    // The damaged file is copied aside, each time under a name of its own.
    const QString first = keep_damaged_store_copy(store.path());
    const QString second = keep_damaged_store_copy(store.path());
    QCOMPARE(first, store.path() + QStringLiteral(".beschaedigt"));
    QCOMPARE(second, store.path() + QStringLiteral(".beschaedigt-2"));
    QFile copy(first);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The copy must hold the broken header as it was, not a version rewritten by QSettings.
    QVERIFY(copy.readAll().startsWith("[ui\nscan_folders"));
}

void TestSettingsStore::write_puts_every_key() {
    TempStore store;
    // Starts from a store with older values for two keys, so the test also shows that writing
    // replaces them instead of leaving what is there.
    store.write("preferred_keep_roots=/alt, /alt2\nsettings_version=0\n");
    // `keep_target_root` and `exclude_folders` stay empty on purpose: they have to be written as
    // empty values too.
    PreparationState state;
    state.similarity_threshold = 11;
    state.delete_action_mode = TargetMode::quarantine;
    state.auto_analyze_similar = true;
    state.include_rotations = true;
    state.quarantine_root = QStringLiteral("/q");
    state.scan_folders = {QStringLiteral("/a"), QStringLiteral("/b")};
    state.protected_folders = {QStringLiteral("/p"), QStringLiteral("/p2")};
    {
        // The scope closes the writing object, so the checks below use a separate one.
        QSettings settings(store.path(), QSettings::IniFormat);
        QVERIFY(write_app_settings(settings, state, QByteArray("geo")));
    }
    QSettings settings(store.path(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("ui"));
    // The count is nine fields of the state plus the window geometry and the settings version. The
    // two empty ones count as well, so a new key means raising this number.
    QCOMPARE(settings.childKeys().size(), 11);
    QCOMPARE(settings.value(QStringLiteral("settings_version")).toInt(), SETTINGS_VERSION);
    QCOMPARE(settings.value(QStringLiteral("preferred_keep_roots")).toStringList(), state.protected_folders);
    QCOMPARE(settings.value(QStringLiteral("keep_target_root")).toString(), QString());
    QCOMPARE(settings.value(QStringLiteral("exclude_folders")).toStringList(), QStringList());
    // Groups nest in QSettings. If `ui` stayed open, `read_app_settings` would look for its keys
    // one level too deep.
    settings.endGroup();
    // What was written reads back as the same state.
    const LoadedSettings loaded = read_app_settings(settings, PreparationState());
    // The reading started from a default PreparationState, so the values set above can only have
    // come from the store.
    QCOMPARE(loaded.state.similarity_threshold, 11);
    QCOMPARE(loaded.state.delete_action_mode, TargetMode::quarantine);
    QCOMPARE(loaded.state.auto_analyze_similar, true);
    QCOMPARE(loaded.state.include_rotations, true);
    QCOMPARE(loaded.state.quarantine_root, QStringLiteral("/q"));
    QCOMPARE(loaded.state.scan_folders, state.scan_folders);
    QCOMPARE(loaded.state.protected_folders, state.protected_folders);
    QCOMPARE(loaded.geometry, QByteArray("geo"));

    // A store below a plain file cannot be written, whatever the user's rights, and says so.
    QSettings blocked(store.path() + QStringLiteral("/below/store.conf"), QSettings::IniFormat);
    QVERIFY(!write_app_settings(blocked, state, QByteArray()));
}

// The settings code is tested without a window, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
