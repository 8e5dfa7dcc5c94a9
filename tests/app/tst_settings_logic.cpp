// The settings tab's and help tab's pure parts: path shortening, the summary, the help page and the
// style sheet.
#include "app/help_page.h"
#include "app/settings_summary.h"
#include "app/theme.h"
#include "review/settings_store.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

using namespace lichtsieb;

namespace {

// Renders the markup as Qt rich text, so entities are decoded and tags vanish. Each block,
// including each table cell, ends up on its own line, which is why the expected rows read as
// label, line break, value.
QString plain_text(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// Builds a path of the given total length, slash included, from the repeating alphabet. For 120
// that is the slash and 119 letters, ending in "o". The changing letters make a cut at the wrong
// place visible.
QString repeated_path(int length) {
    QString path = QStringLiteral("/");
    for (int i = 0; path.size() < length; ++i)
        path += QChar(u'a' + i % 26);
    return path;
}

} // namespace

// The functions under test turn plain values into text and need no window. Qt Test runs a function
// ending in _data first and then calls the function of the same name once per row, so column names
// and types must agree with the QFETCH lines.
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
};

// The expected values follow one rule: each end keeps half of what remains after the three dots,
// rounded down, but at least ten characters. For 96 that is 93 / 2 = 46 at each end, 95 characters
// in all; for 78 it is 37.
void TestSettingsLogic::ellipsize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max_length");
    QTest::addColumn<QString>("expected");
    const QString hundred_twenty = repeated_path(120);
    QTest::newRow("empty") << QString() << 96 << QString();
    // The limit is inclusive: a text of exactly the maximum length is returned unchanged.
    QTest::newRow("exactly max") << repeated_path(78) << 78 << repeated_path(78);
    // One character too many already shortens the text to 37 + 3 + 37 = 77. Five characters from
    // the middle give way to the dots.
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
    // Thirty emoji take 60 UTF-16 units. Counted as characters, a maximum of 25 keeps 11 + 3 + 11
    // = 25.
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

// Each expected entry is a label and its value joined by a line break, so a value standing in the
// wrong row is noticed. A row may list only the entries that matter to it.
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
    // An unrecognised key falls back to the trash mode. The threshold of 0 is a real value and is
    // printed as a number, unlike an empty folder, which reads as not set.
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
    in.delete_action_mode = target_mode_from_key(mode);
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
    // The three lists close the summary in a fixed order, each heading with its count. An empty
    // list still shows its heading, with 0 and a placeholder line.
    QVERIFY2(text.endsWith(QStringLiteral("Scan-Ordner (2)\n/fotos/2023\n/fotos/2024\nAusschlussordner (0)\n"
                                          "Keine Einträge\nGeschützte Ordner (0)\nKeine Einträge")),
             qPrintable(text));
    // Works on a copy so that the first state, with no protected folder, can be rendered again
    // below.
    PreparationState guarded = in;
    guarded.protected_folders = {QStringLiteral("/fotos/Originale")};
    const QString guarded_text = plain_text(settings_summary_html(guarded));
    QVERIFY2(guarded_text.endsWith(QStringLiteral("Geschützte Ordner (1)\n/fotos/Originale")),
             qPrintable(guarded_text));

    QTextDocument document;
    document.setHtml(settings_summary_html(in));
    int items = 0;
    // textList() is null for a block outside a list. The headings, table cells and placeholder
    // lines therefore add nothing to the count.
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
        // Qt can move an item through the list's indent level or through the block's own margin.
        // The sum serves only as a key for comparing items; one entry in the set at the end means
        // that all 250 had the same value.
        indents.insert(block.textList()->format().indent() + block.blockFormat().leftMargin());
        QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
    }
    QCOMPARE(listed, in.scan_folders);
    QCOMPARE(indents.size(), 1);
}

