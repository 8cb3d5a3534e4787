#include "testsupport/vclapp.h"
#include "vcl/paintpacer.h"

#include <QPaintEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace vcl;

namespace {

// Counts its paints and remembers the value it showed last.
class Gauge : public QWidget {
public:
    int value = 0;
    int paints = 0;
    int shown = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        shown = value;
    }
};

class PaintPacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::testApplication();
        window = std::make_unique<QWidget>();
        gauge = new Gauge;
        (new QVBoxLayout(window.get()))->addWidget(gauge);
        new PaintPacer(window.get(), [this] { return clock; });
        window->resize(100, 100);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gauge->paints > 0; }));
    }

    void change(int value) {
        gauge->value = value;
        gauge->update();
        QCoreApplication::processEvents();
    }

    qint64 clock = 1000;
    std::unique_ptr<QWidget> window;
    Gauge* gauge = nullptr;
};

TEST_F(PaintPacerTest, ChangesWithinAFrameArePaintedTogetherAtItsEnd) {
    // The clock stands still: every change falls into the frame of the last paint.
    const int before = gauge->paints;
    for (int i = 1; i <= 50; ++i)
        change(i);
    EXPECT_LT(gauge->paints - before, 50);
    // The last change shows once the frame is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gauge->shown == 50; }));
}

TEST_F(PaintPacerTest, AChangeAfterTheFrameIsPaintedAtOnce) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return gauge->shown == 0; }));
    QTest::qWait(2 * PaintPacer::kFrameMs); // no frame end is pending
    const int before = gauge->paints;
    clock += PaintPacer::kFrameMs;
    change(7);
    EXPECT_EQ(gauge->paints, before + 1);
    EXPECT_EQ(gauge->shown, 7);
    // The next change within that frame waits for its end.
    change(8);
    EXPECT_EQ(gauge->shown, 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gauge->shown == 8; }));
}

} // namespace
