#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane::hud {

namespace detail {
struct SliderChannelState {
    struct Item {
        std::uint8_t value;
        std::chrono::steady_clock::time_point sent_at;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Item> values;
    bool sender_alive = true;
    bool receiver_alive = true;
};
} // namespace detail

// The sending end of a slider channel: unbounded, so send() never blocks. Dropping it
// closes the channel for the receiver.
class SliderSender {
public:
    SliderSender(SliderSender&& other) noexcept = default;
    SliderSender& operator=(SliderSender&& other) noexcept;
    SliderSender(const SliderSender&) = delete;
    SliderSender& operator=(const SliderSender&) = delete;
    ~SliderSender();

    // Queues a value; false (and nothing queued) when the receiving end is gone.
    bool send(std::uint8_t value);

private:
    friend std::pair<SliderSender, class SliderReceiver> make_slider_channel();
    explicit SliderSender(std::shared_ptr<detail::SliderChannelState> state)
        : state_(std::move(state)) {}
    void close();

    std::shared_ptr<detail::SliderChannelState> state_;
};

// The receiving end. Values come out in the order they were sent; values queued before the
// sender closed are still delivered, then the channel reports itself closed. Every value
// carries the moment it was sent, so that deadlines are measured between the sender's
// moments and do not depend on when the receiving thread gets to run.
class SliderReceiver {
public:
    using Clock = std::chrono::steady_clock;
    enum class Status { Value, Timeout, Closed };
    struct Received {
        Status status;
        std::uint8_t value = 0;      // valid when status is Value
        Clock::time_point sent_at{}; // valid when status is Value
    };

    SliderReceiver(SliderReceiver&& other) noexcept = default;
    SliderReceiver& operator=(SliderReceiver&& other) noexcept;
    SliderReceiver(const SliderReceiver&) = delete;
    SliderReceiver& operator=(const SliderReceiver&) = delete;
    ~SliderReceiver();

    // Waits without a limit; Closed once the channel is closed and empty.
    Received receive();
    // The next value sent no later than `deadline`; waits until then for one. Timeout when
    // the deadline has passed without such a value (a later value stays queued).
    Received receive_until(Clock::time_point deadline);
    // receive_until(now + timeout).
    Received receive_for(Clock::duration timeout) { return receive_until(Clock::now() + timeout); }

private:
    friend std::pair<SliderSender, SliderReceiver> make_slider_channel();
    explicit SliderReceiver(std::shared_ptr<detail::SliderChannelState> state)
        : state_(std::move(state)) {}
    void close();

    std::shared_ptr<detail::SliderChannelState> state_;
};

std::pair<SliderSender, SliderReceiver> make_slider_channel();

} // namespace quorvane::hud
