// The pause timer of the sync loop and the pairing poll: it fires once per start, and a
// stopped or restarted timer never delivers the expiry it replaced.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "platform/ContinuousTimer.h"

using namespace zelu;
using namespace std::chrono_literals;

TEST(ContinuousTimer, FiresOncePerStart) {
    ContinuousTimer timer;
    QSignalSpy fired(&timer, &ContinuousTimer::timeout);
    timer.start(0ms);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_FALSE(timer.isActive());
    timer.start(5ms);
    ASSERT_TRUE(fired.wait(5000));
    QTest::qWait(50);
    EXPECT_EQ(fired.size(), 2);
}

TEST(ContinuousTimer, StopDropsAnExpiryAlreadyDue) {
    ContinuousTimer timer;
    QSignalSpy fired(&timer, &ContinuousTimer::timeout);
    timer.start(1ms);
    QThread::msleep(20);  // expired, but the event loop has not seen it yet
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    QTest::qWait(50);
    EXPECT_EQ(fired.size(), 0);
}

TEST(ContinuousTimer, RestartReplacesThePendingExpiry) {
    ContinuousTimer timer;
    QSignalSpy fired(&timer, &ContinuousTimer::timeout);
    timer.start(1ms);
    QThread::msleep(20);
    timer.start(std::chrono::minutes(10));
    QTest::qWait(50);
    EXPECT_EQ(fired.size(), 0);
    EXPECT_TRUE(timer.isActive());
}
