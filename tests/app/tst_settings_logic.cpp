// The settings tab's and help tab's pure parts: path shortening, the summary, the help page, the
// style sheet, the two target folders and the store's reading and writing rules.
#include "app/app_globals.h"
#include "app/help_page.h"
#include "app/settings_store.h"
#include "app/settings_summary.h"
#include "app/target_folders.h"
#include "app/theme.h"
#include "catalogue/paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

using namespace lichtsieb;

namespace {

QString plain_text(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString repeated_path(int length) {
    QString path = QStringLiteral("/");
    for (int i = 0; path.size() < length; ++i)
        path += QChar(u'a' + i % 26);
    return path;
}

} // namespace

class TestSettingsLogic : public QObject {
    Q_OBJECT

private slots:
    void ellipsize_data();
    void ellipsize();

    void summary_rows_data();
    void summary_rows();
    void summary_folder_lists();
    void summary_shortens_and_escapes_paths();

    void help_page_names_focus_and_mode_data();
    void help_page_names_focus_and_mode();
    void help_page_terms_in_order();

    void style_sheet_rules_in_order();
    void style_sheet_parses_for_every_rule();

    void target_folder_conflicts_data();
    void target_folder_conflicts();
    void target_folder_inside_a_scan_folder();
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

void TestSettingsLogic::ellipsize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max_length");
    QTest::addColumn<QString>("expected");
    const QString hundred_twenty = repeated_path(120);
    QTest::newRow("empty") << QString() << 96 << QString();
    QTest::newRow("exactly max") << repeated_path(78) << 78 << repeated_path(78);
    QTest::newRow("one over, label") << repeated_path(79) << 78
                                     << repeated_path(79).left(37) + QStringLiteral("...") +
                                            repeated_path(79).right(37);
    QTest::newRow("120 in summary") << hundred_twenty << 96
                                    << hundred_twenty.left(46) + QStringLiteral("...") +
                                           hundred_twenty.right(46);
    QTest::newRow("120 in label") << hundred_twenty << 78
                                  << hundred_twenty.left(37) + QStringLiteral("...") +
                                         hundred_twenty.right(37);
    // A small maximum still keeps ten characters at each end.
    QTest::newRow("keep at least ten")
        << QStringLiteral("abcdefghijklmnopqrstuvwxyz") << 12 << QStringLiteral("abcdefghij...qrstuvwxyz");
    // Ten kept at each end would cover the whole text: it is left as it is rather than repeated.
    QTest::newRow("ends would overlap")
        << QStringLiteral("abcdefghijklmnop") << 12 << QStringLiteral("abcdefghijklmnop");
    // Characters, not UTF-16 units: an emoji counts once and is never cut in half.
    const QString emoji = QStringLiteral("\U0001F600");
    const QString wide = emoji.repeated(30);
    QTest::newRow("surrogate pairs") << wide << 25
                                     << emoji.repeated(11) + QStringLiteral("...") + emoji.repeated(11);
    QTest::newRow("thirty emoji fit 30") << wide << 30 << wide;
}

void TestSettingsLogic::ellipsize() {
    QFETCH(QString, text);
    QFETCH(int, max_length);
    QFETCH(QString, expected);
    QCOMPARE(middle_ellipsize(text, max_length), expected);
}

void TestSettingsLogic::summary_rows_data() {
    QTest::addColumn<bool>("focus_similar");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("quarantine");
    QTest::addColumn<QStringList>("expected_lines");
    QTest::newRow("defaults") << false << 6 << QStringLiteral("trash") << QString()
                              << QStringList{QStringLiteral("Suchfokus\nExakte Dubletten"),
                                             QStringLiteral("Ähnlichkeitsschwelle\n6"),
                                             QStringLiteral("Zielmodus\nPapierkorb"),
                                             QStringLiteral("Quarantäneordner\nnicht gesetzt"),
                                             QStringLiteral("Zielordner für Behaltene\nnicht gesetzt")};
    QTest::newRow("similar, quarantine")
        << true << 12 << QStringLiteral("quarantine") << QStringLiteral("/daten/Quarantäne")
        << QStringList{QStringLiteral("Suchfokus\nÄhnliche Bilder"),
                       QStringLiteral("Ähnlichkeitsschwelle\n12"), QStringLiteral("Zielmodus\nQuarantäne"),
                       QStringLiteral("Quarantäneordner\n/daten/Quarantäne")};
    QTest::newRow("unknown mode reads as trash")
        << false << 0 << QStringLiteral("keep_move") << QString()
        << QStringList{QStringLiteral("Ähnlichkeitsschwelle\n0"), QStringLiteral("Zielmodus\nPapierkorb")};
}

void TestSettingsLogic::summary_rows() {
    QFETCH(bool, focus_similar);
    QFETCH(int, threshold);
    QFETCH(QString, mode);
    QFETCH(QString, quarantine);
    QFETCH(QStringList, expected_lines);
    PreparationState in;
    in.auto_analyze_similar = focus_similar;
    in.similarity_threshold = threshold;
    in.delete_action_mode = mode;
    in.quarantine_root = quarantine;
    const QString html = settings_summary_html(in);
    const QString text = plain_text(html);
    for (const QString& line : expected_lines)
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" in:\n") + text));
    // The focus value is the one bold cell of the table.
    QVERIFY(html.contains(QStringLiteral("<b>%1</b>").arg(search_focus_text(focus_similar))));
}

