#include "resume_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "arguments.h"
#include "command_table.h"
#include "os_error.h"
#include "page_fonts.h"
#include "path_text.h"
#include "utf8.h"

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

// An entry the scan keeps, as the system named it.
struct FoundFile {
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
};

FoundFile found_file(std::string_view path, std::string_view name, const struct stat& status) {
    return FoundFile{std::string(name), std::string(path),
                     static_cast<std::uint64_t>(status.st_size)};
}

// Reads names in GB18030, which holds GBK and GB2312: the encoding of the names in archives made
// on Chinese Windows, which unzip leaves as they were. Opened on first use, once per scan.
class Gb18030Reader {
public:
    Gb18030Reader() = default;
    ~Gb18030Reader() {
        if (m_converter)
            ::iconv_close(*m_converter);
    }
    Gb18030Reader(const Gb18030Reader&) = delete;
    Gb18030Reader& operator=(const Gb18030Reader&) = delete;

    // The name as UTF-8, or nothing when its bytes are not GB18030 throughout.
    std::optional<std::string> read(std::string_view name) {
        if (!m_converter) {
            const iconv_t opened = ::iconv_open("UTF-8", "GB18030");
            if (opened == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)))
                return std::nullopt;
            m_converter = opened;
        }
        constexpr auto kFailed = static_cast<std::size_t>(-1);
        ::iconv(*m_converter, nullptr, nullptr, nullptr, nullptr);
        std::string in(name);
        // Each character takes at least one byte of the name and at most four of UTF-8.
        std::string out(in.size() * 4, '\0');
        char* in_next = in.data();
        std::size_t in_left = in.size();
        char* out_next = out.data();
        std::size_t out_left = out.size();
        if (::iconv(*m_converter, &in_next, &in_left, &out_next, &out_left) == kFailed ||
            ::iconv(*m_converter, nullptr, nullptr, &out_next, &out_left) == kFailed)
            return std::nullopt;
        out.resize(out.size() - out_left);
        return out;
    }

private:
    std::optional<iconv_t> m_converter;
};

// The name with " (n)" before its extension, which every listed name has.
std::string numbered(std::string_view name, int number) {
    const auto dot = name.rfind('.');
    return fmt::format("{} ({}){}", name.substr(0, dot), number, name.substr(dot));
}

// The names the files are listed under, in the order of `found`. A name that is UTF-8 is listed
// as it is. Any other is read as GB18030 where its bytes are that and the reading shows as it is
// written, else with its stray bytes and what does not show escaped (escaped_name): GB18030 has a
// code for every character, so bytes that were never GBK can read as a control character or as
// one that reorders what the user sees (81 30 81 30 reads as U+0080), and such a reading tells
// nothing true about the name. Should the name be taken already, by a name that is UTF-8 or by
// one read before, the escaped one is used, then that one numbered. They are given in the order
// of their bytes, so that a folder lists its files under the same names however the system lists
// it, and no two files share a name unless two are named alike by their UTF-8 bytes already (the
// folder itself and a file in it, both called x.pdf).
std::vector<std::string> listed_names(const std::vector<FoundFile>& found) {
    std::vector<std::string> names(found.size());
    std::set<std::string, std::less<>> taken;
    std::vector<std::size_t> unreadable;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (is_valid_utf8(found[i].name)) {
            names[i] = found[i].name;
            taken.insert(found[i].name);
        } else {
            unreadable.push_back(i);
        }
    }
    std::stable_sort(unreadable.begin(), unreadable.end(),
                     [&](std::size_t a, std::size_t b) { return found[a].name < found[b].name; });
    Gb18030Reader gb18030;
    for (const std::size_t i : unreadable) {
        const std::string escaped = shell::escaped_name(found[i].name);
        std::optional<std::string> reading = gb18030.read(found[i].name);
        if (reading && !shell::shows_as_written(*reading))
            reading.reset();
        std::string name = reading.value_or(escaped);
        if (taken.contains(name))
            name = escaped;
        for (int number = 2; taken.contains(name); ++number)
            name = numbered(escaped, number);
        taken.insert(name);
        names[i] = std::move(name);
    }
    return names;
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
    // The user's programs get the user's font configuration, not the page's.
    shell::UserProgramEnvironment environment;
    pid_t pid = 0;
    const int failure =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.get());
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
    std::vector<FoundFile> found;
    // Whatever keeps the walk from reading the folder leaves it empty rather than failing.
    struct stat folder_status {};
    if (holds_nul(folder_path) || ::stat(folder_path.c_str(), &folder_status) != 0)
        return std::vector<PdfFile>{};

    if (has_pdf_extension(last_component(folder_path)))
        found.push_back(found_file(folder_path, last_component(folder_path), folder_status));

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
            found.push_back(found_file(prefix + entry->d_name, name, entry_status));
        }
        ::closedir(folder);
    }

    // The page gets each path as a text that leads back to its bytes, and each name as it can
    // be read: a name is shown and keys a batch's results, a path is handed back to the commands.
    const std::vector<std::string> names = listed_names(found);
    std::vector<PdfFile> files;
    files.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        files.push_back(PdfFile{names[i], shell::path_text(found[i].path), found[i].size_bytes});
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
                                 shell::path_text(context.open_program),
                                 shell::path_text(file_path), describe_end(status))};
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
    BRIVEL_TRY(const auto path, read_argument<LocalPath>(arguments, "scan_folder", "folderPath"));
    BRIVEL_TRY(auto files, scan_folder(path.bytes));
    return nlohmann::json(files);
}

Result<shell::Answer> extract_pdf_text_command(const CommandContext&,
                                               const nlohmann::json& arguments) {
    BRIVEL_TRY(const auto path,
               read_argument<LocalPath>(arguments, "extract_pdf_text", "filePath"));
    BRIVEL_TRY(auto text, extract_pdf_text(path.bytes));
    return nlohmann::json(text);
}

Result<shell::Answer> check_file_exists_command(const CommandContext&,
                                                const nlohmann::json& arguments) {
    BRIVEL_TRY(const auto path,
               read_argument<LocalPath>(arguments, "check_file_exists", "filePath"));
    return nlohmann::json(check_file_exists(path.bytes));
}

Result<shell::Answer> open_file_command(const CommandContext& context,
                                        const nlohmann::json& arguments) {
    BRIVEL_TRY(const auto path, read_argument<LocalPath>(arguments, "open_file", "filePath"));
    auto opened = open_file(context.files, path.bytes);
    if (opened.is_error())
        return std::move(opened).release_error();
    return nlohmann::json(nullptr);
}

Result<shell::Answer> reveal_in_folder_command(const CommandContext& context,
                                               const nlohmann::json& arguments) {
    BRIVEL_TRY(const auto path,
               read_argument<LocalPath>(arguments, "reveal_in_folder", "filePath"));
    auto revealed = reveal_in_folder(context.files, path.bytes);
    if (revealed.is_error())
        return std::move(revealed).release_error();
    return nlohmann::json(nullptr);
}

}  // namespace brivel
