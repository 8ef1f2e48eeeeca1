#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Opening what a scope check saw. The check looks at a path whose symbolic links have all been
// followed (resolve_links), so that path is opened here one component at a time from "/", never
// following a link: a folder that is swapped for a link after the check is refused with ELOOP
// rather than followed out of the scope.
namespace brivel::shell {

// An open file descriptor that is closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    int release();
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The path's components in order, without the empty ones and "." ("/a//./b/" gives a, b).
// ".." is a component like any other: what it means depends on the links before it.
std::vector<std::string_view> path_components(std::string_view path);

// The path without the "/" at its end, which only says that it names a folder; "/" stays "/".
std::string_view without_trailing_slashes(std::string_view path);

// What the walk does with a folder on the way that does not exist.
enum class MissingFolders { Refused, Made };

// The folder that holds the path's last component, and that component's name. A path that ends
// in "/", "/." or ".." names a folder by its form, as it does for the system: every component
// is then walked as a folder, and the answer is that folder itself, named "." (so is "/").
// A ".." goes back to the folder the walk came from; it stands in a resolved path only after a
// component the system could not walk into (resolve_links), where the walk stops as the system
// does. On failure `folder` is closed and `error_number` says why, as the system would: ENOENT,
// ENOTDIR, EACCES, or ELOOP for a link on the way. A path that is not absolute is refused with
// EINVAL.
struct ParentFolder {
    FileDescriptor folder;
    std::string name;
    int error_number = 0;
};
ParentFolder open_parent_folder(std::string_view path, MissingFolders missing);

// openat() of one entry of a folder that never follows a link at the entry: a link is refused
// with ELOOP, also where O_DIRECTORY would have said ENOTDIR. Answers the descriptor or -1 with
// errno set.
int open_entry(int folder, const std::string& name, int flags, unsigned mode = 0);

// A new, empty, exclusively created file in the folder, for a write that is renamed into place
// once it is complete. It has the permission bits `mode` (less the umask) from the moment it
// exists, so a caller that gives no more than the finished file's bits lets no one open it who
// could not open that file. Its name is short and of fixed length (temporary_file_name), so that
// it fits beside a file whose own name takes all 255 bytes a name may have.
struct TemporaryFile {
    FileDescriptor fd;
    std::string name;
    int error_number = 0;
};
TemporaryFile create_temporary_file(int folder, unsigned mode);

// A new, empty folder in the folder, named as a temporary file is, that only its owner may enter
// (0700, or less by the umask).
struct TemporaryFolder {
    std::string name;
    int error_number = 0;
};
TemporaryFolder create_temporary_folder(int folder);

// ".brivel-" and six random letters or digits.
std::string temporary_file_name();

// The permission bits the system gives a new file asked for with 0666: 0666 less the umask.
// Nothing when the umask cannot be read.
std::optional<unsigned> new_file_mode();

// Makes what was written to the open file reach the disk (fsync), so that a crash of the system
// cannot take it back; for a folder, the entries made in it. Answers 0 or the error number.
int sync_to_disk(int fd);

// Makes the entries of the folder (a descriptor of any kind, O_PATH too) as they are now reach
// the disk, so that a name a rename gave stays given after a crash of the system. A file system
// that cannot sync a folder, and a folder that may be written but not read (which cannot be
// opened to be synced), are no failure: nothing more can be done for them. Answers 0 or the
// error number.
int sync_folder(int folder);
// The same for the folder at `path`, which is followed as the system follows it.
int sync_folder_at(const std::string& path);

// Takes the place of fsync() in sync_to_disk and sync_folder, with fsync's own answer (0, or -1
// with errno set): tests see there which file is synced and when, or make the sync fail. Null,
// the default, is fsync itself.
using SyncCall = int (*)(int fd);
void replace_sync_call(SyncCall call);

// Is shown every temporary file create_temporary_file makes, the moment it is made and before
// anything is written to it; tests look at its mode there. Null, the default, shows it to no one.
using TemporaryFileWatcher = void (*)(int fd);
void watch_temporary_files(TemporaryFileWatcher watcher);

}  // namespace brivel::shell