void TestSettingsLogic::summary_folder_lists() {
    PreparationState in;
    in.scan_folders = {QStringLiteral("/fotos/2023"), QStringLiteral("/fotos/2024")};
    const QString text = plain_text(settings_summary_html(in));
    QVERIFY2(text.endsWith(QStringLiteral("Scan-Ordner (2)\n/fotos/2023\n/fotos/2024\nAusschlussordner (0)\n"
                                          "Keine Einträge")),
             qPrintable(text));

    QTextDocument document;
    document.setHtml(settings_summary_html(in));
    int items = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        items += block.textList() ? 1 : 0;
    QCOMPARE(items, 2); // one bulleted item per scan folder, none for the empty exclusion list

    // A long list is shown whole, every folder once and in order, as items of one look.
    in.scan_folders.clear();
    for (int i = 0; i < 250; ++i)
        in.scan_folders.append(QStringLiteral("/fotos/%1").arg(i));
    document.setHtml(settings_summary_html(in));
    QStringList listed;
    QSet<qreal> indents;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.textList())
            continue;
        listed.append(block.text());
        indents.insert(block.textList()->format().indent() + block.blockFormat().leftMargin());
        QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
    }
    QCOMPARE(listed, in.scan_folders);
    QCOMPARE(indents.size(), 1);
}

void TestSettingsLogic::summary_shortens_and_escapes_paths() {
    const QString long_path = repeated_path(120);
    const QString hostile = QStringLiteral("/fotos/<b>x</b> & \"y\"");
    PreparationState in;
    in.quarantine_root = long_path;
    in.keep_target_root = hostile;
    in.scan_folders = {hostile, long_path};
    const QString html = settings_summary_html(in);
    const QString text = plain_text(html);
    const QString shortened = long_path.left(46) + QStringLiteral("...") + long_path.right(46);
    QCOMPARE(text.count(shortened), 2);
    QVERIFY(!text.contains(long_path));
    // The folder named with markup shows as written, in the table and in the list.
    QCOMPARE(text.count(hostile), 2);
    QVERIFY(!html.contains(QStringLiteral("<b>x</b>")));
}

void TestSettingsLogic::help_page_names_focus_and_mode_data() {
    QTest::addColumn<bool>("focus_similar");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("focus_word");
    QTest::addColumn<QString>("mode_word");
    QTest::newRow("exact, trash") << false << QStringLiteral("trash") << QStringLiteral("Exakte Dubletten")
                                  << QStringLiteral("Papierkorb");
    QTest::newRow("similar, quarantine") << true << QStringLiteral("quarantine")
                                         << QStringLiteral("Ähnliche Bilder") << QStringLiteral("Quarantäne");
    QTest::newRow("keep_move is no target mode")
        << true << QStringLiteral("keep_move") << QStringLiteral("Ähnliche Bilder")
        << QStringLiteral("Papierkorb");
}

