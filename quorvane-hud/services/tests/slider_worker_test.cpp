// The slider channel and the worker loop that turns a burst of slider values into one
// command, with a recording command in place of the daemon.
#include "quorvane/hud/services/slider_channel.hpp"
#include "quorvane/hud/services/slider_worker.hpp"
#include "quorvane/hud/testing/log_capture.hpp"
#include "send_burst.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorvane::hud;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvane::hud::testing::send_burst;

TEST(SliderChannel, DeliversInOrderThenReportsClosed) {
    auto [tx, rx] = make_slider_channel();
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    EXPECT_EQ(rx.receive().value, 1);
    const auto second = rx.receive_for(1ms);
    EXPECT_EQ(second.status, SliderReceiver::Status::Value);
    EXPECT_EQ(second.value, 2);
    EXPECT_EQ(rx.receive_for(5ms).status, SliderReceiver::Status::Timeout);

    // Values sent before the sender went away are still delivered, then the channel is closed.
    EXPECT_TRUE(tx.send(3));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.receive().value, 3);
    EXPECT_EQ(rx.receive().status, SliderReceiver::Status::Closed);
    EXPECT_EQ(rx.receive_for(1s).status, SliderReceiver::Status::Closed);
}

TEST(SliderChannel, ClosingWakesABlockedReceiver) {
    auto [tx, rx] = make_slider_channel();
    auto got = SliderReceiver::Status::Value;
    std::thread waiter([&, rx = std::move(rx)]() mutable { got = rx.receive().status; });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(tx); }
    waiter.join();
    EXPECT_EQ(got, SliderReceiver::Status::Closed);
}

// Deadlines compare the moments the values were sent: a receiver that comes late still sees
// that the next value was sent after the deadline, and leaves it queued.
TEST(SliderChannel, DeadlinesFollowTheSendersMoments) {
    auto [tx, rx] = make_slider_channel();
    tx.send(1);
    std::this_thread::sleep_for(60ms);
    tx.send(2);
    const auto first = rx.receive();
    ASSERT_EQ(first.status, SliderReceiver::Status::Value);
    EXPECT_EQ(rx.receive_until(first.sent_at + 50ms).status, SliderReceiver::Status::Timeout);
    const auto second = rx.receive_until(first.sent_at + 1s);
    ASSERT_EQ(second.status, SliderReceiver::Status::Value);
    EXPECT_EQ(second.value, 2);
    EXPECT_GE(second.sent_at - first.sent_at, 60ms);
}

TEST(SliderChannel, SendingToAGoneReceiverIsRefused) {
    auto [tx, rx] = make_slider_channel();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(5));
}

namespace {

// Runs run_slider_worker on its own thread with a command that records what it was given.
class RecordingWorker {
public:
    // Each command takes `duration` before it reports `result`, like a slow daemon.
    explicit RecordingWorker(CommandResult result = {},
                             std::chrono::milliseconds duration = std::chrono::milliseconds(0)) {
        auto [tx, rx] = make_slider_channel();
        tx_.emplace(std::move(tx));
        thread_ = std::thread([this, result, duration, rx = std::move(rx)]() mutable {
            run_slider_worker(
                std::move(rx),
                [this, result, duration](std::uint8_t v) {
                    {
                        std::lock_guard lock(mutex_);
                        sent_.push_back({v, Clock::now()});
                    }
                    std::this_thread::sleep_for(duration);
                    return result;
                },
                "volume");
            finished_ = true;
        });
    }
    ~RecordingWorker() {
        close();
        thread_.join();
    }

    // The moment just before the value goes in: the channel stamps it no earlier than this, so
    // the quiet time measured from here is never longer than the worker's own.
    Clock::time_point send(std::uint8_t v) {
        const auto before = Clock::now();
        tx_->send(v);
        return before;
    }
    void close() { tx_.reset(); }
    void join() { thread_.join(); }
    bool finished() const { return finished_; }

    struct Sent {
        std::uint8_t value;
        Clock::time_point at;
    };
    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::optional<SliderSender> tx_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::atomic<bool> finished_ = false;
};

} // namespace

TEST(SliderWorker, ABurstSendsOnlyItsLastValueAfterTheQuietTime) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        RecordingWorker worker;
        const auto last = send_burst([&](std::uint8_t v) { return worker.send(v); }, {10, 20, 30});
        if (!last) {
            continue;
        }
        std::this_thread::sleep_for(200ms);
        const auto sent = worker.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].value, 30);
        EXPECT_GE(sent[0].at - *last, kSliderQuiet);
        return;
    }
    FAIL() << "no burst went out with gaps below the quiet time";
}

TEST(SliderWorker, ValuesFurtherApartThanTheQuietTimeAreSentEach) {
    RecordingWorker worker;
    worker.send(10);
    std::this_thread::sleep_for(kSliderQuiet + 60ms);
    worker.send(20);
    std::this_thread::sleep_for(kSliderQuiet + 150ms);
    const auto sent = worker.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value, 10);
    EXPECT_EQ(sent[1].value, 20);
}

TEST(SliderWorker, ValuesQueuedDuringASlowCommandCollapseToTheNewest) {
    RecordingWorker worker({}, 400ms);
    worker.send(1);
    std::this_thread::sleep_for(kSliderQuiet + 30ms); // the command for 1 is under way
    for (const std::uint8_t v : {2, 3, 4, 5}) {
        worker.send(v);
        std::this_thread::sleep_for(70ms); // further apart than the quiet time
    }
    std::this_thread::sleep_for(400ms + kSliderQuiet + 200ms);
    const auto sent = worker.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value, 1);
    EXPECT_EQ(sent[1].value, 5);
}

TEST(SliderWorker, ClosingDropsTheWaitingValueAndEndsTheWorker) {
    RecordingWorker worker;
    worker.send(10);
    worker.close();
    std::this_thread::sleep_for(kSliderQuiet + 100ms);
    EXPECT_TRUE(worker.finished());
    EXPECT_TRUE(worker.sent().empty());
}

TEST(SliderWorker, LogsAFailedCommandAndGoesOn) {
    log::testing::Capture capture("trace");
    RecordingWorker worker(std::unexpected(std::string("Server error: no mixer")));
    worker.send(7);
    ASSERT_TRUE(capture.wait_until([](const auto& r) { return !r.empty(); }, 2s));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_EQ(records[0].target, "quorvane_hud::app");
    EXPECT_EQ(records[0].message, "Failed to set volume: Server error: no mixer");

    worker.send(8);
    ASSERT_TRUE(capture.wait_until([](const auto& r) { return r.size() == 2; }, 2s));
    EXPECT_EQ(worker.sent().size(), 2u);
}

TEST(SliderPercent, ClampsToZeroToHundredThenTruncates) {
    struct Row {
        double requested;
        std::uint8_t sent;
    };
    const std::vector<Row> rows = {{37.9, 37},
                                   {-3, 0},
                                   {140, 100},
                                   {88, 88},
                                   {100, 100},
                                   {0, 0},
                                   {99.99, 99},
                                   {0.5, 0},
                                   {-0.5, 0},
                                   {std::numeric_limits<double>::quiet_NaN(), 0},
                                   {std::numeric_limits<double>::infinity(), 100}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.requested);
        EXPECT_EQ(slider_percent(r.requested), r.sent);
    }
}
