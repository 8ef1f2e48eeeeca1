#include "file_service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

#include "regular_file.h"

namespace brivel::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Result<std::string> string_argument(const nlohmann::json& arguments, std::string_view operation,
                                    const char* key) {
    auto member = arguments.find(key);
    if (member == arguments.end() || !member->is_string())
        return Error{fmt::format("fs|{}: the argument {} must be a string", operation, key)};
    return member->get<std::string>();
}

std::string error_text(std::string_view operation, const std::string& path,
                       const std::error_code& error) {
    return fmt::format("fs|{}: {}: {}", operation, path, error.message());
}

Result<std::string> read_whole_file(std::string_view operation, const std::string& path) {
    auto failed = [&](int error_number) {
        return Error{
            error_text(operation, path, std::error_code(error_number, std::generic_category()))};
    };
    // Only a regular file is read: a named pipe would wait for a writer for ever, and a device
    // such as /dev/zero never ends.
    const RegularFile file = open_regular_file(path);
    if (file.fd < 0) {
        if (file.error_number != 0)
            return failed(file.error_number);
        return Error{fmt::format("fs|{}: {}: not a regular file", operation, path)};
    }
    const int fd = file.fd;
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error_number = count < 0 ? errno : 0;
            ::close(fd);
            if (error_number != 0)
                return failed(error_number);
            return bytes;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(count));
    }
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
// half-written. The temporary file is a new one (never a link someone put in its place) and the
// rename replaces a link at the target rather than writing through it: the write lands at the
// path the scope check saw.
Result<nlohmann::json> write_whole_file(std::string_view operation, const std::string& path,
                                        std::string_view bytes) {
    std::random_device random;
    auto temporary = fmt::format("{}.{:08x}.part", path, random());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return Error{error_text(operation, path, std::error_code(errno, std::generic_category()))};
    int failure = write_all(fd, bytes);
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Error{error_text(operation, path, std::error_code(failure, std::generic_category()))};
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Error{error_text(operation, path, error)};
    }
    return nlohmann::json(nullptr);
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
    const std::string path = path_argument.value();
    std::error_code error;

    if (operation == "exists")
        return Result<nlohmann::json>(fs::exists(fs::symlink_status(path, error)));
    if (operation == "mkdir") {
        const auto option = arguments.find("recursive");
        const bool given = option != arguments.end() && !option->is_null();
        if (given && !option->is_boolean())
            return Result<nlohmann::json>(
                Error{"fs|mkdir: the argument recursive must be a boolean"});
        if (given && option->get<bool>())
            fs::create_directories(path, error);
        else
            fs::create_directory(path, error);
        if (error)
            return Result<nlohmann::json>(Error{error_text(operation, path, error)});
        return Result<nlohmann::json>(nullptr);
    }
    if (operation == "read_dir") {
        nlohmann::json entries = nlohmann::json::array();
        for (fs::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            // An entry whose type cannot be had (a link to itself, a vanished file) is neither.
            std::error_code unknown;
            entries.push_back({{"name", it->path().filename().string()},
                               {"isDirectory", it->is_directory(unknown)},
                               {"isFile", it->is_regular_file(unknown)},
                               {"isSymlink", it->is_symlink(unknown)}});
        }
        if (error)
            return Result<nlohmann::json>(Error{error_text(operation, path, error)});
        return Result<nlohmann::json>(std::move(entries));
    }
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