void TestSettingsLogic::help_page_names_focus_and_mode() {
    QFETCH(bool, focus_similar);
    QFETCH(QString, mode);
    QFETCH(QString, focus_word);
    QFETCH(QString, mode_word);
    const QString html = help_page_html(focus_similar, mode);
    QVERIFY(html.contains(QStringLiteral("Aktuell ist <b>%1</b> eingestellt.</li>").arg(focus_word)));
    QVERIFY(
        html.contains(QStringLiteral("Aktuell ist <b>%1</b> eingestellt. Für vorsichtige").arg(mode_word)));
    const QString text = plain_text(html);
    QVERIFY(text.contains(QStringLiteral("Aktuell ist %1 eingestellt.").arg(focus_word)));
    QVERIFY(
        text.contains(QStringLiteral("Aktuell ist %1 eingestellt. Für vorsichtige Durchgänge ist Quarantäne "
                                     "meist sicherer.")
                          .arg(mode_word)));
}

void TestSettingsLogic::help_page_terms_in_order() {
    QTextDocument document;
    document.setHtml(help_page_html(false, QStringLiteral("trash")));
    QStringList headings;
    int list_items = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0)
            headings << QString::number(block.blockFormat().headingLevel()) + block.text();
        if (block.textList())
            ++list_items;
    }
    QCOMPARE(headings,
             (QStringList{QStringLiteral("2Normaler Ablauf"), QStringLiteral("2Begriffe in der App"),
                          QStringLiteral("3Suchfokus"), QStringLiteral("3Exakte Dubletten"),
                          QStringLiteral("3Ähnliche Bilder"), QStringLiteral("3Ähnlichkeitsschwelle"),
                          QStringLiteral("3Scan-Ordner"), QStringLiteral("3Ausschlussordner"),
                          QStringLiteral("3Papierkorb"), QStringLiteral("3Quarantäne"),
                          QStringLiteral("3Zielordner für Behaltene"), QStringLiteral("3Analyse")}));
    QCOMPARE(list_items, 4);
    QVERIFY(document.toPlainText().endsWith(QStringLiteral(
        "Im Reiter Analyse prüfst du die Treffer und entscheidest, was behalten oder verschoben wird.")));
}

void TestSettingsLogic::style_sheet_rules_in_order() {
    const QList<StyleRule>& rules = window_style_rules();
    QStringList selectors;
    for (const StyleRule& rule : rules)
        selectors << rule.selector;
    QCOMPARE(selectors.size(), 28);
    // The property rules come after the plain button states, so they win over them.
    const auto index = [&](const char* selector) { return selectors.indexOf(QLatin1String(selector)); };
    QVERIFY(index("QPushButton:disabled") < index("QPushButton[accent='true']"));
    QVERIFY(index("QPushButton:disabled") < index("QPushButton[warn='true']"));
    QVERIFY(index("QGroupBox") < index("QGroupBox[compact='true']"));
    // The results table is a view over a model: the table rules name the view class.
    QVERIFY(!window_style_sheet().contains(QStringLiteral("QTableWidget")));
    QCOMPARE(selectors.filter(QStringLiteral("QTableView")).size(), 2);
    QVERIFY(window_style_sheet().startsWith(
        QStringLiteral("QWidget { background: #F7F5F0; color: #243746; font-size: 15px; }\n")));
}

void TestSettingsLogic::style_sheet_parses_for_every_rule() {
    // Every rule stands on its own line as "selector { declarations }" with balanced braces.
    const QStringList lines = window_style_sheet().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 28);
    static const QRegularExpression shape(QStringLiteral("^[^{}]+ \\{ [^{}]+; \\}$"));
    for (const QString& line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
}

void TestSettingsLogic::target_folder_conflicts_data() {
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("refused");
    const int quarantine = static_cast<int>(TargetFolder::quarantine);
    const int keep = static_cast<int>(TargetFolder::keep_target);
    QTest::newRow("other not set") << quarantine << QStringLiteral("/d/q") << QString() << false;
    QTest::newRow("apart") << quarantine << QStringLiteral("/d/q") << QStringLiteral("/d/k") << false;
    QTest::newRow("same folder") << quarantine << QStringLiteral("/d/q") << QStringLiteral("/d/q") << true;
    QTest::newRow("quarantine inside keep")
        << quarantine << QStringLiteral("/d/k/q") << QStringLiteral("/d/k") << true;
    QTest::newRow("keep inside quarantine")
        << keep << QStringLiteral("/d/q/k") << QStringLiteral("/d/q") << true;
    QTest::newRow("keep holds quarantine") << keep << QStringLiteral("/d") << QStringLiteral("/d/q") << true;
    QTest::newRow("name prefix is no nesting")
        << keep << QStringLiteral("/d/q2") << QStringLiteral("/d/q") << false;
}

