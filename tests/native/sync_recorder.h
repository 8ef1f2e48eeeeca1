#pragma once

// Stand-ins for fsync() at the seam of the file writes (replace_sync_call). SyncRecorder notes
// every sync with what the file or folder synced held and what stood under the name being
// written at that moment, and it can make a sync fail as a failing disk would. SyncsSkipped
// answers every sync at once, for the tests of what a write leaves and where, not of when it
// reaches the disk. Neither syncs: a busy disk takes hundreds of milliseconds for each sync,
// which a test of many writes would pay many times over for nothing it checks.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folder_listing.h"
#include "path_walk.h"

namespace brivel::test {

struct SyncSeen {
    bool folder = false;  // a folder was synced, not a file
    ino_t inode = 0;
    unsigned mode = 0;    // the synced entry's permission bits
    std::string content;  // a synced file's whole content, read back through its descriptor
    // What the name being written held at that moment; nothing when there was no entry.
    std::optional<std::string> target;
};

// One at a time, for as long as it lives; the syncs go to fsync() itself again after it.
class SyncRecorder {
public:
    explicit SyncRecorder(std::filesystem::path target) : m_target(std::move(target)) {
        s_current = this;
        shell::replace_sync_call(&SyncRecorder::sync);
    }
    ~SyncRecorder() {
        shell::replace_sync_call(nullptr);
        s_current = nullptr;
    }
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    const std::vector<SyncSeen>& seen() const { return m_seen; }
    void clear() { m_seen.clear(); }
    // Every later sync of a file, or of a folder, fails with the error number (0: none does);
    // once: only the next one does.
    void fail_files_with(int error_number, bool once = false) {
        m_file_failure = error_number;
        m_file_failure_once = once;
    }
    void fail_folders_with(int error_number, bool once = false) {
        m_folder_failure = error_number;
        m_folder_failure_once = once;
    }

private:
    static int sync(int fd) {
        SyncRecorder& self = *s_current;
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return -1;
        SyncSeen seen{S_ISDIR(status.st_mode), status.st_ino, status.st_mode & 07777u, "", {}};
        if (!seen.folder)
            seen.content = file_contents(fmt::format("/proc/self/fd/{}", fd));
        std::error_code ignored;
        if (std::filesystem::symlink_status(self.m_target, ignored).type() !=
            std::filesystem::file_type::not_found)
            seen.target = file_contents(self.m_target);
        int& failure_of_kind = seen.folder ? self.m_folder_failure : self.m_file_failure;
        const int failure = failure_of_kind;
        if (seen.folder ? self.m_folder_failure_once : self.m_file_failure_once)
            failure_of_kind = 0;
        self.m_seen.push_back(std::move(seen));
        if (failure != 0) {
            errno = failure;
            return -1;
        }
        return 0;
    }

    static inline SyncRecorder* s_current = nullptr;

    std::filesystem::path m_target;
    std::vector<SyncSeen> m_seen;
    int m_file_failure = 0;
    int m_folder_failure = 0;
    bool m_file_failure_once = false;
    bool m_folder_failure_once = false;
};

// For as long as it lives, every sync of the file writes succeeds at once without syncing.
class SyncsSkipped {
public:
    SyncsSkipped() {
        shell::replace_sync_call([](int) { return 0; });
    }
    ~SyncsSkipped() { shell::replace_sync_call(nullptr); }
    SyncsSkipped(const SyncsSkipped&) = delete;
    SyncsSkipped& operator=(const SyncsSkipped&) = delete;
};

}  // namespace brivel::test
