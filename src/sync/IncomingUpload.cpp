#include "IncomingUpload.h"

#include "platform/FileCopy.h"
#include "platform/FileLayer.h"
#include "state/SupportFolder.h"
#include "sync/WireConstants.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The hash names the file: it must not be able to name anything else.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

} // namespace

IncomingUpload::IncomingUpload(IncomingMeta meta, SteadyClock clock) : meta_(std::move(meta)), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
    lastTick_ = clock_();
    if (!isPlainName(meta_.hash))
        throw std::invalid_argument("Upload hash is not a plain file name");
    url_ = incomingDirectory() / (meta_.hash + ".part");

    std::error_code ec;
    const auto onDisk = fs::file_size(url_, ec);
    std::int64_t size = ec ? 0 : static_cast<std::int64_t>(onDisk);
    if (size > meta_.size) {
        fs::remove(url_, ec); // larger than announced: not this file's beginning
        size = 0;
    }
    if (!fs::exists(url_, ec)) {
        const int fd = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }

    // Resume: hash what is already there, in bounded pieces.
    std::int64_t hashed = 0;
    if (size >= 1) {
        const int reader = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            std::vector<std::uint8_t> piece(std::min<std::int64_t>(wire::kRehashPieceSize, size));
            while (hashed < size) {
                const auto want = std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), size - hashed);
                const ssize_t n = ::read(reader, piece.data(), static_cast<std::size_t>(want));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    const int error = errno;
                    ::close(reader);
                    throwErrno(error, "Could not read " + url_.string());
                }
                if (n == 0)
                    break;
                hasher_.update({piece.data(), static_cast<std::size_t>(n)});
                hashed += n;
            }
            ::close(reader);
        }
    }
    received_ = written_ = behind_ = hashed;

    handle_ = ::open(url_.c_str(), O_WRONLY | O_CLOEXEC);
    if (handle_ < 0)
        throwErrno(errno, "Could not open " + url_.string());
    // Each change of a file waits its turn in the journal when the disk is
    // busy flushing: only what is needed. A partial from an older run may be
    // readable by all.
    struct stat st {};
    const bool known = ::fstat(handle_, &st) == 0;
    if (!known || (st.st_mode & 07777) != 0600)
        ::fchmod(handle_, 0600);
    // Cut only when needed: on ext4 a truncated file is flushed whole at its
    // close, which made every resumed or fresh upload wait for the disk.
    const bool sized = known && st.st_size == received_;
    if ((!sized && ::ftruncate(handle_, received_) != 0) || ::lseek(handle_, received_, SEEK_SET) != received_) {
        const int error = errno;
        ::close(handle_);
        handle_ = -1;
        throwErrno(error, "Could not prepare " + url_.string());
    }
}

IncomingUpload::~IncomingUpload() { closeHandle(); }

std::int64_t IncomingUpload::expectedResume(const IncomingMeta& meta)
{
    if (!isPlainName(meta.hash))
        return 0;
    std::error_code ec;
    const auto onDisk = fs::file_size(incomingDirectory() / (meta.hash + ".part"), ec);
    if (ec || static_cast<std::int64_t>(onDisk) > meta.size)
        return 0;
    return static_cast<std::int64_t>(onDisk);
}

bool IncomingUpload::writeOut(const std::uint8_t* data, std::size_t size)
{
    if (handle_ < 0 || !writeAll(handle_, data, size)) {
        writeFailed_ = true;
        return false;
    }
    written_ += static_cast<std::int64_t>(size);
    if (written_ - behind_ >= wire::kWriteBehindStep) {
        FileLayer::current().writeBehind(handle_, behind_, written_ - behind_);
        behind_ = written_;
    }
    return true;
}

bool IncomingUpload::flushBuffer()
{
    if (writeBuffer_.empty())
        return true;
    const bool ok = writeOut(writeBuffer_.data(), writeBuffer_.size());
    writeBuffer_.clear();
    return ok;
}

void IncomingUpload::append(std::span<const std::uint8_t> chunk)
{
    writeChunk(chunk);
    hashChunk(chunk);
    count(chunk.size());
}

void IncomingUpload::count(std::size_t size)
{
    received_ += static_cast<std::int64_t>(size);
    bytesSinceTick_ += static_cast<std::int64_t>(size);
}

void IncomingUpload::writeChunk(std::span<const std::uint8_t> chunk)
{
    if (handle_ < 0)
        throwErrno(EBADF, "Could not write " + url_.string());
    if (chunk.empty())
        return;
    // Small chunks are gathered into large writes; large ones go straight out.
    if (writeBuffer_.size() + chunk.size() > wire::kUploadWriteBuffer && !flushBuffer())
        throwErrno(errno, "Could not write " + url_.string());
    if (chunk.size() >= wire::kUploadWriteBuffer) {
        if (!writeOut(chunk.data(), chunk.size()))
            throwErrno(errno, "Could not write " + url_.string());
    } else {
        if (writeBuffer_.capacity() < wire::kUploadWriteBuffer)
            writeBuffer_.reserve(wire::kUploadWriteBuffer);
        writeBuffer_.insert(writeBuffer_.end(), chunk.begin(), chunk.end());
    }
}

void IncomingUpload::hashChunk(std::span<const std::uint8_t> chunk) { hasher_.update(chunk); }

std::optional<double> IncomingUpload::tick()
{
    const auto now = clock_();
    const double seconds = std::chrono::duration<double>(now - lastTick_).count();
    if (seconds < std::chrono::duration<double>(wire::kTickInterval).count())
        return std::nullopt;
    const double rate = static_cast<double>(bytesSinceTick_) / seconds;
    lastTick_ = now;
    bytesSinceTick_ = 0;
    return rate;
}

IncomingUpload::Outcome IncomingUpload::finish()
{
    // Bytes that never reached the file (a full disk at the last write) are a
    // write error, not a short upload: the file is shorter than counted, and
    // a later resume re-hashes what is there.
    const bool flushed = flushBuffer();
    int error = flushed ? 0 : errno;
    bool intact = flushed && !writeFailed_;
    if (intact && handle_ >= 0) {
        // The phone may delete its copy once told "ok": the bytes must be on
        // the disk first. Filing moves this very file where it can, so this
        // is the one flush of its data. A failed flush is a failed write.
        error = FileLayer::current().flushData(handle_);
        intact = error == 0;
    }
    closeHandle();
    if (!intact)
        throwErrno(error ? error : EIO, "Could not write " + url_.string());
    if (received_ != meta_.size)
        return {OutcomeKind::sizeMismatch, {}};
    if (hexString(hasher_.finish()) != meta_.hash) {
        std::error_code ec;
        fs::remove(url_, ec);
        return {OutcomeKind::hashMismatch, {}};
    }
    return {OutcomeKind::verified, url_};
}

void IncomingUpload::closeHandle()
{
    if (handle_ < 0)
        return;
    flushBuffer(); // keep what was received for a resume
    ::close(handle_);
    handle_ = -1;
}

std::vector<std::string> hexStrings(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes)
        out.push_back({digits[b >> 4], digits[b & 15]});
    return out;
}

std::string hexString(std::span<const std::uint8_t> bytes)
{
    std::string out;
    for (const auto& s : hexStrings(bytes))
        out += s;
    return out;
}

} // namespace tavro
