// The toolkit helpers on plain GObjects and the default main context (no display needed):
// references are counted right, handlers and timeouts release what they hold and stop when
// their owner goes.
#include "quorvane/hud/gtk/gobject.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane::hud {
namespace {

using namespace std::chrono_literals;

guint refcount(gpointer object) {
    return G_OBJECT(object)->ref_count;
}

// Runs the default main context for `span`.
void run_for(std::chrono::milliseconds span) {
    const gint64 end = g_get_monotonic_time() + span.count() * 1000;
    while (g_get_monotonic_time() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

TEST(GRefTest, TakeRefAddsOneAdoptTakesOverAndCopiesCount) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    {
        auto taken = gref(object);
        EXPECT_EQ(refcount(object), 2u);
        auto copy = taken;
        EXPECT_EQ(refcount(object), 3u);
        auto moved = std::move(copy);
        EXPECT_EQ(refcount(object), 3u);
        EXPECT_FALSE(copy);
    }
    EXPECT_EQ(refcount(object), 1u);
    gpointer alive = object;
    g_object_add_weak_pointer(object, &alive);
    { auto adopted = GRef<GObject>::adopt(object); }
    EXPECT_EQ(alive, nullptr) << "an adopted reference must be dropped, not kept";
}

TEST(GRefTest, TakeRefSinksAFloatingReference) {
    GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(floating));
    gpointer alive = floating;
    g_object_add_weak_pointer(floating, &alive);
    {
        auto owned = gref(floating);
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(refcount(floating), 1u);
    }
    EXPECT_EQ(alive, nullptr);
}

// What a handler's callable holds is released with the connection: on disconnection by its
// Connection, or when the instance is finalized.
TEST(ConnectionTest, HandlerRunsUntilItsConnectionGoesAndReleasesWhatItHolds) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    GParamSpec* pspec =
        g_param_spec_ref_sink(g_param_spec_boolean("p", "p", "p", FALSE, G_PARAM_READABLE));
    auto held = std::make_shared<int>(0);
    {
        auto connection = Connection::make<void(GObject*, GParamSpec*)>(
            object, "notify", [held](GObject*, GParamSpec*) { ++*held; });
        EXPECT_EQ(held.use_count(), 2);
        g_signal_emit_by_name(object, "notify", pspec);
        EXPECT_EQ(*held, 1);
    }
    EXPECT_EQ(held.use_count(), 1);
    g_signal_emit_by_name(object, "notify", pspec);
    EXPECT_EQ(*held, 1) << "a disconnected handler ran";

    // A plain connection lives as long as the instance.
    connect_signal<void(GObject*, GParamSpec*)>(object, "notify",
                                                [held](GObject*, GParamSpec*) { ++*held; });
    EXPECT_EQ(held.use_count(), 2);
    g_object_unref(object);
    EXPECT_EQ(held.use_count(), 1);
    g_param_spec_unref(pspec);
}

TEST(ConnectionTest, OutlivingADisposedInstanceIsHarmless) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    auto connection = Connection::make<void(GObject*, GParamSpec*)>(object, "notify",
                                                                    [](GObject*, GParamSpec*) {});
    g_object_run_dispose(object); // drops every handler
    g_object_unref(object);
    // The connection's own reference keeps the instance; destroying it must not warn.
}

TEST(TimeoutTest, RunsEveryIntervalUntilDestroyedAndReleasesItsCallable) {
    auto ticks = std::make_shared<int>(0);
    {
        Timeout timeout(10ms, [ticks] {
            ++*ticks;
            return true;
        });
        run_for(100ms);
        EXPECT_GE(*ticks, 3);
        EXPECT_EQ(ticks.use_count(), 2);
    }
    EXPECT_EQ(ticks.use_count(), 1);
    const int seen = *ticks;
    run_for(50ms);
    EXPECT_EQ(*ticks, seen) << "a removed timeout ran";
}

TEST(TimeoutTest, ACallableThatAsksToStopIsRunOnce) {
    auto ticks = std::make_shared<int>(0);
    Timeout timeout(5ms, [ticks] {
        ++*ticks;
        return false;
    });
    run_for(60ms);
    EXPECT_EQ(*ticks, 1);
    EXPECT_EQ(ticks.use_count(), 1); // released as soon as the source ended
}

} // namespace
} // namespace quorvane::hud
