#include "resume_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

#include "arguments.h"
#include "command_table.h"
#include "os_error.h"
#include "utf8.h"

extern char** environ;

namespace brivel {

namespace {

// The last component of a path as a file name: trailing slashes and "." components do not
// count, and a path that ends in ".." or has no component at all has none.
std::string_view last_component(std::string_view path) {
    while (!path.empty()) {
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        const auto slash = path.rfind('/');
        const std::string_view component =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (component == "..")
            return {};
        if (!component.empty() && component != ".")
            return component;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    }
    return {};
}

// The extension is what follows the last full stop, and a name whose only full stop is its first
// character has none. Only the ASCII letters are folded: other characters must match as they are.
bool has_pdf_extension(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view extension = file_name.substr(dot + 1);
    if (extension.size() != 3)
        return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return fold(extension[0]) == 'p' && fold(extension[1]) == 'd' && fold(extension[2]) == 'f';
}

PdfFile make_pdf_file(std::string_view path, std::string_view name, const struct stat& status) {
    return PdfFile{to_valid_utf8(name), to_valid_utf8(path),
                   static_cast<std::uint64_t>(status.st_size)};
}

enum class ChildStreams {
    Inherited,   // the application's own standard input, output and error
    NullOutput,  // standard output to nothing, the rest inherited
    AllNull,     // standard input, output and error connected to nothing
};

// Starts a program found through the program search path with exactly these arguments; no
// shell sees them. Answers the system's error text when it cannot be started.
Result<pid_t> start_program(const std::vector<std::string>& arguments, ChildStreams streams) {
    for (const auto& argument : arguments) {
        if (holds_nul(argument))
            return Error{std::string(kNulInPathText)};
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the three standard streams go along: descriptors of our own (the connection of a
    // service call under way, for one) must not live on in the opener or what it starts.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (streams == ChildStreams::AllNull)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (streams != ChildStreams::Inherited)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (streams == ChildStreams::AllNull)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        return Error{os_error_text(failure)};
    return pid;
}

// The end status as waitpid reports it, or the system's error text when it cannot be had.
Result<int> wait_for_program(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Error{os_error_text(errno)};
    }
    return status;
}

bool ended_well(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describe_end(int status) {
    if (WIFEXITED(status))
        return fmt::format("exit status {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return fmt::format("signal {}", WTERMSIG(status));
    return fmt::format("wait status {}", status);
}

// Starts a program that nobody waits for, and collects it once it has ended so that no
// finished child lingers in the process table.
Result<void> start_unwaited(std::vector<std::string> arguments, ChildStreams streams) {
    BRIVEL_TRY(const pid_t pid, start_program(arguments, streams));
    std::thread([pid] { (void)wait_for_program(pid); }).detach();
    return {};
}

// A file URI whose path has every byte but the unreserved ones and "/" percent-encoded, so it
// holds no quote or backslash and can stand inside a D-Bus argument's text as it is.
std::string file_uri(const std::string& path) {
    std::error_code unknown_cwd;
    std::string absolute = std::filesystem::absolute(path, unknown_cwd).string();
    if (unknown_cwd)
        absolute = path;
    std::string uri = "file://";
    for (const char c : absolute) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || c == '/';
        if (unreserved)
            uri += c;
        else
            uri += fmt::format("%{:02X}", byte);
    }
    return uri;
}

std::string parent_folder(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

// The openers take web addresses and options as well as files, so the page's text reaches them
// only as an absolute path: one that begins with "/" never reads as either. Answers the reason
// the path is refused, or nothing.
enum class MustExist { Yes, No };
constexpr std::string_view kNotAbsolutePathText = "not an absolute path";

std::optional<std::string> refused_opener_path(const std::string& path, MustExist must_exist) {
    if (holds_nul(path))
        return std::string(kNulInPathText);
    if (!path.starts_with('/'))
        return std::string(kNotAbsolutePathText);
    struct stat status {};
    if (must_exist == MustExist::Yes && ::stat(path.c_str(), &status) != 0)
        return os_error_text(errno);
    return std::nullopt;
}

}  // namespace

void to_json(nlohmann::json& out, const PdfFile& file) {
    // nlohmann::json keeps members sorted by name, which for these three is their declared order.
    out = nlohmann::json{{"name", file.name}, {"path", file.path}, {"size_bytes", file.size_bytes}};
}

Result<std::vector<PdfFile>> scan_folder(const std::string& folder_path) {
    std::vector<PdfFile> files;
    // Whatever keeps the walk from reading the folder leaves it empty rather than failing.
    struct stat folder_status {};
    if (holds_nul(folder_path) || ::stat(folder_path.c_str(), &folder_status) != 0)
        return files;

    if (has_pdf_extension(last_component(folder_path)))
        files.push_back(make_pdf_file(folder_path, last_component(folder_path), folder_status));

    DIR* folder = S_ISDIR(folder_status.st_mode) ? ::opendir(folder_path.c_str()) : nullptr;
    if (folder) {
        const std::string prefix = folder_path.ends_with('/') ? folder_path : folder_path + '/';
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || !has_pdf_extension(name))
                continue;
            // The size follows a symbolic link to what it points at; a link to nothing fails the
            // whole scan rather than listing a resume that cannot be read.
            struct stat entry_status {};
            if (::fstatat(::dirfd(folder), entry->d_name, &entry_status, 0) != 0) {
                const int error_number = errno;
                ::closedir(folder);
                return Error{os_error_text(error_number)};
            }
            files.push_back(make_pdf_file(prefix + entry->d_name, name, entry_status));
        }
        ::closedir(folder);
    }

    std::stable_sort(files.begin(), files.end(),
                     [](const PdfFile& a, const PdfFile& b) { return a.name < b.name; });
    return files;
}

bool check_file_exists(const std::string& file_path) {
    struct stat status {};
    return !file_path.empty() && !holds_nul(file_path) && ::stat(file_path.c_str(), &status) == 0;
}

Result<void> open_file(const FileCommandContext& context, const std::string& file_path) {
    if (auto refused = refused_opener_path(file_path, MustExist::Yes))
        return Error{"open_file_error:" + *refused};
    auto started = start_program({context.open_program, file_path}, ChildStreams::AllNull);
    if (started.is_error())
        return Error{"open_file_error:" + started.error()};
    auto ended = wait_for_program(started.value());
    if (ended.is_error())
        return Error{"open_file_error:" + ended.error()};
    const int status = ended.value();
    if (!ended_well(status))
        return Error{fmt::format("open_file_error:Launcher \"{}\" \"{}\" failed with {}",
                                 to_valid_utf8(context.open_program), to_valid_utf8(file_path),
                                 describe_end(status))};
    return {};
}

Result<void> reveal_in_folder(const FileCommandContext& context, const std::string& file_path) {
    // A file that is gone is no failure: its folder is what the user wants to see.
    if (auto refused = refused_opener_path(file_path, MustExist::No))
        return Error{"open_folder_error:" + *refused};
    const std::vector<std::string> fallback{context.open_program, parent_folder(file_path)};
    // The D-Bus call's only output is its empty reply, which would only clutter our output.
    auto shown = start_program(
        {context.reveal_program, "call", "--session", "--dest", "org.freedesktop.FileManager1",
         "--object-path", "/org/freedesktop/FileManager1", "--method",
         "org.freedesktop.FileManager1.ShowItems", fmt::format("['{}']", file_uri(file_path)),
         "''"},
        ChildStreams::NullOutput);
    if (shown.is_ok()) {
        // Without a file manager on the bus the call fails; the folder is then opened instead.
        std::thread([pid = shown.value(), fallback] {
            auto ended = wait_for_program(pid);
            if (ended.is_error() || !ended_well(ended.value()))
                (void)start_unwaited(fallback, ChildStreams::Inherited);
        }).detach();
        return {};
    }
    auto opened = start_unwaited(fallback, ChildStreams::Inherited);
    if (opened.is_error())
        return Error{"open_folder_error:" + opened.error()};
    return {};
}

Result<shell::Answer> scan_folder_command(const CommandContext&, const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "scan_folder", "folderPath"));
    BRIVEL_TRY(auto files, scan_folder(path));
    return nlohmann::json(files);
}

Result<shell::Answer> extract_pdf_text_command(const CommandContext&,
                                               const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "extract_pdf_text", "filePath"));
    BRIVEL_TRY(auto text, extract_pdf_text(path));
    return nlohmann::json(text);
}

Result<shell::Answer> check_file_exists_command(const CommandContext&,
                                                const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "check_file_exists", "filePath"));
    return nlohmann::json(check_file_exists(path));
}

Result<shell::Answer> open_file_command(const CommandContext& context,
                                        const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "open_file", "filePath"));
    auto opened = open_file(context.files, path);
    if (opened.is_error())
        return std::move(opened).release_error();
    return nlohmann::json(nullptr);
}

Result<shell::Answer> reveal_in_folder_command(const CommandContext& context,
                                               const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "reveal_in_folder", "filePath"));
    auto revealed = reveal_in_folder(context.files, path);
    if (revealed.is_error())
        return std::move(revealed).release_error();
    return nlohmann::json(nullptr);
}

}  // namespace brivel
