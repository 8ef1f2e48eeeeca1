/*
 * Runs work on detached threads. spawn_task starts one thread per piece, while run_in_turn feeds a
 * single TurnQueue, created on first use, whose one thread takes pieces from its deque one at a
 * time, in order.
 */
#include "task_runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace brivel::shell {

namespace {

class TurnQueue {
public:
    TurnQueue() { std::thread([this] { serve(); }).detach(); }

    void add(std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(work));
        }
        m_added.notify_one();
    }

private:
    [[noreturn]] void serve() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                // The predicate also covers spurious wake-ups and work added before the thread
                // began to wait.
                m_added.wait(lock, [this] { return !m_waiting.empty(); });
                work = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            // Work runs with the lock released, so add never waits for a running piece.
            work();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_added;
    std::deque<std::function<void()>> m_waiting;
};

}  // namespace

void spawn_task(std::function<void()> work) { std::thread(std::move(work)).detach(); }

void run_in_turn(std::function<void()> work) {
    // Never destroyed: its thread may be at work while the process ends.
    static auto* queue = new TurnQueue;
    queue->add(std::move(work));
}

}  // namespace brivel::shell
