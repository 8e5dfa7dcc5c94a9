/*
 * Checks the program's answers to command-line arguments at two levels: by calling terminal_answer
 * directly, and by running the built binary as a child process and reading its standard output.
 * Each test slot runs once per row of the _data slot that shares its name, fetching values by
 * column name. The direct test covers which arguments yield text, the process test that the text
 * is printed with exit code 0.
 */
#include "app/program_arguments.h"

#include <QProcess>
#include <QTest>

using namespace lichtsieb;

class TestProgramArguments : public QObject {
    Q_OBJECT

private slots:
    void answers_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("answer"); // "window", "help" or "version"
        QTest::newRow("no arguments") << QStringList{} << u"window"_qs;
        QTest::newRow("the toolkit's options") << QStringList{u"-platform"_qs, u"offscreen"_qs} << u"window"_qs;
        QTest::newRow("an unknown argument") << QStringList{u"--verbose"_qs} << u"window"_qs;
        QTest::newRow("version") << QStringList{u"--version"_qs} << u"version"_qs;
        QTest::newRow("version after the toolkit's options")
            << QStringList{u"-style"_qs, u"fusion"_qs, u"--version"_qs} << u"version"_qs;
        QTest::newRow("help") << QStringList{u"--help"_qs} << u"help"_qs;
        QTest::newRow("short help") << QStringList{u"-h"_qs} << u"help"_qs;
    }

    void answers() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, answer);
        // The version is passed in, so the expected text does not depend on the build's own
        // version.
        const std::optional<QString> text = terminal_answer(arguments, u"9.8.7"_qs);
        if (answer == u"window") {
            QVERIFY(!text);
        } else if (answer == u"version") {
            QCOMPARE(text, std::optional<QString>(u"lichtsieb 9.8.7\n"_qs));
        } else {
            // A failed QVERIFY returns from the slot, so the dereferences below run only when
            // there is a text.
            QVERIFY(text);
            QVERIFY(text->startsWith(u"Aufruf: lichtsieb "_qs));
            QVERIFY(text->contains(u"\n  --help, -h "_qs));
            QVERIFY(text->contains(u"\n  --version "_qs));
            for (const QString& line : text->split(u'\n'))
                QVERIFY2(line.size() <= 80, qPrintable(line));
        }
    }

    // The built program answers on a terminal without any display: the toolkit is not started.
    void answers_without_a_display_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("begins");
        QTest::newRow("version") << u"--version"_qs << QByteArray("lichtsieb " LICHTSIEB_EXPECTED_VERSION "\n");
        QTest::newRow("help") << u"--help"_qs << QByteArray("Aufruf: lichtsieb ");
    }

    void answers_without_a_display() {
        QFETCH(QString, argument);
        QFETCH(QByteArray, begins);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_qs);
        environment.remove(u"WAYLAND_DISPLAY"_qs);
        // Overrides any inherited platform such as offscreen, which would let the toolkit start
        // without a display and hide the mistake; xcb needs an X server.
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LICHTSIEB_WINDOW_BINARY), {argument});
        // Also false if the binary could not be started.
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray out = program.readAllStandardOutput();
        QVERIFY2(out.startsWith(begins), out.constData());
        // Version output must match to the last byte; help is checked only by its beginning.
        if (argument == u"--version")
            QCOMPARE(out, begins);
    }
};

// Runs on QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestProgramArguments)
#include "tst_program_arguments.moc"
