#pragma once

// File systems that a test mounts for itself alone (a read-only one, a full one, a file bound
// over the machine's own), without touching the machine's.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace brivel::test {

// Runs `body` on a thread of its own whose mount namespace is its own too: what it mounts there
// is seen by that thread alone and goes with it. Answers why not, without running `body`, when
// the machine gives no mount namespace (without privilege, or in a confined container).
inline std::optional<std::string> in_own_mount_namespace(const std::function<void()>& body) {
    std::optional<std::string> unavailable;
    std::thread([&] {
        // Unsharing the mount namespace also unshares the thread's file-system state, which
        // threads may do one by one.
        if (::unshare(CLONE_NEWNS) != 0) {
            unavailable = "no mount namespace on this machine (unshare(CLONE_NEWNS): " +
                          std::string(std::strerror(errno)) + ")";
            return;
        }
        // Nothing mounted here may reach the machine's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ADD_FAILURE() << "the new mount namespace cannot be made private: "
                          << std::strerror(errno);
            return;
        }
        body();
    }).join();
    return unavailable;
}

}  // namespace brivel::test
