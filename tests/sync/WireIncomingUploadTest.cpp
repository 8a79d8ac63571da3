// The partial upload file: create, resume, cut, receive, tick and finish.

#include "platform/Sha256.h"
#include "state/SupportFolder.h"
#include "support/TempHome.h"
#include "support/TestDisk.h"
#include "sync/IncomingUpload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Drives IncomingUpload against a real directory under a temporary home and compares its byte
// count and outcomes with the .part file on disk. The fixture announces a 100-byte file in meta. A
// test may put a partial file in place, then builds the upload, feeds it chunks through receive or
// gather, and ends it with finish or closeHandle. A second upload built on the same meta shows
// what a later connection would resume from. Time comes from the fixture's now, which tests move
// by hand.
Bytes sample(std::size_t n)
{
    Bytes b(n);
    // The values run 3, 10, 17 and wrap at 256, so neighbouring bytes differ and a chunk written
    // at the wrong place shows in the digest. A byte depends on its index alone, so a shorter
    // sample is a prefix of a longer one.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

std::string sha(std::span<const std::uint8_t> b) { return hexString(Sha256::hash(b)); }

// One chunk as the session's pipeline takes it: counted, hashed, written.
void receive(IncomingUpload& up, std::span<const std::uint8_t> chunk)
{
    up.count(chunk.size());
    up.hashChunk(chunk);
    up.writeChunk(chunk);
}

class IncomingUploadTest : public ::testing::Test {
protected:
    test::TempHome home;
    Bytes file = sample(100);
    IncomingMeta meta;
    // Stands still until a test adds to it, so measured rates come out exact however slowly the
    // test runs.
    std::chrono::steady_clock::time_point now{};

    void SetUp() override
    {
        // The announcement matches file. Tests that need another one overwrite meta before they
        // build the upload.
        meta.hash = sha(file);
        meta.size = 100;
        meta.name = "a.jpg";
    }
    // Worked out from meta.hash at each call, so a test that changes the hash must do so before it
    // calls writePart or part.
    fs::path part() { return home.folders().incomingDirectory() / (meta.hash + ".part"); }
    void writePart(std::span<const std::uint8_t> bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before an upload opens it. Opening also empties a file left from before.
        std::ofstream(part(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    IncomingUpload::SteadyClock clock()
    {
        // Captures the fixture rather than a copy of now, so an upload already built sees later
        // changes to the time.
        return [this] { return now; };
    }
};

} // namespace

TEST_F(IncomingUploadTest, NewFileIsCreatedEmptyAndVerifies)
{
    IncomingUpload up(home.folders(), meta, clock());
    EXPECT_EQ(up.received(), 0);
    EXPECT_EQ(up.url(), part());
    EXPECT_TRUE(fs::exists(part()));
    EXPECT_EQ(fs::file_size(part()), 0u);
    receive(up, std::span(file).first(30));
    receive(up, std::span(file).subspan(30));
    EXPECT_EQ(up.received(), 100);
    const auto outcome = up.finish();
    EXPECT_EQ(outcome.kind, IncomingUpload::OutcomeKind::verified);
    // Finishing leaves the verified file under its partial name; moving it elsewhere is left to
    // the caller.
    EXPECT_EQ(outcome.file, part());
    EXPECT_EQ(test::readText(part()), std::string(file.begin(), file.end()));
}

TEST_F(IncomingUploadTest, ResumesFromTheBytesOnDisk)
{
    writePart(std::span(file).first(10));
    IncomingUpload up(home.folders(), meta, clock());
    EXPECT_EQ(up.received(), 10);
    // Just the last 90 bytes pass through memory here, so a verified outcome means the ten on disk
    // were hashed too.
    receive(up, std::span(file).subspan(10));
    EXPECT_EQ(up.finish().kind, IncomingUpload::OutcomeKind::verified);
}

TEST_F(IncomingUploadTest, ExistingFileOfTheAnnouncedSizeVerifiesWithoutAppends)
{
    writePart(file);
    IncomingUpload up(home.folders(), meta, clock());
    EXPECT_EQ(up.received(), 100);
    EXPECT_EQ(up.finish().kind, IncomingUpload::OutcomeKind::verified);
}

TEST_F(IncomingUploadTest, LargerThanAnnouncedStartsAgain)
{
    // The first 100 of these bytes equal file, yet nothing is kept: the size alone rules the
    // partial out.
    writePart(sample(150));
    IncomingUpload up(home.folders(), meta, clock());
    EXPECT_EQ(up.received(), 0);
    EXPECT_EQ(fs::file_size(part()), 0u);
    receive(up, file);
    EXPECT_EQ(up.finish().kind, IncomingUpload::OutcomeKind::verified);
}

// A resume re-hashes in 4 MiB pieces; a file over several pieces still adds up.
TEST_F(IncomingUploadTest, ResumeAcrossSeveralPieces)
{
    // The part on disk is exactly 9 MiB: two full 4 MiB pieces and a rest of 1 MiB. The last five
    // bytes arrive as a chunk.
    const Bytes big = sample(9 * 1024 * 1024 + 5);
    meta.hash = sha(big);
    meta.size = static_cast<std::int64_t>(big.size());
    writePart(std::span(big).first(big.size() - 5));
    IncomingUpload up(home.folders(), meta, clock());
    EXPECT_EQ(up.received(), meta.size - 5);
    receive(up, std::span(big).last(5));
    EXPECT_EQ(up.finish().kind, IncomingUpload::OutcomeKind::verified);
}

TEST_F(IncomingUploadTest, UnreadableFileIsCutToZero)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    // Mode 0200 leaves the owner write access alone: the 40 bytes cannot be read back for the
    // digest, but the file can still be cut. Asking for its size needs no read permission.
    writePart(std::span(file).first(40));
    ::chmod(part().c_str(), 0200);
    IncomingUpload up(home.folders(), meta, clock());
    EXPECT_EQ(up.received(), 0);
    EXPECT_EQ(fs::file_size(part()), 0u);
}

TEST_F(IncomingUploadTest, ShortFileKeptForResumeWrongDigestDeleted)
{
    {
        IncomingUpload up(home.folders(), meta, clock());
        receive(up, std::span(file).first(60));
        // 60 of 100 bytes is a size mismatch, which keeps the file so that the next upload can go
        // on from 60.
        EXPECT_EQ(up.finish().kind, IncomingUpload::OutcomeKind::sizeMismatch);
    }
    EXPECT_EQ(fs::file_size(part()), 60u);

    IncomingUpload again(home.folders(), meta, clock());
    EXPECT_EQ(again.received(), 60);
    // 60 + 40 gives the announced 100 bytes, so the size check passes and the digest decides.
    Bytes wrong(40, 0);
    receive(again, wrong);
    EXPECT_EQ(again.finish().kind, IncomingUpload::OutcomeKind::hashMismatch);
    EXPECT_FALSE(fs::exists(part()));
}

// A dropped upload keeps every counted byte on disk, including small buffered appends.
TEST_F(IncomingUploadTest, CloseHandleKeepsWhatWasReceived)
{
    {
        IncomingUpload up(home.folders(), meta, clock());
        for (int i = 0; i < 7; ++i)
            receive(up, std::span(file).subspan(static_cast<std::size_t>(i) * 10, 10));
        // Seven chunks of ten bytes were taken. Closing must put them on disk, and a chunk after
        // it throws instead of being lost silently.
        up.closeHandle();
        EXPECT_THROW(receive(up, std::span(file).first(1)), std::system_error);
    }
    EXPECT_EQ(fs::file_size(part()), 70u);
    IncomingUpload resumed(home.folders(), meta, clock());
    EXPECT_EQ(resumed.received(), 70);
}

TEST_F(IncomingUploadTest, EmptyFileVerifiesAgainstTheEmptyDigest)
{
    meta.size = 0;
    // The digest of no bytes at all. No chunk is fed, so finish has to work on an upload that
    // received nothing.
    meta.hash = sha({});
    IncomingUpload up(home.folders(), meta, clock());
    EXPECT_EQ(up.finish().kind, IncomingUpload::OutcomeKind::verified);
}

TEST_F(IncomingUploadTest, HashMustBeAPlainName)
{
    // The hash becomes the file's name, so one with a separator, such as "../../x", would lead out
    // of the incoming directory.
    for (const std::string hash : {"", ".", "..", "../../x", "a/b"}) {
        meta.hash = hash;
        EXPECT_THROW(IncomingUpload(home.folders(), meta, clock()), std::invalid_argument) << hash;
    }
}

TEST_F(IncomingUploadTest, TickMeasuresAtMostEveryQuarterSecond)
{
    IncomingUpload up(home.folders(), meta, clock());
    receive(up, std::span(file).first(30));
    now += 100ms;
    EXPECT_FALSE(up.tick());
    // The wait is now past a quarter second: 30 bytes in 0.3 s give 100 bytes per second.
    now += 200ms; // 0.3 s since the start
    const auto rate = up.tick();
    ASSERT_TRUE(rate);
    EXPECT_NEAR(*rate, 100.0, 0.01);
    // The interval counts from the last measurement, not from the start, so 0.1 s later there is
    // no new rate.
    now += 100ms;
    EXPECT_FALSE(up.tick());
}

TEST_F(IncomingUploadTest, TickRateOfTheExample)
{
    meta.size = 400'000;
    meta.hash = std::string(64, '0');
    IncomingUpload up(home.folders(), meta, clock());
    receive(up, Bytes(300'000, 1));
    now += 300ms;
    // 300,000 bytes in 0.3 s make 1,000,000 per second. A missing rate reads as 0 and fails the
    // comparison.
    EXPECT_NEAR(up.tick().value_or(0), 1'000'000.0, 1.0);
}

// A spare is made on a thread of its own, soon after it is asked for.
IncomingUpload::Spare spareSoon(SupportFolders& folders)
{
    IncomingUpload::prepareSpare(folders);
    // Uses the real clock, since the wait is for a real thread. After ten seconds the empty spare
    // is returned, so callers must check it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        auto spare = IncomingUpload::takeSpare(folders);
        if (spare || std::chrono::steady_clock::now() > deadline)
            return spare;
        std::this_thread::yield();
    }
}

// A new upload on a spare: nothing is in "Incoming" until the first byte is
// written, or the upload is finished or dropped; from then on it is the
// partial file it would have been, with the same outcomes.
TEST_F(IncomingUploadTest, UploadOnASpareHasThePartialsOutcomes)
{
    enum class Feed { gathered, appended };
    enum class End { finish, drop };
    struct Case {
        const char* what;
        Feed feed;
        std::size_t bytes;
        bool wrong;
        End end;
        // Empty for dropped uploads. The finish cases must set it, because it is dereferenced
        // there.
        std::optional<IncomingUpload::OutcomeKind> outcome;
        std::optional<std::uintmax_t> partAfter; // none: no partial file left
    } const cases[] = {
        {"gathered, verified", Feed::gathered, 100, false, End::finish, IncomingUpload::OutcomeKind::verified, 100},
        {"appended, verified", Feed::appended, 100, false, End::finish, IncomingUpload::OutcomeKind::verified, 100},
        {"gathered, short", Feed::gathered, 60, false, End::finish, IncomingUpload::OutcomeKind::sizeMismatch, 60},
        {"gathered, wrong", Feed::gathered, 100, true, End::finish, IncomingUpload::OutcomeKind::hashMismatch, {}},
        {"gathered, dropped", Feed::gathered, 70, false, End::drop, {}, 70},
        {"appended, dropped", Feed::appended, 70, false, End::drop, {}, 70},
        {"nothing, dropped", Feed::gathered, 0, false, End::drop, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The case before may have left its partial file. The error code overload accepts that
        // there is none.
        fs::remove(part(), ec);
        auto spare = spareSoon(home.folders());
        ASSERT_TRUE(spare);
        IncomingUpload up(home.folders(), meta, std::move(spare), clock());
        EXPECT_EQ(up.received(), 0);
        Bytes sent(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.bytes));
        // One flipped byte keeps the size right, so the failure is the digest's.
        if (c.wrong)
            sent[0] ^= 0xff;
        // Pieces of 30 with a shorter last one: 100 bytes go as 30, 30, 30 and 10, and 0 bytes
        // make no call.
        for (std::size_t at = 0; at < sent.size(); at += 30) {
            const auto piece = std::span(sent).subspan(at, std::min<std::size_t>(30, sent.size() - at));
            if (c.feed == Feed::gathered)
                up.gather(piece);
            else
                receive(up, piece);
        }
        EXPECT_EQ(up.received(), static_cast<std::int64_t>(c.bytes));
        EXPECT_EQ(fs::exists(part()), c.feed == Feed::appended && c.bytes > 0) << "named only by a write";
        if (c.end == End::finish) {
            EXPECT_EQ(up.finish().kind, *c.outcome);
        } else {
            up.closeHandle();
        }
        EXPECT_EQ(fs::exists(part()), c.partAfter.has_value());
        if (c.partAfter) {
            EXPECT_EQ(fs::file_size(part()), *c.partAfter);
            struct stat st {};
            ASSERT_EQ(::stat(part().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        // An empty outcome also differs from verified, so dropped uploads are resumed here as well
        // as the short one.
        if (c.partAfter && c.outcome != IncomingUpload::OutcomeKind::verified) {
            IncomingUpload resumed(home.folders(), meta, clock());
            EXPECT_EQ(resumed.received(), static_cast<std::int64_t>(*c.partAfter));
        }
    }
}

// A spare taken for a file already held and given back leaves nothing behind.
TEST_F(IncomingUploadTest, AnUnusedSpareLeavesNothing)
{
    {
        auto spare = spareSoon(home.folders());
        ASSERT_TRUE(spare);
    }
    // The spare has gone out of scope unused. The whole directory is checked, so a leftover under
    // another name would show too.
    EXPECT_TRUE(fs::is_empty(home.folders().incomingDirectory()));
    EXPECT_TRUE(spareSoon(home.folders()));
}
