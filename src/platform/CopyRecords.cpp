#include "CopyRecords.h"

#include "FileCopy.h"
#include "SecureRandom.h"

#include <array>
#include <cerrno>
#include <optional>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view hiddenPrefix = ".tavro-copy-";
constexpr std::string_view recordPrefix = "pending-copy-";
constexpr std::string_view header = "tavro hidden copy";
constexpr std::string_view placeholderTag = "placeholder ";
// mkstemp's letters: what the six random characters are drawn from.
constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A record is three short lines; anything longer is not one of ours.
constexpr std::size_t maxRecordBytes = 3 * 4200;

bool isSixLetters(std::string_view s)
{
    return s.size() == 6 && s.find_first_not_of(letters) == std::string_view::npos;
}

bool isRecordName(const std::string& name)
{
    return name.size() == recordPrefix.size() + 6 && name.starts_with(recordPrefix)
        && isSixLetters(std::string_view(name).substr(recordPrefix.size()));
}

// Reads a small file whole, or nothing when it is larger than a record.
std::optional<std::string> readSmall(int fd)
{
    std::string text(maxRecordBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxRecordBytes)
        return std::nullopt;
    text.resize(got);
    return text;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos)
            break; // an unfinished last line was being written: not taken
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool isRegularFile(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode); }

// What one record asks to remove; removed paths are added to removed. False
// while the copy's folder is missing: a card or stick not inserted now keeps
// its record for a start when it is.
bool removeNamedIn(const std::vector<std::string>& lines, std::vector<RemovedFile>& removed)
{
    if (lines.size() < 2 || lines.size() > 3 || lines[0] != header)
        return true;
    const fs::path hidden = lines[1];
    if (!hidden.is_absolute() || !isHiddenCopyName(hidden.filename().string()))
        return true;
    struct stat st {};
    if (::stat(hidden.parent_path().c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return false;
    const bool hiddenThere = isRegularFile(hidden, st);
    if (hiddenThere && ::unlink(hidden.c_str()) == 0)
        removed.push_back({hidden, st.st_size});
    // The placeholder still stands for the copy only while the copy was
    // never renamed over it: the hidden copy is still there and it is empty.
    if (lines.size() < 3 || !hiddenThere || !lines[2].starts_with(placeholderTag))
        return true;
    const fs::path placeholder = lines[2].substr(placeholderTag.size());
    if (placeholder.is_absolute() && placeholder.parent_path() == hidden.parent_path() && isRegularFile(placeholder, st)
        && st.st_size == 0 && ::unlink(placeholder.c_str()) == 0)
        removed.push_back({placeholder, 0});
    return true;
}

} // namespace

std::string hiddenCopyName()
{
    std::array<std::uint8_t, 6> bytes{};
    if (!secureRandomFill(bytes)) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(device());
    }
    std::string name(hiddenPrefix);
    for (auto b : bytes)
        name += letters[b % letters.size()];
    return name;
}

bool isHiddenCopyName(const std::string& name)
{
    return name.starts_with(hiddenPrefix) && isSixLetters(std::string_view(name).substr(hiddenPrefix.size()));
}

CopyRecord CopyRecord::begin(Disk& disk, const fs::path& hidden)
{
    CopyRecord record;
    const auto folder = disk.copyRecordsFolder();
    // A line break in a path would end its line early: such a copy goes unrecorded.
    if (folder.empty() || hidden.string().find('\n') != std::string::npos)
        return record;
    std::string name = (folder / recordPrefix).string() + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return record;
    record.disk_ = &disk;
    record.fd_ = fd;
    record.path_ = name;
    record.text_ = std::string(header) + "\n" + fs::absolute(hidden).string() + "\n";
    // On the disk, name and all, before the hidden copy can be.
    if (!writeAll(fd, record.text_.data(), record.text_.size()) || disk.layer().flushData(fd) != 0
        || disk.flusher().flush(folder) != 0)
        record.end();
    return record;
}

CopyRecord::CopyRecord(CopyRecord&& other) noexcept
    : disk_(other.disk_), fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})),
      text_(std::exchange(other.text_, {}))
{
}

CopyRecord& CopyRecord::operator=(CopyRecord&& other) noexcept
{
    if (this != &other) {
        end();
        disk_ = other.disk_;
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
        text_ = std::exchange(other.text_, {});
    }
    return *this;
}

CopyRecord::~CopyRecord() { end(); }

void CopyRecord::notePlaceholder(const fs::path& placeholder)
{
    if (fd_ < 0 || placeholder.string().find('\n') != std::string::npos)
        return;
    // In place of an earlier one: a copy tries the next name when its
    // placeholder could not be replaced. A note that does not reach the disk
    // leaves at worst an empty file. Cut back to the first lines only, never
    // below them: a crash meanwhile still finds the hidden copy named.
    std::string text = text_;
    if (!placeholder.empty())
        text += std::string(placeholderTag) + fs::absolute(placeholder).string() + "\n";
    if (::ftruncate(fd_, static_cast<off_t>(text_.size())) == 0
        && ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        (void)disk_->layer().flushData(fd_);
}

void CopyRecord::end()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Not flushed: a record that comes back after a power cut names a copy
    // that is gone, which the next start passes over.
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

std::vector<RemovedFile> removeInterruptedCopies(const fs::path& folder)
{
    std::vector<RemovedFile> removed;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        if (!isRecordName(path.filename().string()))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        const auto text = ours ? readSmall(fd) : std::nullopt;
        ::close(fd);
        if (!text)
            continue;
        if (removeNamedIn(linesOf(*text), removed))
            ::unlink(path.c_str());
    }
    return removed;
}

} // namespace tavro
