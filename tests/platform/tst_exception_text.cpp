// The texts that logs and message boxes give for a failure: its message, its type's name, and a
// failure that is not a standard exception.
#include "platform/exception_text.h"

#include <QTest>

#include <functional>
#include <stdexcept>

using namespace lichtsieb;

namespace {

// Has no tie to std::exception, so a handler for that type misses it; its anonymous namespace
// shows up in the expected type name.
struct OddFailure {};

} // namespace

// Lets QtTest keep the throwing functions as a data column.
Q_DECLARE_METATYPE(std::function<void()>)

class TestExceptionText : public QObject {
    Q_OBJECT

private slots:
    void text_of_a_failure_data();
    void text_of_a_failure();
    void type_name_is_readable();
};

void TestExceptionText::text_of_a_failure_data() {
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("text");
    QTest::newRow("standard, UTF-8 message")
        << std::function<void()>([] { throw std::runtime_error("Größe unlesbar — Datei ä.jpg"); })
        << QStringLiteral("Größe unlesbar — Datei ä.jpg");
    QTest::newRow("derived standard")
        << std::function<void()>([] { throw std::out_of_range("Zeile 7"); }) << QStringLiteral("Zeile 7");
    QTest::newRow("not a standard exception")
        << std::function<void()>([] { throw OddFailure{}; }) << QStringLiteral("Unbekannter Fehler");
    QTest::newRow("a number") << std::function<void()>([] { throw 42; })
                              << QStringLiteral("Unbekannter Fehler");
}

void TestExceptionText::text_of_a_failure() {
    QFETCH(std::function<void()>, fail);
    QFETCH(QString, text);
    std::exception_ptr failure;
    try {
        fail();
    } catch (...) {
        failure = std::current_exception();
    }
    // A row that threw nothing would leave this null, and rethrowing a null pointer is undefined,
    // so the test stops here.
    QVERIFY(failure);
    QCOMPARE(exception_text(failure), text);
    // Rethrowing gives the standard exceptions their own type back for the second overload;
    // OddFailure and 42 end in the empty handler, as only the exception_ptr form takes them.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        QCOMPARE(exception_text(error), text);
    } catch (...) {
    }
}

void TestExceptionText::type_name_is_readable() {
    // With GCC and Clang on Linux the raw name from typeid is mangled, for example
    // St13runtime_error, so the readable form has to be produced.
    QCOMPARE(exception_type_name(typeid(std::runtime_error)), QStringLiteral("std::runtime_error"));
    QCOMPARE(exception_type_name(typeid(OddFailure)), QStringLiteral("(anonymous namespace)::OddFailure"));
}

QTEST_GUILESS_MAIN(TestExceptionText)
#include "tst_exception_text.moc"
