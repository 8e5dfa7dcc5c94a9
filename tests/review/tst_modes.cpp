// The mode names where they leave the program: the settings store's target mode and the action
// mode a file operation writes into its protocol keep their texts.
#include "review/modes.h"

#include <QTest>

using namespace lichtsieb;

class TestModes : public QObject {
    Q_OBJECT

private slots:
    void target_mode_from_key_data();
    void target_mode_from_key();
    void operation_mode_keys_data();
    void operation_mode_keys();
};

void TestModes::target_mode_from_key_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("quarantine");
    QTest::newRow("quarantine") << QStringLiteral("quarantine") << true;
    QTest::newRow("trash") << QStringLiteral("trash") << false;
    QTest::newRow("keep_move is no target mode") << QStringLiteral("keep_move") << false;
    QTest::newRow("other case") << QStringLiteral("Quarantine") << false;
    QTest::newRow("German word") << QStringLiteral("Quarantäne") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestModes::target_mode_from_key() {
    QFETCH(QString, key);
    QFETCH(bool, quarantine);
    const TargetMode mode = lichtsieb::target_mode_from_key(key);
    QCOMPARE(mode == TargetMode::quarantine, quarantine);
    // What is written back is one of the two texts, and reads as the same mode.
    QCOMPARE(target_mode_key(mode), quarantine ? QStringLiteral("quarantine") : QStringLiteral("trash"));
    QCOMPARE(lichtsieb::target_mode_from_key(target_mode_key(mode)), mode);
    QCOMPARE(operation_mode_key(operation_mode_of(mode)), target_mode_key(mode));
}

void TestModes::operation_mode_keys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("mode"); // -1: no file operation's
    QTest::newRow("trash") << QStringLiteral("trash") << int(OperationMode::trash);
    QTest::newRow("quarantine") << QStringLiteral("quarantine") << int(OperationMode::quarantine);
    QTest::newRow("keep_move") << QStringLiteral("keep_move") << int(OperationMode::keep_move);
    QTest::newRow("an undo's") << QStringLiteral("undo") << -1;
    QTest::newRow("other case") << QStringLiteral("Trash") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestModes::operation_mode_keys() {
    QFETCH(QString, key);
    QFETCH(int, mode);
    const std::optional<OperationMode> read = operation_mode_from_key(key);
    QCOMPARE(read.has_value(), mode >= 0);
    if (!read)
        return;
    QCOMPARE(int(*read), mode);
    QCOMPARE(operation_mode_key(*read), key);
}

QTEST_GUILESS_MAIN(TestModes)
#include "tst_modes.moc"
