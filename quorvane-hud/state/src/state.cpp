#include "quorvane/hud/state.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <quorvane/util/time.hpp>
#include <shared_mutex>
#include <utility>

namespace quorvane::hud {
namespace {

// One value behind its own reader-writer lock, with a version that every write
// advances.
//
// The value is kept as an immutable shared object, so that the reader-writer
// lock guards only a pointer: a reader holds it while it takes a reference, a
// writer while it swaps in a value built beforehand. Copying out, building and
// freeing values all happen outside it, so a reader (the toolkit thread) waits
// for a writer only for a pointer swap, however large the value; longer only when
// the scheduler stops the event thread inside that swap. Writers are serialised
// by a second mutex, so a read-modify-write is still one write.
template <class T> class Cell {
public:
    explicit Cell(T initial) : value_(std::make_shared<const T>(std::move(initial))) {}

    T get() const { return *snapshot(); }

    void set(T value) {
        std::lock_guard writer(write_mutex_);
        publish(std::make_shared<const T>(std::move(value)));
    }

    // Reads and rewrites the value as one write; counts as a change.
    template <class F> void modify(F&& f) {
        std::lock_guard writer(write_mutex_);
        T value = *value_; // no other writer can replace it while write_mutex_ is held
        f(value);
        publish(std::make_shared<const T>(std::move(value)));
    }

    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

private:
    std::shared_ptr<const T> snapshot() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    void publish(std::shared_ptr<const T> next) {
        {
            std::unique_lock lock(mutex_);
            value_.swap(next);
            version_.fetch_add(1, std::memory_order_release);
        }
        // `next` holds the old value now; it is released outside the lock.
    }

    std::mutex write_mutex_;
    mutable std::shared_mutex mutex_;
    std::shared_ptr<const T> value_;
    std::atomic<std::uint64_t> version_{0};
};

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

// The whole seconds from now until the deadline, 0 once it has passed.
std::optional<std::uint64_t> remaining_until(const std::optional<util::DateTime>& deadline) {
    if (!deadline) {
        return std::nullopt;
    }
    // Taken on the instants, in whole seconds, so that a deadline in any year from 0000 to
    // 9999 gives its exact count.
    const auto now = util::now().instant;
    if (deadline->instant <= now) {
        return 0;
    }
    return static_cast<std::uint64_t>(util::whole_seconds_between(now, deadline->instant).count());
}

// Builds the Active view of a session record or a "session_started" event.
SessionState::Active make_active(const util::SessionId& session_id, const util::EntryId& entry_id,
                                 const std::string& label,
                                 const std::optional<util::DateTime>& deadline,
                                 bool confirm_on_close) {
    auto remaining = remaining_until(deadline);
    return SessionState::Active{
        .session_id = session_id,
        .entry_id = entry_id,
        .label = label,
        .since = std::chrono::steady_clock::now(),
        .remaining = remaining,
        .confirm_on_close = confirm_on_close,
    };
}

const util::SessionId* current_session_id(const SessionState& state) {
    return std::visit(
        Overloaded{
            [](const SessionState::NoSession&) -> const util::SessionId* { return nullptr; },
            [](const auto& s) -> const util::SessionId* { return &s.session_id; },
        },
        state.value);
}

// The scale factor that the bar uses for a factor the daemon sent: finite positive
// factors kept within 0.5..4.0, anything else 1.0.
double clamp_scale_factor(double factor) {
    if (std::isfinite(factor) && factor > 0.0) {
        return std::clamp(factor, 0.5, 4.0);
    }
    return 1.0;
}

} // namespace

struct SharedState::Cells {
    Cell<SessionState> session{SessionState{SessionState::NoSession{}}};
    Cell<std::optional<api::VolumeInfo>> volume{std::nullopt};
    Cell<std::optional<api::BrightnessInfo>> brightness{std::nullopt};
    Cell<double> scale{1.0};
    Cell<std::vector<api::InternetStatusView>> internet{{}};
    Cell<bool> suspended{false};
    Cell<std::optional<api::DisplayState>> display{std::nullopt};
};

SharedState::SharedState() : cells_(std::make_shared<Cells>()) {}

SessionState SharedState::session_state() const {
    return cells_->session.get();
}
std::optional<api::VolumeInfo> SharedState::volume_info() const {
    return cells_->volume.get();
}
std::optional<api::BrightnessInfo> SharedState::brightness_info() const {
    return cells_->brightness.get();
}
double SharedState::scale_factor() const {
    return cells_->scale.get();
}
std::vector<api::InternetStatusView> SharedState::internet_status() const {
    return cells_->internet.get();
}
bool SharedState::is_suspended() const {
    return cells_->suspended.get();
}
std::optional<api::DisplayState> SharedState::display_state() const {
    return cells_->display.get();
}

void SharedState::set_volume(api::VolumeInfo info) {
    cells_->volume.set(std::move(info));
}
void SharedState::set_brightness(api::BrightnessInfo info) {
    cells_->brightness.set(std::move(info));
}
void SharedState::set_display(api::DisplayState state) {
    cells_->display.set(std::move(state));
}

CellVersions SharedState::versions() const {
    return CellVersions{
        .session = cells_->session.version(),
        .volume = cells_->volume.version(),
        .brightness = cells_->brightness.version(),
        .scale = cells_->scale.version(),
        .internet = cells_->internet.version(),
        .suspended = cells_->suspended.version(),
        .display = cells_->display.version(),
    };
}

void SharedState::handle_event(const api::Event& event) {
    using P = api::EventPayload;
    Cells& c = *cells_;
    std::visit(
        Overloaded{
            [&](const P::StateChanged& e) {
                c.suspended.set(false);
                c.internet.set(e.snapshot.internet_status);
                if (const auto& s = e.snapshot.current_session) {
                    // The session's own wire state is not consulted: a warning or an
                    // expiry shows again only when the daemon sends it as an event.
                    c.session.set(SessionState{make_active(s->session_id, s->entry_id, s->label,
                                                           s->deadline, s->confirm_on_close)});
                } else {
                    c.session.set(SessionState{SessionState::NoSession{}});
                }
            },
            [&](const P::SessionStarted& e) {
                c.session.set(SessionState{make_active(e.session_id, e.entry_id, e.label,
                                                       e.deadline, e.confirm_on_close)});
            },
            [&](const P::WarningIssued& e) {
                c.session.modify([&](SessionState& view) {
                    auto warn = [&](const auto& s) {
                        if (s.session_id != e.session_id) {
                            return;
                        }
                        SessionState::Warned warned{
                            .session_id = s.session_id,
                            .entry_id = s.entry_id,
                            .label = s.label,
                            .since = std::chrono::steady_clock::now(),
                            .remaining = e.time_remaining.secs,
                            .message = e.message,
                            .severity = e.severity,
                            .confirm_on_close = s.confirm_on_close,
                        };
                        view.value = std::move(warned);
                    };
                    if (const auto* active = std::get_if<SessionState::Active>(&view.value)) {
                        warn(*active);
                    } else if (const auto* w = std::get_if<SessionState::Warned>(&view.value)) {
                        warn(*w);
                    }
                });
            },
            [&](const P::SessionExpiring& e) {
                const SessionState view = c.session.get();
                const util::SessionId* id = current_session_id(view);
                if (id != nullptr && *id == e.session_id) {
                    c.session.set(
                        SessionState{SessionState::Expiring{e.session_id, "Time expired"}});
                }
            },
            [&](const P::SessionEnded& e) {
                const SessionState view = c.session.get();
                const util::SessionId* id = current_session_id(view);
                if (id != nullptr && *id == e.session_id) {
                    c.session.set(SessionState{SessionState::NoSession{}});
                }
            },
            [&](const P::VolumeChanged& e) {
                c.volume.modify([&](std::optional<api::VolumeInfo>& info) {
                    if (!info) {
                        info = api::VolumeInfo{
                            .percent = 0,
                            .muted = false,
                            .available = true,
                            .backend = std::nullopt,
                            .restrictions = {.max_volume = std::nullopt,
                                             .min_volume = std::nullopt,
                                             .allow_mute = true,
                                             .allow_change = true},
                        };
                    }
                    info->percent = e.percent;
                    info->muted = e.muted;
                });
            },
            [&](const P::BrightnessChanged& e) {
                c.brightness.modify([&](std::optional<api::BrightnessInfo>& info) {
                    if (!info) {
                        info = api::BrightnessInfo{
                            .percent = 0,
                            .available = true,
                            .backend = std::nullopt,
                            .device = std::nullopt,
                            .restrictions = {.max_brightness = std::nullopt,
                                             .min_brightness = std::nullopt,
                                             .allow_change = true},
                            .auto_available = e.auto_enabled,
                            .auto_enabled = false,
                        };
                    }
                    info->percent = e.percent;
                    info->auto_enabled = e.auto_enabled;
                });
            },
            [&](const P::HudScaleChanged& e) { c.scale.set(clamp_scale_factor(e.factor)); },
            [&](const P::InternetStatusChanged& e) {
                c.internet.modify([&](std::vector<api::InternetStatusView>& list) {
                    update_internet_target(list, e.target, e.available);
                });
            },
            [&](const P::DisplayModeChanged& e) { c.display.set(e.state); },
            [&](const P::SystemSuspending&) { c.suspended.set(true); },
            // Nothing of these shows in the bar. A resume leaves the suspended flag
            // set until the next full state arrives.
            [](const P::PolicyReloaded&) {},
            [](const P::EntryAvailabilityChanged&) {},
            [](const P::SystemResumed&) {},
            [](const P::Shutdown&) {},
            [](const P::AuditEntry&) {},
        },
        event.payload.value);
}

void update_internet_target(std::vector<api::InternetStatusView>& list, std::string_view target,
                            bool available) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const api::InternetStatusView& v) {
        return v.target == target;
    });
    if (it != list.end()) {
        it->available = available;
    } else {
        list.push_back(api::InternetStatusView{std::string(target), available});
    }
}

} // namespace quorvane::hud
