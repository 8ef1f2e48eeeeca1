#include "path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <random>
#include <vector>

namespace brivel::shell {

namespace {

// Enough tries that only a folder filled on purpose runs out of free names.
constexpr int kTemporaryNameTries = 100;

std::atomic<TemporaryFileWatcher> g_temporary_file_watcher{nullptr};
std::atomic<SyncCall> g_sync_call{nullptr};

// The folder `name` of `folder`, opened only to walk on from it: no right to read it is
// needed, only to search it, as for any path the system walks. O_DIRECTORY has a folder that is
// mounted on demand mounted, as a walk by path would.
FileDescriptor open_folder_step(int folder, const std::string& name, int& error_number) {
    FileDescriptor next(open_entry(folder, name, O_PATH | O_DIRECTORY));
    if (!next)
        error_number = errno;
    return next;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> components;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (!component.empty() && component != ".")
            components.push_back(component);
    }
    return components;
}

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    return path;
}

ParentFolder open_parent_folder(std::string_view path, MissingFolders missing) {
    ParentFolder parent;
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        parent.error_number = EINVAL;
        return parent;
    }
    const auto views = path_components(path);
    const std::vector<std::string> components(views.begin(), views.end());
    const bool names_folder = path.ends_with('/') || path.ends_with("/.") ||
                              (!components.empty() && components.back() == "..");
    const std::size_t steps = names_folder ? components.size() : components.size() - 1;
    // The folders walked into, the current one at the back. Those before it are kept only where
    // a ".." is to come, which goes back to the one before rather than to whatever the current
    // one's parent is by then. A path that climbs makes no folder: the scope was checked where
    // it ends, not where it passes on the way.
    const bool climbs = std::find(components.begin(), components.end(), "..") != components.end();
    if (climbs)
        missing = MissingFolders::Refused;
    std::vector<FileDescriptor> folders;
    folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folders.back()) {
        parent.error_number = errno;
        return parent;
    }
    for (std::size_t i = 0; i < steps; ++i) {
        if (components[i] == "..") {
            if (folders.size() > 1)
                folders.pop_back();
            continue;
        }
        const int folder = folders.back().get();
        int error_number = 0;
        FileDescriptor next = open_folder_step(folder, components[i], error_number);
        if (!next && error_number == ENOENT && missing == MissingFolders::Made) {
            // Made as mkdir -p makes it; one made meanwhile by someone else does as well.
            if (::mkdirat(folder, components[i].c_str(), 0777) != 0 && errno != EEXIST) {
                parent.error_number = errno;
                return parent;
            }
            error_number = 0;
            next = open_folder_step(folder, components[i], error_number);
        }
        if (!next) {
            parent.error_number = error_number;
            return parent;
        }
        if (climbs)
            folders.push_back(std::move(next));
        else
            folders.back() = std::move(next);
    }
    parent.folder = std::move(folders.back());
    parent.name = names_folder ? "." : components.back();
    return parent;
}

int open_entry(int folder, const std::string& name, int flags, unsigned mode) {
    int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ENOTDIR && (flags & O_DIRECTORY) != 0) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return fd;
}

std::string temporary_file_name() {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string name = ".brivel-";
    for (int i = 0; i < 6; ++i)
        name += kLetters[pick(random)];
    return name;
}

namespace {

// An entry of a fresh name, made by `make`, which answers whether it made one: the names are
// tried until one is free, or until the entry fails for any other reason than a name taken.
template <typename Entry, typename Make>
Entry with_fresh_name(Make make) {
    Entry temporary;
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        temporary.name = temporary_file_name();
        if (make(temporary))
            return temporary;
        if (errno != EEXIST)
            break;
    }
    temporary.error_number = errno;
    temporary.name.clear();
    return temporary;
}

}  // namespace

TemporaryFile create_temporary_file(int folder, unsigned mode) {
    return with_fresh_name<TemporaryFile>([&](TemporaryFile& temporary) {
        // A new file of its own, never one a link leads to: O_EXCL refuses any entry there.
        temporary.fd = FileDescriptor(
            open_entry(folder, temporary.name, O_WRONLY | O_CREAT | O_EXCL, mode & 0777));
        if (!temporary.fd)
            return false;
        if (auto watcher = g_temporary_file_watcher.load())
            watcher(temporary.fd.get());
        return true;
    });
}

TemporaryFolder create_temporary_folder(int folder) {
    return with_fresh_name<TemporaryFolder>([&](TemporaryFolder& temporary) {
        return ::mkdirat(folder, temporary.name.c_str(), 0700) == 0;
    });
}

std::optional<unsigned> new_file_mode() {
    // Read where the kernel shows it: umask() itself only answers by setting a new mask, which
    // every other thread would create its files with for that moment.
    const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!status)
        return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk;
    for (;;) {
        const ssize_t count = ::read(status.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(chunk.data(), static_cast<std::size_t>(count));
    }
    constexpr std::string_view kField = "\nUmask:\t";
    const auto at = text.find(kField);
    if (at == std::string::npos)
        return std::nullopt;
    unsigned mask = 0;
    const char* digits = text.data() + at + kField.size();
    const auto [end, error] = std::from_chars(digits, text.data() + text.size(), mask, 8);
    if (error != std::errc() || end == digits)
        return std::nullopt;
    return 0666u & ~mask;
}

int sync_to_disk(int fd) {
    const SyncCall replaced = g_sync_call.load();
    for (;;) {
        if ((replaced ? replaced(fd) : ::fsync(fd)) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int sync_folder(int folder) {
    // fsync needs a descriptor that was opened for reading; the walk's are O_PATH.
    const FileDescriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable)
        return errno == EACCES ? 0 : errno;
    const int error_number = sync_to_disk(readable.get());
    return error_number == EINVAL ? 0 : error_number;
}

int sync_folder_at(const std::string& path) {
    const FileDescriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder ? sync_folder(folder.get()) : errno;
}

void replace_sync_call(SyncCall call) {
    g_sync_call.store(call);
}

void watch_temporary_files(TemporaryFileWatcher watcher) {
    g_temporary_file_watcher.store(watcher);
}

}  // namespace brivel::shell