void TestSettingsLogic::target_folder_conflicts() {
    QFETCH(int, chosen);
    QFETCH(QString, path);
    QFETCH(QString, other);
    QFETCH(bool, refused);
    const std::optional<QString> conflict =
        target_folder_conflict(static_cast<TargetFolder>(chosen), path, other);
    QCOMPARE(conflict.has_value(), refused);
    if (refused)
        QVERIFY(conflict->endsWith(other));
}

void TestSettingsLogic::target_folder_inside_a_scan_folder() {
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
void TestSettingsLogic::target_folders_spelt_through_links_data() {
    QTest::addColumn<QString>("keep");       // relative to the temporary folder
    QTest::addColumn<QString>("quarantine"); // relative to the temporary folder
    QTest::addColumn<bool>("refused");
    QTest::newRow("keep-target is a link to the quarantine") << u"Qalias"_qs << u"d/Q"_qs << true;
    QTest::newRow("keep-target below a link to the quarantine") << u"Qalias/kept"_qs << u"d/Q"_qs << true;
    QTest::newRow("keep-target not yet made below the link") << u"Qalias/new"_qs << u"d/Q"_qs << true;
    QTest::newRow("keep-target holds the quarantine through a link") << u"Dalias"_qs << u"d/Q"_qs << true;
    QTest::newRow("quarantine spelt through a link holds the keep-target")
        << u"d/Q/kept"_qs << u"Qalias"_qs << true;
    QTest::newRow("apart, one of them a link") << u"Falias"_qs << u"d/Q"_qs << false;
}

void TestSettingsLogic::target_folders_spelt_through_links() {
    QFETCH(QString, keep);
    QFETCH(QString, quarantine);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = normalize_path(dir.path());
    QVERIFY(QDir().mkpath(root + u"/d/Q/kept"_qs));
    QVERIFY(QDir().mkpath(root + u"/d/Fotos"_qs));
    QVERIFY(QFile::link(root + u"/d/Q"_qs, root + u"/Qalias"_qs));
    QVERIFY(QFile::link(root + u"/d"_qs, root + u"/Dalias"_qs));
    QVERIFY(QFile::link(root + u"/d/Fotos"_qs, root + u"/Falias"_qs));
    const QString keep_path = root + u'/' + keep;
    const QString quarantine_path = root + u'/' + quarantine;

    QCOMPARE(target_folder_conflict(TargetFolder::keep_target, keep_path, quarantine_path).has_value(), refused);
    QCOMPARE(target_folder_conflict(TargetFolder::quarantine, quarantine_path, keep_path).has_value(), refused);
    const std::optional<QString> stored = stored_keep_target_refusal(quarantine_path, keep_path);
    QCOMPARE(stored.has_value(), refused);
    if (refused)
        QCOMPARE(*stored, u"Gespeicherter Zielordner für Behaltene nicht übernommen: "_qs + keep_path +
                              u". Er darf weder der Quarantäneordner sein noch in ihm liegen oder ihn "
                              u"enthalten (Quarantäneordner: "_qs +
                              quarantine_path + u")."_qs);

    // The scan folder d/Fotos under its other name: a target folder inside it is inside the scan area.
    const QStringList scans{root + u"/Falias"_qs};
    QVERIFY(target_folder_in_scan_warning(TargetFolder::quarantine, root + u"/d/Fotos/Q"_qs, scans));
    QVERIFY(!target_folder_in_scan_warning(TargetFolder::quarantine, quarantine_path, scans));
    const ScanExclusions skipped = scan_exclusions(scans, {}, root + u"/d/Fotos/Q"_qs, QString());
    QCOMPARE(skipped.log_line, u"Quarantäneordner und Zielordner für Behaltene werden beim Scan übersprungen: "_qs +
                                   root + u"/d/Fotos/Q"_qs);
}

void TestSettingsLogic::scans_skip_both_target_folders_data() {
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QString>("quarantine");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QStringList>("expected_roots");
    QTest::addColumn<QString>("expected_log");
    const QStringList scans = {QStringLiteral("/fotos")};
    QTest::newRow("none set") << QStringList{QStringLiteral("/fotos/tmp")} << QString() << QString()
                              << QStringList{QStringLiteral("/fotos/tmp")} << QString();
    QTest::newRow("both inside")
        << QStringList{} << QStringLiteral("/fotos/Quarantaene") << QStringLiteral("/fotos/Behalten")
        << QStringList{QStringLiteral("/fotos/Quarantaene"), QStringLiteral("/fotos/Behalten")}
        << QStringLiteral("Quarantäneordner und Zielordner für Behaltene werden beim Scan übersprungen: "
                          "/fotos/Quarantaene; /fotos/Behalten");
    QTest::newRow("outside the scan: skipped without a word")
        << QStringList{} << QStringLiteral("/backup/q") << QString()
        << QStringList{QStringLiteral("/backup/q")} << QString();
    QTest::newRow("holding the scan folder")
        << QStringList{} << QStringLiteral("/") << QString() << QStringList{QStringLiteral("/")}
        << QStringLiteral("Quarantäneordner und Zielordner für Behaltene "
                          "werden beim Scan übersprungen: /");
    QTest::newRow("already excluded by the user")
        << QStringList{QStringLiteral("/fotos/q")} << QStringLiteral("/fotos/q") << QString()
        << QStringList{QStringLiteral("/fotos/q")} << QString();
}

void TestSettingsLogic::scans_skip_both_target_folders() {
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
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("store.conf")); }
    void write(const QByteArray& ui_lines) const {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[ui]\n" + ui_lines);
    }
};

