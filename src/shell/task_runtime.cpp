#include "task_runtime.h"

#include <thread>

namespace brivel::shell {

void spawn_task(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace brivel::shell
