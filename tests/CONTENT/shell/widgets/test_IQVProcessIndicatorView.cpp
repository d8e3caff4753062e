// The process view: how state and percentage are kept (capped, never moving back while running, 0
// when ready), from any thread without running the event loop inside the setter; the click on the
// round button; and what it draws.
#include "IColorUtil.h"
#include "IQVProcessIndicatorView.h"

#include "WidgetTestSupport.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

namespace {

class ProcessBar : public ::testing::Test {
protected:
    void SetUp() override { widgettest::useBuildBundle(); }
};

TEST_F(ProcessBar, StateAndPercentageFollowTheRules)
{
    const struct {
        int state1;
        double value1;
        int state2;
        double value2;
        int state;
        double shown;
    } cases[] = {
        {2, 40, 2, 30, 2, 40},   // a running bar never moves back
        {2, 40, 2, 0, 2, 0},     // except to 0
        {2, 100, 2, 60, 2, 60},  // from 100 the next lower value is taken
        {2, 20, 2, 150, 2, 100}, // capped
        {2, 40, 1, 70, 1, 0},    // ready to start shows an empty track
        {2, 40, 0, 30, 0, 30},   // disabled takes any value
        {0, 10, 2, 5, 2, 10},    // a value kept while disabled counts as the running value
        {1, 10, 2, 5, 2, 5},
    };
    for (const auto& c : cases) {
        IQVProcessIndicatorView view;
        view.setStateButton(c.state1, c.value1);
        view.setStateButton(c.state2, c.value2);
        EXPECT_EQ(view.buttonState(), c.state) << c.state1 << "/" << c.value1 << " then " << c.value2;
        EXPECT_EQ(view.indicatorValue(), c.shown) << c.state1 << "/" << c.value1 << " then " << c.value2;
    }
    IQVProcessIndicatorView view;
    view.setIndicatorState(45.7);
    EXPECT_EQ(view.indicatorState(), 45);
    EXPECT_EQ(IQVProcessIndicatorView::percentText(45.5), QStringLiteral("45.50 %"));
}

TEST_F(ProcessBar, TheSetterNeverRunsTheEventLoop)
{
    IQVProcessIndicatorView view;
    view.show();
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    view.setStateButton(2, 10);
    view.setStateButton(2, 20);
    EXPECT_FALSE(ran) << "a queued event ran inside the setter";
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }));
}

TEST_F(ProcessBar, RunnerThreadsSetThePairWhileTheWindowDraws)
{
    IQVProcessIndicatorView view;
    view.resize(300, 28);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    std::atomic<bool> done{false};
    std::atomic<int> finishedRunners{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < 4; ++t)
        runners.emplace_back([&view, &finishedRunners] {
            for (int i = 1; i <= 2000; ++i)
                view.setStateButton(2, (i % 100) + 0.5);
            ++finishedRunners;
        });
    std::thread reader([&] {
        while (!done) {
            const int state = view.buttonState();
            const double value = view.indicatorValue();
            EXPECT_TRUE(state == 0 || state == 2);
            EXPECT_LE(value, 100.0);
        }
    });
    while (finishedRunners < 4) {
        view.repaint();
        QCoreApplication::processEvents();
    }
    for (auto& r : runners)
        r.join();
    done = true;
    reader.join();
    // The redraws the threads asked for arrive on the main thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.buttonState(), 2);
    EXPECT_GT(view.indicatorValue(), 0);
}

TEST_F(ProcessBar, TheRoundButtonTakesClicksOnlyInsideAndWhenEnabled)
{
    IQVProcessIndicatorView view;
    view.resize(300, 28);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setStateButton(1, 0);
    view.repaint();
    const QRect frame = view.buttonFrame();
    ASSERT_EQ(frame.size(), QSize(28, 28));
    QSignalSpy clicked(&view, &IQVProcessIndicatorView::mainButtonClickedOn);
    QTest::mouseClick(&view, Qt::LeftButton, {}, frame.center());
    EXPECT_EQ(clicked.count(), 1);
    // A corner of the frame lies outside the circle.
    QTest::mouseClick(&view, Qt::LeftButton, {}, frame.topLeft() + QPoint(1, 1));
    EXPECT_EQ(clicked.count(), 1);
    // Pressed on the button, released outside: nothing.
    QTest::mousePress(&view, Qt::LeftButton, {}, frame.center());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(200, 14));
    EXPECT_EQ(clicked.count(), 1);
    view.setStateButton(0, 0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, frame.center());
    EXPECT_EQ(clicked.count(), 1);
}