PreparationState current_state() {
    PreparationState state;
    state.similarity_threshold = 6;
    return state;
}

} // namespace

void TestSettingsLogic::read_threshold_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("expected");
    QTest::newRow("in range") << QByteArray("similarity_threshold=9") << 6 << 9;
    QTest::newRow("20 clamps to 12") << QByteArray("similarity_threshold=20") << 6 << 12;
    QTest::newRow("-3 clamps to 0") << QByteArray("similarity_threshold=-3") << 6 << 0;
    QTest::newRow("text keeps current") << QByteArray("similarity_threshold=abc") << 6 << 6;
    QTest::newRow("text keeps current, not the default") << QByteArray("similarity_threshold=abc") << 4 << 4;
    QTest::newRow("fraction is no whole number") << QByteArray("similarity_threshold=7.5") << 6 << 6;
    QTest::newRow("huge clamps") << QByteArray("similarity_threshold=99999999999") << 6 << 12;
    QTest::newRow("absent keeps current") << QByteArray() << 3 << 3;
}

void TestSettingsLogic::read_threshold() {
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

void TestSettingsLogic::read_mode_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quarantine") << QByteArray("delete_action_mode=quarantine") << QStringLiteral("trash")
                                << QStringLiteral("quarantine");
    QTest::newRow("keep_move") << QByteArray("delete_action_mode=keep_move") << QStringLiteral("trash")
                               << QStringLiteral("trash");
    QTest::newRow("German word") << QByteArray("delete_action_mode=Quarant\xc3\xa4ne")
                                 << QStringLiteral("trash") << QStringLiteral("trash");
    QTest::newRow("other case") << QByteArray("delete_action_mode=Quarantine") << QStringLiteral("trash")
                                << QStringLiteral("trash");
    QTest::newRow("absent keeps current quarantine")
        << QByteArray() << QStringLiteral("quarantine") << QStringLiteral("quarantine");
}

void TestSettingsLogic::read_mode() {
    QFETCH(QByteArray, line);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    TempStore store;
    store.write(line + '\n');
    QSettings settings(store.path(), QSettings::IniFormat);
    PreparationState state = current_state();
    state.delete_action_mode = current;
    QCOMPARE(read_app_settings(settings, state).state.delete_action_mode, expected);
}

