#pragma once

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

// What the walk does with a folder on the way that does not exist.
enum class MissingFolders { Refused, Made };

// The folder that holds the path's last component, and that component's name ("." for "/").
// On failure `folder` is closed and `error_number` says why, as the system would: ENOENT,
// ENOTDIR, EACCES, or ELOOP for a link on the way. A path that is not absolute or holds ".."
// (which a resolved path never does) is refused with EINVAL.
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
// once it is complete. Its name is short and of fixed length (temporary_file_name), so that it
// fits beside a file whose own name takes all 255 bytes a name may have.
struct TemporaryFile {
    FileDescriptor fd;
    std::string name;
    int error_number = 0;
};
TemporaryFile create_temporary_file(int folder);

// ".brivel-" and six random letters or digits.
std::string temporary_file_name();

}  // namespace brivel::shell
