// The row that puts its groups one below the other when they do not fit side by side: where its
// items go at a given width, and what it asks of the layouts around it.
#include "app/wrapping_row_layout.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

using namespace lichtsieb;

namespace {

// A widget that wants `hint` and can go down to `minimum`.
class Block : public QWidget {
public:
    Block(QWidget* parent, QSize hint, QSize minimum)
        : QWidget(parent)
        , hint_(hint) {
        setMinimumSize(minimum);
    }
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

} // namespace

class TestWrappingRowLayout : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void wrapped_text_gets_its_height_at_the_width_it_has();
};

void TestWrappingRowLayout::placement_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("side_by_side");
    // Two items with stretch 4 and 2, 10 apart; side by side they want their hints and 10.
    QTest::newRow("wide: shared out 4 to 2") << 1210 << true;
    QTest::newRow("just wide enough") << -1 << true;
    QTest::newRow("one pixel short: one below the other") << -2 << false;
    QTest::newRow("narrow, down to the widest minimum") << -3 << false;
}

void TestWrappingRowLayout::placement() {
    QFETCH(int, width);
    QFETCH(bool, side_by_side);
    QWidget host;
    auto* row = new WrappingRowLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* first = new Block(&host, QSize(600, 40), QSize(300, 40));
    auto* second = new Block(&host, QSize(300, 60), QSize(200, 60));
    row->addWidget(first, 4, Qt::AlignTop);
    row->addWidget(second, 2, Qt::AlignTop);
    if (width == -1)
        width = 600 + 10 + 300;
    else if (width == -2)
        width = 600 + 10 + 300 - 1;
    else if (width == -3)
        width = 300;

    // Never wider than the widest item needs.
    QCOMPARE(row->minimumSize().width(), 300);
    QCOMPARE(row->side_by_side_at(width), side_by_side);
    const int height = row->heightForWidth(width);
    row->setGeometry(QRect(0, 0, width, height));
    if (side_by_side) {
        QCOMPARE(height, 60);
        QCOMPARE(first->geometry().top(), 0);
        QCOMPARE(second->geometry().top(), 0);
        QCOMPARE(first->geometry().left(), 0);
        QCOMPARE(second->geometry().left(), first->geometry().right() + 1 + 10);
        QCOMPARE(second->geometry().right(), width - 1);
        // Each at least its hint; beyond the hints the widths follow the stretch factors.
        QVERIFY(first->width() >= first->sizeHint().width());
        QVERIFY(second->width() >= second->sizeHint().width());
        if (width > 910)
            QVERIFY(qAbs(first->width() - 2 * second->width()) <= 2);
        // Top-aligned items keep their own heights.
        QCOMPARE(first->height(), 40);
    } else {
        QCOMPARE(height, 40 + 10 + 60);
        QCOMPARE(first->geometry(), QRect(0, 0, width, 40));
        QCOMPARE(second->geometry(), QRect(0, 50, width, 60));
    }
    QCOMPARE(row->minimumHeightForWidth(width), height);
}

// An item whose text wraps is as high as its lines at the width it is given, side by side and
// one below the other.
void TestWrappingRowLayout::wrapped_text_gets_its_height_at_the_width_it_has() {
    QWidget host;
    auto* row = new WrappingRowLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* fixed = new QLabel(QStringLiteral("Knopfreihe"), &host);
    fixed->setMinimumWidth(400);
    auto* wrapped = new QLabel(
        QString(60, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("wwww ")), &host);
    wrapped->setWordWrap(true);
    row->addWidget(fixed, 4, Qt::AlignTop);
    row->addWidget(wrapped, 2, Qt::AlignTop);
    QVERIFY(row->hasHeightForWidth());
    for (const int width : {3000, 600}) {
        const int height = row->heightForWidth(width);
        row->setGeometry(QRect(0, 0, width, height));
        QCOMPARE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
        QVERIFY(wrapped->geometry().bottom() < height);
    }
    // Narrow, the wrapped text lies below and takes more lines than side by side at full width.
    QVERIFY(!row->side_by_side_at(600));
    QVERIFY(wrapped->geometry().top() > fixed->geometry().bottom());
}

QTEST_MAIN(TestWrappingRowLayout)
#include "tst_wrapping_row_layout.moc"