void TestSettingsLogic::read_folders_and_lists() {
    TempStore store;
    {
        QSettings settings(store.path(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("ui"));
        settings.setValue(QStringLiteral("quarantine_root"), QStringLiteral("/daten/q/../Quarantäne/"));
        settings.setValue(QStringLiteral("keep_target_root"), QString());
        settings.setValue(QStringLiteral("scan_folders"),
                          QStringList{QStringLiteral("/fotos"), QString(), QStringLiteral("/fotos/"),
                                      QStringLiteral("/urlaub/x/.."), QStringLiteral("/fotos"),
                                      QStringLiteral("/Fotos")});
        // A list of one entry is written as a plain text.
        settings.setValue(QStringLiteral("exclude_folders"), QStringList{QStringLiteral("/fotos/tmp/")});
        settings.setValue(QStringLiteral("auto_analyze_similar"), true);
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
    QCOMPARE(loaded.state.auto_analyze_similar, true);
    QCOMPARE(loaded.geometry, QByteArray("\x01\x02geo", 5));
}

void TestSettingsLogic::read_absent_keys_keeps_current_values() {
    TempStore store;
    store.write("unrelated=1\n");
    QSettings settings(store.path(), QSettings::IniFormat);
    PreparationState current = current_state();
    current.auto_analyze_similar = true;
    current.similarity_threshold = 2;
    current.quarantine_root = QStringLiteral("/q"); // absent folder keys read as "not set"
    current.scan_folders = {QStringLiteral("/fotos")};
    const LoadedSettings loaded = read_app_settings(settings, current);
    QCOMPARE(loaded.state.auto_analyze_similar, true);
    QCOMPARE(loaded.state.similarity_threshold, 2);
    QCOMPARE(loaded.state.delete_action_mode, QStringLiteral("trash"));
    QCOMPARE(loaded.state.quarantine_root, QString());
    QCOMPARE(loaded.state.scan_folders, QStringList());
    QVERIFY(loaded.geometry.isEmpty());
}

void TestSettingsLogic::read_unreadable_store_keeps_current_values() {
    // A folder where the store's file should be cannot be read, whatever the user's rights.
    TempStore store;
    QVERIFY(QDir().mkpath(store.path()));
    QSettings settings(store.path(), QSettings::IniFormat);
    PreparationState current = current_state();
    current.similarity_threshold = 4;
    current.scan_folders = {QStringLiteral("/fotos")};
    const LoadedSettings loaded = read_app_settings(settings, current);
    QVERIFY(loaded.unreadable);
    QCOMPARE(loaded.state.similarity_threshold, 4);
    QCOMPARE(loaded.state.scan_folders, current.scan_folders);
}

void TestSettingsLogic::read_damaged_store_keeps_what_it_can() {
    TempStore store;
    QFile file(store.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[ui\nscan_folders=/fotos, /urlaub\nsimilarity_threshold=9\n");
    file.close();
    QSettings settings(store.path(), QSettings::IniFormat);
    const LoadedSettings loaded = read_app_settings(settings, current_state());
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
    QVERIFY(copy.readAll().startsWith("[ui\nscan_folders"));
}

void TestSettingsLogic::write_puts_every_key() {
    TempStore store;
    store.write("preferred_keep_roots=/alt, /alt2\nsettings_version=0\n");
    PreparationState state;
    state.similarity_threshold = 11;
    state.delete_action_mode = QStringLiteral("quarantine");
    state.auto_analyze_similar = true;
    state.quarantine_root = QStringLiteral("/q");
    state.scan_folders = {QStringLiteral("/a"), QStringLiteral("/b")};
    {
        QSettings settings(store.path(), QSettings::IniFormat);
        QVERIFY(write_app_settings(settings, state, QByteArray("geo")));
    }
    QSettings settings(store.path(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("ui"));
    QCOMPARE(settings.childKeys().size(), 10);
    QCOMPARE(settings.value(QStringLiteral("settings_version")).toInt(), SETTINGS_VERSION);
    QCOMPARE(settings.value(QStringLiteral("preferred_keep_roots")).toStringList(), QStringList());
    QCOMPARE(settings.value(QStringLiteral("keep_target_root")).toString(), QString());
    QCOMPARE(settings.value(QStringLiteral("exclude_folders")).toStringList(), QStringList());
    settings.endGroup();
    // What was written reads back as the same state.
    const LoadedSettings loaded = read_app_settings(settings, PreparationState());
    QCOMPARE(loaded.state.similarity_threshold, 11);
    QCOMPARE(loaded.state.delete_action_mode, QStringLiteral("quarantine"));
    QCOMPARE(loaded.state.auto_analyze_similar, true);
    QCOMPARE(loaded.state.quarantine_root, QStringLiteral("/q"));
    QCOMPARE(loaded.state.scan_folders, state.scan_folders);
    QCOMPARE(loaded.geometry, QByteArray("geo"));

    // A store below a plain file cannot be written, whatever the user's rights, and says so.
    QSettings blocked(store.path() + QStringLiteral("/below/store.conf"), QSettings::IniFormat);
    QVERIFY(!write_app_settings(blocked, state, QByteArray()));
}

QTEST_MAIN(TestSettingsLogic)
#include "tst_settings_logic.moc"
