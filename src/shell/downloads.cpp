#include "downloads.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "path_walk.h"
#include "utf8_cut.h"

namespace brivel::shell {

namespace fs = std::filesystem;

namespace {

// Gives up after this many taken names: a folder with that many copies is not worth filling.
constexpr int kMaxNumberedNames = 10000;

// What one name in a folder may take on the file systems a downloads folder lives on.
constexpr std::size_t kMaxNameBytes = 255;

// Renames without replacing: the name is taken at once or the call fails with EEXIST. A file
// system that cannot say so (EINVAL) gets a check followed by a rename, which is all it allows.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error)))
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Makes what was written to the file reach the disk; answers 0 or the error number.
int sync_written_file(const fs::path& written) {
    const FileDescriptor file(::open(written.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file ? sync_to_disk(file.get()) : errno;
}

std::string failure_text(const fs::path& target, int error_number) {
    return fmt::format("{}: {}", target.string(), std::strerror(error_number));
}

}  // namespace

std::string plain_download_name(std::string_view offered) {
    std::string last;
    std::size_t start = 0;
    while (start <= offered.size()) {
        auto end = offered.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = offered.size();
        auto step = offered.substr(start, end - start);
        if (!step.empty() && step != "." && step != "..")
            last = step;
        start = end + 1;
    }
    return last.empty() ? "download" : last;
}

std::string numbered_download_name(std::string_view name, int n) {
    if (n == 0)
        return std::string(name);
    // The extension starts at the last dot, unless that dot begins the name (".profile").
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        dot = name.size();
    const std::string number = fmt::format(" ({})", n);
    // An extension that leaves no room for the number is not kept apart from the rest.
    if (name.size() - dot + number.size() > kMaxNameBytes)
        dot = name.size();
    auto stem = name.substr(0, dot);
    auto extension = name.substr(dot);
    // A name may take 255 bytes: the stem gives way to the number, cut before a whole character.
    const std::size_t room = kMaxNameBytes - number.size() - extension.size();
    stem = stem.substr(0, whole_character_cut(stem, room));
    return fmt::format("{}{}{}", stem, number, extension);
}

// What was downloaded reaches the disk before it takes a name the user sees, and the name after
// it: a crash of the system soon after must not leave an empty or partial file under that name.
Result<fs::path> keep_download(const fs::path& written, const fs::path& folder,
                               std::string_view name) {
    if (const int unsynced = sync_written_file(written); unsynced != 0)
        return Error{failure_text(folder / name, unsynced)};
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        auto target = folder / numbered_download_name(name, n);
        const int error = rename_without_replacing(written, target);
        if (error == 0) {
            if (const int unsynced = sync_folder_at(folder.string()); unsynced != 0)
                return Error{failure_text(target, unsynced)};
            return target;
        }
        if (error != EEXIST)
            return Error{failure_text(target, error)};
    }
    return Error{fmt::format("{}: every name up to \"{}\" is taken", (folder / name).string(),
                             numbered_download_name(name, kMaxNumberedNames - 1))};
}

Result<std::unique_ptr<DownloadFile>> DownloadFile::create(fs::path folder, std::string name) {
    const FileDescriptor holder(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const TemporaryFolder own =
        holder ? create_temporary_folder(holder.get()) : TemporaryFolder{"", errno};
    if (own.name.empty())
        return Error{failure_text(folder, own.error_number)};
    fs::path own_folder = folder / own.name;
    return std::unique_ptr<DownloadFile>(
        new DownloadFile(std::move(folder), std::move(name), std::move(own_folder)));
}

DownloadFile::DownloadFile(fs::path folder, std::string name, fs::path own)
    : m_folder(std::move(folder)),
      m_name(std::move(name)),
      m_own_folder(std::move(own)),
      // WebKit creates the file itself, refusing one that is there already, so only the name is
      // chosen here.
      m_temporary(m_own_folder / "download") {}

DownloadFile::~DownloadFile() {
    discard();
}

Result<fs::path> DownloadFile::keep() {
    auto kept = keep_download(m_temporary, m_folder, m_name);
    if (kept.is_ok()) {
        m_ended = true;
        remove_own_folder();
    } else {
        discard();
    }
    return kept;
}

void DownloadFile::discard() {
    if (m_ended)
        return;
    m_ended = true;
    remove_own_folder();
}

void DownloadFile::remove_own_folder() {
    std::error_code ignored;
    fs::remove_all(m_own_folder, ignored);
}

}  // namespace brivel::shell
