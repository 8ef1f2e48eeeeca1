#pragma once

#include <functional>

namespace brivel::shell {

// Runs work as a detached task on a thread of its own. There is no cap on how many run at once:
// every service call blocks on its own connection, and a slow one must not hold up the others.
void spawn_task(std::function<void()> work);

// Runs work on the one thread that takes turns: each piece starts once everything handed over
// before it has ended, in the order handed over. The thread is started on first use and lives
// as long as the process.
void run_in_turn(std::function<void()> work);

}  // namespace brivel::shell
