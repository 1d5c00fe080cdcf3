/*
 * A queue of slider values, each stamped with its send time, shared through one reference-counted
 * state between the sender and receiver made together. Each side's close marks it dead under the
 * mutex and drops its reference. Destructors and move assignments close first, so the other side
 * always learns of it. A closed sender wakes a blocked receiver, which still drains queued values
 * before reporting Closed. A closed receiver empties the queue, and later sends then return false.
 */
#include "quorvane/hud/services/slider_channel.hpp"

namespace quorvane::hud {

std::pair<SliderSender, SliderReceiver> make_slider_channel() {
    auto state = std::make_shared<detail::SliderChannelState>();
    return {SliderSender(state), SliderReceiver(state)};
}

SliderSender& SliderSender::operator=(SliderSender&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

SliderSender::~SliderSender() {
    close();
}

void SliderSender::close() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
    }
    // Wakes a receiver blocked in receive or receive_until so it can see sender_alive turn false
    // and return Closed.
    state_->ready.notify_all();
    state_.reset();
}

bool SliderSender::send(std::uint8_t value) {
    if (!state_) {
        return false;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) {
            return false;
        }
        state_->values.push_back({value, std::chrono::steady_clock::now()});
    }
    state_->ready.notify_one();
    return true;
}

SliderReceiver& SliderReceiver::operator=(SliderReceiver&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

SliderReceiver::~SliderReceiver() {
    close();
}

void SliderReceiver::close() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        // Values nobody will read are discarded here, so the state holds no queue once the
        // receiver is gone.
        state_->values.clear();
    }
    state_.reset();
}

SliderReceiver::Received SliderReceiver::receive() {
    if (!state_) {
        return {Status::Closed};
    }
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->values.empty() || !state_->sender_alive; });
    if (state_->values.empty()) {
        return {Status::Closed};
    }
    const auto item = state_->values.front();
    state_->values.pop_front();
    return {Status::Value, item.value, item.sent_at};
}

SliderReceiver::Received SliderReceiver::receive_until(Clock::time_point deadline) {
    if (!state_) {
        return {Status::Closed};
    }
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline,
                             [&] { return !state_->values.empty() || !state_->sender_alive; });
    if (!state_->values.empty()) {
        const auto item = state_->values.front();
        // A value stamped after the deadline was sent while this wait was already timing out. It
        // stays queued for the next call, and this call reports Timeout, so the worker's quiet
        // window is not stretched by it.
        if (item.sent_at > deadline) {
            return {Status::Timeout};
        }
        state_->values.pop_front();
        return {Status::Value, item.value, item.sent_at};
    }
    if (!state_->sender_alive) {
        return {Status::Closed};
    }
    return {Status::Timeout};
}

} // namespace quorvane::hud
