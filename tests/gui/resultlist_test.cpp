// The result list's model on its own: when its view hears of new rows, and the sort through a
// compare of whole rows.

#include "quarnel/resultlist.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace quarnel;

namespace {

QStringList captions(const TResultList& list) {
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r)
        texts << list.index(r, ColumnWord).data().toString();
    return texts;
}

} // namespace

class ResultListTest : public QObject {
    Q_OBJECT

private slots:
    void newRowsReachTheViewTogether() {
        TResultList list([](int) { return QIcon(); });
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        for (int i = 0; i < 50; ++i)
            list.append("W" + std::to_string(i), ImageWord, i, 2);
        // Not one row each: nothing until the frame ends or the listing says it is done.
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(inserted.count(), 0);
        list.flush();
        QCOMPARE(list.rowCount(), 50);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 49);
        list.flush();
        QCOMPARE(inserted.count(), 1);

        // A listing that pumps messages sees its rows at the end of the frame without a flush.
        list.append("LATE", ImageFullWord, 1, 4);
        QTRY_COMPARE(list.rowCount(), 51);
        QCOMPARE(list.index(50, ColumnWord).data(ResultImageRole).toInt(), ImageFullWord);
        QCOMPARE(list.index(50, ColumnPoints).data().toString(), QStringLiteral("1"));
        QCOMPARE(list.index(50, ColumnLength).data().toString(), QStringLiteral("4"));

        // Rows not yet told are dropped with the rest.
        list.append("GONE", ImageWord, 1, 4);
        list.clear();
        QCOMPARE(list.rowCount(), 0);
        QTest::qWait(3 * 16);
        QCOMPARE(list.rowCount(), 0);
    }

    void sortKeepsTiesInOrderAndTheSelectedRow() {
        TResultList list([](int) { return QIcon(); });
        const int rows = 1000;
        // Points repeat every 7 rows: many ties, each group in caption order before the sort.
        for (int i = 0; i < rows; ++i)
            list.append(QString::number(i).rightJustified(4, '0').toStdString(), ImageWord, i % 7,
                        4);
        list.flush();
        const QPersistentModelIndex selected = list.index(500, ColumnWord);
        list.append("LAST", ImageWord, 3, 4); // told by the sort itself
        long compares = 0;
        list.sortRows([&](const ResultRow& a, const ResultRow& b) {
            ++compares;
            return std::stoi(a.subItems[0]) < std::stoi(b.subItems[0]);
        });
        QCOMPARE(list.rowCount(), rows + 1);
        const double n = rows + 1;
        QVERIFY2(compares <= static_cast<long>(n * std::log2(n)),
                 qPrintable(QString::number(compares)));
        QStringList expected;
        for (int points = 0; points < 7; ++points) {
            for (int i = points; i < rows; i += 7)
                expected << QString::number(i).rightJustified(4, '0');
            if (points == 3)
                expected << QStringLiteral("LAST");
        }
        QCOMPARE(captions(list), expected);
        QVERIFY(selected.isValid());
        QCOMPARE(selected.data().toString(), QStringLiteral("0500"));
        QCOMPARE(list.row(selected.row()).caption, "0500");
    }
};

QTEST_MAIN(ResultListTest)
#include "resultlist_test.moc"
