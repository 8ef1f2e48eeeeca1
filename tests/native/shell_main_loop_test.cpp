#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "main_loop.h"

namespace brivel::shell::gtk {
namespace {

// Runs the default context's loop until `body` (called from within it) or a time limit ends it.
template <typename Body>
void run_loop(Body body) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    struct Start {
        GMainLoop* loop;
        Body* body;
    } start{loop, &body};
    g_idle_add(
        +[](gpointer data) {
            auto* s = static_cast<Start*>(data);
            (*s->body)(s->loop);
            return gboolean(G_SOURCE_REMOVE);
        },
        &start);
    guint limit = g_timeout_add(
        5000,
        +[](gpointer l) {
            ADD_FAILURE() << "the loop ran into its time limit";
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return gboolean(G_SOURCE_REMOVE);
        },
        loop);
    g_main_loop_run(loop);
    g_source_remove(limit);
    g_main_loop_unref(loop);
}

TEST(RunOnMainLoop, WorkFromAnotherThreadRunsOnTheLoopsThread) {
    const auto loop_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    std::thread worker;
    run_loop([&](GMainLoop* loop) {
        worker = std::thread([&, loop] {
            run_on_main_loop([&, loop] {
                ran_on = std::this_thread::get_id();
                g_main_loop_quit(loop);
            });
        });
    });
    worker.join();
    EXPECT_EQ(ran_on, loop_thread);
}

TEST(RunOnMainLoop, WorkFromWithinTheLoopRunsAtOnce) {
    bool ran_at_once = false;
    run_loop([&](GMainLoop* loop) {
        bool ran = false;
        run_on_main_loop([&] { ran = true; });
        ran_at_once = ran;
        g_main_loop_quit(loop);
    });
    EXPECT_TRUE(ran_at_once);
}

// A late answer of a service call once the loop has ended: run in place it would reach the page
// from the task's thread.
TEST(RunOnMainLoop, WorkAfterTheLoopHasEndedNeverRunsInPlace) {
    run_loop([](GMainLoop* loop) { g_main_loop_quit(loop); });
    std::atomic<bool> ran = false;
    std::thread([&] { run_on_main_loop([&] { ran = true; }); }).join();
    run_on_main_loop([&] { ran = true; });
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace brivel::shell::gtk
