/*
 * Checks the application object's loop: exceptions thrown from posted-event handlers and timer
 * slots end up as exception boxes, which DialogRecorder catches, while the loop keeps running.
 * ProcessMessages drains pending events and input without blocking, Terminate ends nested and main
 * loops, and the title and help file round-trip.
 */
#include "automation/exceptions.h"
#include "testsupport/dialogrecorder.h"
#include "testsupport/vclapp.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vcl;
using Kind = DialogRecorder::Kind;

namespace {

// Throws from its event handler for every posted event of type Throw.
class Thrower : public QObject {
public:
    // Throw and Count are custom event types above QEvent::User, so they never clash with Qt's own
    // events.
    static constexpr QEvent::Type Throw = QEvent::User;
    static constexpr QEvent::Type Count = static_cast<QEvent::Type>(QEvent::User + 1);
    int counted = 0;

    bool event(QEvent* e) override {
        if (e->type() == Throw)
            throw Exception("Handler failed");
        if (e->type() == Count) {
            ++counted;
            return true;
        }
        return QObject::event(e);
    }
};

class ApplicationTest : public ::testing::Test {
protected:
    // The title is reset each time because TitleAndHelpFile changes it and the exception box
    // caption uses it.
    void SetUp() override { testsupport::testApplication().setTitle("Vellacor"); }
};

TEST_F(ApplicationTest, ExceptionFromAHandlerReachesTheBoxAndTheLoopGoesOn) {
    DialogRecorder recorder;
    Thrower thrower;
    // Throw and Count alternate; counted reaching 2 shows that each Count after a throw was still
    // delivered.
    QCoreApplication::postEvent(&thrower, new QEvent(Thrower::Throw));
    QCoreApplication::postEvent(&thrower, new QEvent(Thrower::Count));
    QCoreApplication::postEvent(&thrower, new QEvent(Thrower::Throw));
    QCoreApplication::postEvent(&thrower, new QEvent(Thrower::Count));

    // A timer slot that throws: the exception crosses the signal, not the loop.
    QTimer failing;
    failing.setSingleShot(true);
    QObject::connect(&failing, &QTimer::timeout, [] { throw std::runtime_error("tick failed"); });
    failing.start(0);
    // Exit code 7 marks this exit, so exec returning 7 shows the loop ran until this timer fired.
    QTimer::singleShot(20, [] { QCoreApplication::exit(7); });

    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_EQ(thrower.counted, 2);
    const auto boxes = recorder.callsOf(Kind::ExceptionBox);
    // Three boxes: the two Throw events, then the timer slot's exception as boxes[2]; the text
    // gets a full stop.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Handler failed.");
    EXPECT_EQ(boxes[0].caption, "Vellacor");
    EXPECT_EQ(boxes[2].text, "tick failed.");
}

TEST_F(ApplicationTest, ProcessMessagesHandlesPendingEventsAndInputWithoutWaiting) {
    Thrower counter;
    QLineEdit edit;
    QCoreApplication::postEvent(&counter, new QEvent(Thrower::Count));
    QCoreApplication::postEvent(
        &edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
    Application::ProcessMessages();
    EXPECT_EQ(counter.counted, 1);
    EXPECT_EQ(edit.text(), "q");
    // A second call with nothing queued returns at once and counts nothing more.
    Application::ProcessMessages(); // nothing pending: returns at once
    EXPECT_EQ(counter.counted, 1);
}

TEST_F(ApplicationTest, TerminateEndsNestedLoopsAndTheMainLoop) {
    bool nestedEnded = false;
    QTimer::singleShot(0, [&] {
        // Queued before nested.exec starts, so it fires inside the nested loop. Terminate must end
        // that loop and the main one, or exec below would not return 0 with nestedEnded true.
        QTimer::singleShot(0, [] { Application::Terminate(); });
        QEventLoop nested;
        nested.exec();
        nestedEnded = true;
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(nestedEnded);
}

TEST_F(ApplicationTest, TitleAndHelpFile) {
    Application& app = testsupport::testApplication();
    app.setTitle("Plovette");
    app.setHelpFile("QUARNEL.HLP");
    EXPECT_EQ(application(), &app);
    EXPECT_EQ(app.Title(), "Plovette");
    // setTitle also sets Qt's application name.
    EXPECT_EQ(QCoreApplication::applicationName(), "Plovette");
    EXPECT_EQ(app.HelpFile(), "QUARNEL.HLP");
}

} // namespace