// A click means what the button showed when it was pressed: one whose button changed before the
// release (a run ended or began meanwhile) is not sent, and neither is one that a step of a run held
// back while it kept the main thread, to come only after the run had ended.
TEST_F(ProcessBar, AClickIsTakenForWhatTheButtonShowedWhenItWasPressed)
{
    IQVProcessIndicatorView view;
    view.resize(300, 28);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setStateButton(1, 0);
    view.repaint();
    const QPoint at = view.buttonFrame().center();
    QSignalSpy clicked(&view, &IQVProcessIndicatorView::mainButtonClickedOn);
    const struct {
        int pressedOn;
        int releasedOn;
        int clicks;
    } cases[] = {
        {2, 1, 0}, // a stop pressed as its run ended
        {1, 2, 0}, // a start pressed as a scheduled run began
        {1, 1, 1},
        {2, 2, 1},
    };
    for (const auto& c : cases) {
        clicked.clear();
        view.setStateButton(c.pressedOn, 10);
        QTest::mousePress(&view, Qt::LeftButton, {}, at);
        view.setStateButton(c.releasedOn, 10);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
        EXPECT_EQ(clicked.count(), c.clicks) << c.pressedOn << " then " << c.releasedOn;
    }

    // A run's step keeps the main thread; the stop clicked meanwhile waits in the queue, and the run
    // has ended when it comes.
    clicked.clear();
    view.setStateButton(2, 40);
    QElapsedTimer held;
    held.start();
    QCoreApplication::postEvent(&view, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at), view.mapToGlobal(QPointF(at)),
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&view, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), view.mapToGlobal(QPointF(at)),
                                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    while (held.elapsed() < 1200) {
        // the step that holds the main thread
    }
    view.setStateButton(1, 0);
    EXPECT_TRUE(view.takesQueuedInput());
    QCoreApplication::sendPostedEvents(&view);
    EXPECT_EQ(clicked.count(), 0) << "the stop started the next run";
    // Once the queue has been taken, the button starts again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.takesQueuedInput(); }));
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicked.count(), 1);
}

// The window system stamps a press with the monotonic clock: the press is taken for what the button
// had drawn when it was made, also when the run ended a few milliseconds after it and the press is
// handled only after the end; a state drawn a moment before the press had not been seen yet.
TEST_F(ProcessBar, APressIsTakenByItsOwnTimeForWhatTheButtonHadDrawn)
{
    IQVProcessIndicatorView view;
    view.resize(300, 28);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPoint at = view.buttonFrame().center();
    QSignalSpy clicked(&view, &IQVProcessIndicatorView::mainButtonClickedOn);
    const auto monotonicMSecs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000;
    };
    const auto post = [&](QEvent::Type type, quint64 stamp) {
        auto* event = new QMouseEvent(type, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event->setTimestamp(stamp);
        QCoreApplication::postEvent(&view, event);
    };
    // Drawn, and on the screen long enough to be seen.
    const auto drawnAndSeen = [&](int state) {
        view.setStateButton(state, state == 2 ? 40 : 0);
        view.repaint();
        const quint64 drawn = monotonicMSecs();
        EXPECT_TRUE(QTest::qWaitFor([&] { return monotonicMSecs() > drawn + 150; }));
    };
    const struct {
        int shown;     // the state drawn and seen when the press is made
        int msAfter;   // when the change comes after the press (-1: none)
        int changesTo; // what the button shows when the press is handled
        int clicks;
    } cases[] = {
        {2, 10, 1, 0},  // a stop pressed 10 ms before its run ended
        {2, 0, 1, 0},   // ... in the millisecond of the end
        {1, 5, 2, 0},   // a start pressed as a scheduled run began
        {1, -1, 1, 1},  // a start, nothing changed
        {2, -1, 2, 1},  // a stop, nothing changed
    };
    for (const auto& c : cases) {
        clicked.clear();
        drawnAndSeen(c.shown);
        const quint64 pressed = monotonicMSecs();
        post(QEvent::MouseButtonPress, pressed);
        post(QEvent::MouseButtonRelease, pressed + 60);
        if (c.msAfter >= 0) {
            // The run's last step keeps the main thread: the press waits in the queue meanwhile.
            while (monotonicMSecs() < pressed + quint64(c.msAfter)) {
            }
            view.setStateButton(c.changesTo, c.changesTo == 2 ? 10 : 0);
            view.repaint();
        }
        QCoreApplication::sendPostedEvents(&view);
        EXPECT_EQ(clicked.count(), c.clicks) << c.shown << " then " << c.changesTo << " " << c.msAfter << " ms after the press";
    }

    // A state drawn a moment before the press had not been seen: the press meant the one before.
    clicked.clear();
    drawnAndSeen(2);
    view.setStateButton(1, 0);
    view.repaint();
    post(QEvent::MouseButtonPress, monotonicMSecs());
    post(QEvent::MouseButtonRelease, monotonicMSecs() + 60);
    QCoreApplication::sendPostedEvents(&view);
    EXPECT_EQ(clicked.count(), 0) << "a start drawn a moment before the press was taken";
}

TEST_F(ProcessBar, DrawsTheButtonTheTrackTheFillAndThePercentage)
{
    IQVProcessIndicatorView view;
    view.resize(300, 28);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setStateButton(2, 45.5);
    view.repaint();
    const QImage running = widgettest::grab(&view, QStringLiteral("ProcessBarRunning"));
    // The stop button is red, the filled part of the bar blue, the rest of the track light.
    const QColor stop = running.pixelColor(view.buttonFrame().center() + QPoint(-8, 0));
    EXPECT_GT(stop.red(), 150);
    EXPECT_LT(stop.green(), 120);
    const QColor filled = running.pixelColor(28 + 8 + 20, 2 + 10);
    EXPECT_GT(filled.blue(), 150);
    EXPECT_LT(filled.red(), 120);
    const QColor rest = running.pixelColor(300 - 8 - 20, 2 + 10);
    EXPECT_GT(rest.red(), 200);

    view.setStateButton(0, 0);
    view.repaint();
    const QImage disabled = widgettest::grab(&view, QStringLiteral("ProcessBarDisabled"));
    const QColor dim = disabled.pixelColor(28 + 8 + 20, 2 + 4);
    EXPECT_GT(dim.red(), 200);
    EXPECT_GT(dim.blue(), 200);
}

} // namespace