// Each test path is used once in the table and once in the folder list, so a count of 2 shows that
// both places shorten and escape alike.
void TestSettingsLogic::summary_shortens_and_escapes_paths() {
    const QString long_path = repeated_path(120);
    const QString hostile = QStringLiteral("/fotos/<b>x</b> & \"y\"");
    PreparationState in;
    in.quarantine_root = long_path;
    in.keep_target_root = hostile;
    in.scan_folders = {hostile, long_path};
    const QString html = settings_summary_html(in);
    const QString text = plain_text(html);
    // The summary uses the limit of 96: 46 characters from each end of the 120, with the dots
    // between them.
    const QString shortened = long_path.left(46) + QStringLiteral("...") + long_path.right(46);
    QCOMPARE(text.count(shortened), 2);
    QVERIFY(!text.contains(long_path));
    // The folder named with markup shows as written, in the table and in the list.
    QCOMPARE(text.count(hostile), 2);
    // The summary has bold markup of its own, so the search includes the x from the folder name.
    // The name must reach the markup in escaped form only.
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

// Both sentences begin alike, so the checks include what follows: the focus sentence closes its
// list item, while the mode sentence goes on with the advice. This keeps one from passing for the
// other.
void TestSettingsLogic::help_page_names_focus_and_mode() {
    QFETCH(bool, focus_similar);
    QFETCH(QString, mode);
    QFETCH(QString, focus_word);
    QFETCH(QString, mode_word);
    const QString html = help_page_html(focus_similar, target_mode_from_key(mode));
    QVERIFY(html.contains(QStringLiteral("Aktuell ist <b>%1</b> eingestellt.</li>").arg(focus_word)));
    QVERIFY(
        html.contains(QStringLiteral("Aktuell ist <b>%1</b> eingestellt. Für vorsichtige").arg(mode_word)));
    // The rendered text is checked too, because words separated only by tags could still run
    // together or break onto a new line there.
    const QString text = plain_text(html);
    QVERIFY(text.contains(QStringLiteral("Aktuell ist %1 eingestellt.").arg(focus_word)));
    QVERIFY(
        text.contains(QStringLiteral("Aktuell ist %1 eingestellt. Für vorsichtige Durchgänge ist Quarantäne "
                                     "meist sicherer.")
                          .arg(mode_word)));
}

void TestSettingsLogic::help_page_terms_in_order() {
    QTextDocument document;
    document.setHtml(help_page_html(false, TargetMode::trash));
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
                          QStringLiteral("3Gedrehte und gespiegelte Bilder"),
                          QStringLiteral("3Kein Duplikat"), QStringLiteral("3Scan-Ordner"),
                          QStringLiteral("3Ausschlussordner"), QStringLiteral("3Geschützte Ordner"),
                          QStringLiteral("3Papierkorb"), QStringLiteral("3Quarantäne"),
                          QStringLiteral("3Zielordner für Behaltene"), QStringLiteral("3Vergleichen"),
                          QStringLiteral("3Analyse")}));
    QCOMPARE(list_items, 4);
    QVERIFY(document.toPlainText().endsWith(QStringLiteral(
        "Im Reiter Analyse prüfst du die Treffer und entscheidest, was behalten oder verschoben wird.")));
}

// Among Qt style sheet rules of equal weight the later one wins, so the position in the list is
// part of the look. Moving a rule can change the buttons even though no declaration was edited.
void TestSettingsLogic::style_sheet_rules_in_order() {
    const QList<StyleRule>& rules = window_style_rules();
    QStringList selectors;
    for (const StyleRule& rule : rules)
        selectors << rule.selector;
    QCOMPARE(selectors.size(), 31);
    // The property rules come after the plain button states, so they win over them; the muted look
    // of a disabled accent or warn button comes after their colours, so it wins over those.
    const auto index = [&](const char* selector) { return selectors.indexOf(QLatin1String(selector)); };
    QVERIFY(index("QPushButton:disabled") < index("QPushButton[accent='true']"));
    QVERIFY(index("QPushButton:disabled") < index("QPushButton[warn='true']"));
    const qsizetype muted =
        index("QPushButton[accent='true']:disabled, QPushButton[warn='true']:disabled");
    QVERIFY(muted > index("QPushButton[accent='true']:hover"));
    QVERIFY(muted > index("QPushButton[warn='true']:hover"));
    // A disabled accent or warn button must look like a plain disabled one, so the two rules have
    // to be changed together.
    QCOMPARE(rules.at(muted).declarations, rules.at(index("QPushButton:disabled")).declarations);
    // The focus rule follows the hover rules, so a button that has the focus and is also under the
    // pointer keeps its focus look.
    QVERIFY(index("QPushButton:focus") > index("QPushButton[warn='true']:hover"));
    QVERIFY(index("QGroupBox") < index("QGroupBox[compact='true']"));
    // The results table is a view over a model: the table rules name the view class.
    QVERIFY(!window_style_sheet().contains(QStringLiteral("QTableWidget")));
    QCOMPARE(selectors.filter(QStringLiteral("QTableView")).size(), 3); // look, frame, focus frame
    // The general QWidget rule comes first, so that the more particular rules after it build on
    // it. The text also fixes the exact form of a line, with its closing semicolon and line break.
    QVERIFY(window_style_sheet().startsWith(
        QStringLiteral("QWidget { background: #F7F5F0; color: #243746; font-size: 15px; }\n")));
}

void TestSettingsLogic::style_sheet_parses_for_every_rule() {
    // Every rule stands on its own line as "selector { declarations }" with balanced braces.
    const QStringList lines = window_style_sheet().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The count agrees with the rule list in the test above, so no rule is lost, split over two
    // lines or joined with its neighbour.
    QCOMPARE(lines.size(), 31);
    // Excluding braces from both middle parts allows exactly one opening and one closing brace per
    // line. "QWidget { color: red; }" matches; the same line without the semicolon does not.
    static const QRegularExpression shape(QStringLiteral("^[^{}]+ \\{ [^{}]+; \\}$"));
    for (const QString& line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
}

// Creates the application object before the tests run, which the QTextDocument calls need for
// fonts. The moc file is included after it because a Q_OBJECT class declared in a .cpp file needs
// its generated code in the same unit.
QTEST_MAIN(TestSettingsLogic)
#include "tst_settings_logic.moc"
