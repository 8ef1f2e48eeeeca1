#include "file_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "path_text.h"
#include "path_walk.h"
#include "regular_file.h"
#include "task_runtime.h"

namespace brivel::shell {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The text of the argument `key`, where the arguments hold it: a file's content may be megabytes.
Result<std::string_view> string_argument(const nlohmann::json& arguments,
                                         std::string_view operation, const char* key) {
    auto member = arguments.find(key);
    if (member == arguments.end() || !member->is_string())
        return Error{fmt::format("fs|{}: the argument {} must be a string", operation, key)};
    return std::string_view(member->get_ref<const std::string&>());
}

std::string error_text(std::string_view operation, const std::string& path,
                       const std::error_code& error) {
    return fmt::format("fs|{}: {}: {}", operation, path_text(path), error.message());
}

Error errno_error(std::string_view operation, const std::string& path, int error_number) {
    return Error{
        error_text(operation, path, std::error_code(error_number, std::generic_category()))};
}

Result<std::string> read_whole_file(std::string_view operation, const std::string& path) {
    // Only a regular file is read: a named pipe would wait for a writer for ever, and a device
    // such as /dev/zero never ends.
    const RegularFile file = open_resolved_regular_file(path);
    if (file.fd < 0) {
        if (file.error_number != 0)
            return errno_error(operation, path, file.error_number);
        return Error{fmt::format("fs|{}: {}: not a regular file", operation, path_text(path))};
    }
    const FileDescriptor fd(file.fd);
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno_error(operation, path, errno);
        if (count == 0)
            return bytes;
        bytes.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

// A replaced file at least this large is let go off the write's way (held_for_release).
constexpr off_t kLargeReplacedFile = off_t{1} << 20;

// The file that a write is about to replace, held open when the rename will free its blocks: the
// system frees them when its last name goes, and for some megabytes that takes milliseconds that
// the page would wait for. Held, the file loses only its name in the rename, and its blocks go
// when the holder lets go (let_go), on a thread of its own.
FileDescriptor held_for_release(int folder, const std::string& name, const struct stat& file) {
    if (!S_ISREG(file.st_mode) || file.st_nlink != 1 || file.st_size < kLargeReplacedFile)
        return {};
    return FileDescriptor(open_entry(folder, name, O_PATH));
}

void let_go(FileDescriptor file) {
    if (file)
        spawn_task([fd = file.release()] { ::close(fd); });
}

// Writes all of `bytes` to the descriptor; answers the error number of a failure, or 0.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// Writes beside the target and renames over it, so a failed write never leaves the target
// half-written, and removes what it wrote on every failure. The new content reaches the disk
// before it takes the name, and the name after: without that, a crash of the system soon after
// could leave an empty or partial file under the name of the user's backup. The temporary file
// is a new one in the folder that was checked, opened by the walk (never a link someone put in
// its place), and the rename replaces a link at the target rather than writing through it. A
// file it replaces keeps its permission bits: a file the user kept private stays private, and so
// does the new content until it is complete and on the disk.
Result<nlohmann::json> write_whole_file(std::string_view operation, const std::string& path,
                                        std::string_view bytes) {
    // A path that ends in "/" names a folder: the system refuses to make a file there as soon as
    // it has found the folder that would hold it.
    if (path.size() > 1 && path.ends_with('/')) {
        const ParentFolder parent =
            open_parent_folder(without_trailing_slashes(path), MissingFolders::Refused);
        return errno_error(operation, path, parent.folder ? EISDIR : parent.error_number);
    }
    const ParentFolder parent = open_parent_folder(path, MissingFolders::Refused);
    if (!parent.folder)
        return errno_error(operation, path, parent.error_number);
    const int folder = parent.folder.get();
    struct stat replaced {};
    const bool exists = ::fstatat(folder, parent.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0;
    // Refused before anything is made: the temporary file would be made beside the folder, and
    // for a path that names the folder itself ("$HOME/.") in the folder above it.
    if (exists && S_ISDIR(replaced.st_mode))
        return errno_error(operation, path, EISDIR);
    // Only the read, write and execute bits: set-user-ID and the like do not pass to content
    // the page wrote. A link there is replaced by a new file, as is a missing one.
    const std::optional<unsigned> mode = exists && S_ISREG(replaced.st_mode)
                                             ? std::optional<unsigned>(replaced.st_mode & 0777)
                                             : new_file_mode();
    // No one else may open the new file while it is written; it gets its full mode only once its
    // content is complete and on the disk. Where the umask cannot be read, a new file stays
    // private.
    TemporaryFile temporary = create_temporary_file(folder, mode.value_or(0600) & 0600);
    if (!temporary.fd)
        return errno_error(operation, path, temporary.error_number);
    auto failed = [&](int error_number) {
        ::unlinkat(folder, temporary.name.c_str(), 0);
        return errno_error(operation, path, error_number);
    };
    int failure = write_all(temporary.fd.get(), bytes);
    // Content that is not known to be on the disk never takes the name: the old file stays.
    if (failure == 0)
        failure = sync_to_disk(temporary.fd.get());
    if (failure == 0 && mode && ::fchmod(temporary.fd.get(), *mode) != 0)
        failure = errno;
    if (::close(temporary.fd.release()) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        return failed(failure);
    FileDescriptor replaced_file =
        exists ? held_for_release(folder, parent.name, replaced) : FileDescriptor();
    if (::renameat(folder, temporary.name.c_str(), folder, parent.name.c_str()) != 0)
        return failed(errno);
    let_go(std::move(replaced_file));
    // The name is given once the folder says so on the disk too. The new content is in place
    // by now, but a write the system cannot vouch for is no saved file.
    if (const int unsynced = sync_folder(folder); unsynced != 0)
        return errno_error(operation, path, unsynced);
    return nlohmann::json(nullptr);
}

// Answers whether there is an entry at the path; a link there is not followed.
bool entry_exists(const std::string& path) {
    const ParentFolder parent = open_parent_folder(path, MissingFolders::Refused);
    struct stat status {};
    return parent.folder &&
           ::fstatat(parent.folder.get(), parent.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Makes the folder, and with `missing` Made the folders before it; a folder already there is
// no failure, as with mkdir -p.
Result<nlohmann::json> make_folder(const std::string& path, MissingFolders missing) {
    // A "/" after the name says only that it names a folder, which a folder made there does.
    const ParentFolder parent = open_parent_folder(without_trailing_slashes(path), missing);
    if (!parent.folder)
        return errno_error("mkdir", path, parent.error_number);
    if (::mkdirat(parent.folder.get(), parent.name.c_str(), 0777) != 0) {
        const int error_number = errno;
        struct stat status {};
        if (error_number != EEXIST ||
            ::fstatat(parent.folder.get(), parent.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
                0 ||
            !S_ISDIR(status.st_mode))
            return errno_error("mkdir", path, error_number);
    }
    return nlohmann::json(nullptr);
}

// The folder's entries in the order the system lists them, each name as its text (path_text):
// a name that is not UTF-8 as the file URI of a relative path, as the scan writes the paths of
// such names, so that no two entries are listed alike and each leads back to its bytes. Whether
// an entry is a folder or a file is said of what a link there leads to; an entry whose type
// cannot be had (a link to itself, a vanished file) is neither.
Result<nlohmann::json> list_folder(const std::string& path) {
    const ParentFolder parent = open_parent_folder(path, MissingFolders::Refused);
    if (!parent.folder)
        return errno_error("read_dir", path, parent.error_number);
    const int fd = open_entry(parent.folder.get(), parent.name, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno_error("read_dir", path, errno);
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int error_number = errno;
        ::close(fd);
        return errno_error("read_dir", path, error_number);
    }
    nlohmann::json entries = nlohmann::json::array();
    int error_number = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            error_number = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat target {};
        struct stat own {};
        const bool has_target = ::fstatat(fd, entry->d_name, &target, 0) == 0;
        const bool has_own = ::fstatat(fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0;
        entries.push_back({{"name", path_text(name)},
                           {"isDirectory", has_target && S_ISDIR(target.st_mode)},
                           {"isFile", has_target && S_ISREG(target.st_mode)},
                           {"isSymlink", has_own && S_ISLNK(own.st_mode)}});
    }
    ::closedir(listing);
    if (error_number != 0)
        return errno_error("read_dir", path, error_number);
    return entries;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                 (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += kBase64Alphabet[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        auto value = kBase64Alphabet.find(c);
        if (value == std::string_view::npos || padding > 0)
            return Error{"invalid base64 data"};
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    if (padding > 2 || text.size() % 4 != 0)
        return Error{"invalid base64 data"};
    return out;
}

const std::vector<std::string_view>& file_operations() {
    static const std::vector<std::string_view> operations{
        "exists",         "mkdir",      "read_dir",       "read_file",
        "read_text_file", "write_file", "write_text_file"};
    return operations;
}

std::optional<Result<nlohmann::json>> run_file_operation(std::string_view operation,
                                                         const nlohmann::json& arguments) {
    auto path_argument = string_argument(arguments, operation, "path");
    if (path_argument.is_error())
        return Result<nlohmann::json>(std::move(path_argument).release_error());
    const std::string path(path_argument.value());

    if (operation == "exists")
        return Result<nlohmann::json>(entry_exists(path));
    if (operation == "mkdir") {
        const auto option = arguments.find("recursive");
        const bool given = option != arguments.end() && !option->is_null();
        if (given && !option->is_boolean())
            return Result<nlohmann::json>(
                Error{"fs|mkdir: the argument recursive must be a boolean"});
        return make_folder(
            path, given && option->get<bool>() ? MissingFolders::Made : MissingFolders::Refused);
    }
    if (operation == "read_dir")
        return list_folder(path);
    if (operation == "read_file" || operation == "read_text_file") {
        auto bytes = read_whole_file(operation, path);
        if (bytes.is_error())
            return Result<nlohmann::json>(std::move(bytes).release_error());
        if (operation == "read_file")
            return Result<nlohmann::json>(base64_encode(bytes.value()));
        return Result<nlohmann::json>(std::move(bytes).value());
    }
    if (operation == "write_file") {
        auto data = string_argument(arguments, operation, "data");
        if (data.is_error())
            return Result<nlohmann::json>(std::move(data).release_error());
        auto bytes = base64_decode(data.value());
        if (bytes.is_error())
            return Result<nlohmann::json>(Error{fmt::format("fs|write_file: {}", bytes.error())});
        return write_whole_file(operation, path, bytes.value());
    }
    if (operation == "write_text_file") {
        auto contents = string_argument(arguments, operation, "contents");
        if (contents.is_error())
            return Result<nlohmann::json>(std::move(contents).release_error());
        return write_whole_file(operation, path, contents.value());
    }
    return std::nullopt;
}

}  // namespace brivel::shell
