// Check, uploads, resume, duplicates, busy hashes, mismatches and standby,
// end to end against a real server, into the destination folder.

#include "SyncFixture.h"

#include "import/InFlightUploads.h"
#include "state/SupportFolder.h"
#include "support/RecordingFileLayer.h"

#include <QCoreApplication>

#include <asio/post.hpp>

#include <csignal>
#include <cstring>
#include <future>

#include <sys/resource.h>

using namespace tavro;
using namespace tavro::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class UploadTest : public SyncFixture {
protected:
    json begin(const std::string& hash, std::int64_t size, const std::string& name = "IMG_1.jpg")
    {
        return {{"t", "begin"}, {"hash", hash},         {"size", size},
                {"name", name}, {"mime", "image/jpeg"}, {"taken", 1'700'000'000'000}};
    }

    // Sends the bytes in frames of at most chunk bytes.
    void sendData(TestPhone& phone, const Blob& bytes, std::size_t chunk = 1 << 20)
    {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const auto end = std::min(bytes.size(), at + chunk);
            ASSERT_TRUE(phone.sendData(Blob(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(end))));
        }
    }

    // begin, all data, end: the "done" answer.
    json upload(TestPhone& phone, const Blob& file, const std::string& name = "IMG_1.jpg")
    {
        const std::string hash = sha256Hex(file);
        auto offset = phone.request(begin(hash, static_cast<std::int64_t>(file.size()), name));
        EXPECT_TRUE(offset);
        EXPECT_EQ((*offset)["t"], "offset");
        const auto from = (*offset)["offset"].get<std::size_t>();
        sendData(phone, Blob(file.begin() + static_cast<std::ptrdiff_t>(from), file.end()));
        return phone.request({{"t", "end"}, {"hash", hash}}).value_or(json::object());
    }

    // Waits until the server has a spare file for a new upload (looked at
    // and given back).
    bool spareReady() const
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!importer->folders().incomingSpares().take())
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(1ms);
        return true;
    }

    fs::path part(const std::string& hash) const { return home.folders().incomingDirectory() / (hash + ".part"); }

    // The record and the upload's end are queued for the main thread before
    // "done" leaves, and run when it next turns: run them now.
    static void runQueued() { QCoreApplication::processEvents(); }

    std::vector<fs::path> filed() const
    {
        std::vector<fs::path> out;
        std::error_code ec;
        if (fs::exists(folder, ec))
            for (const auto& e : fs::recursive_directory_iterator(folder))
                if (e.is_regular_file())
                    out.push_back(e.path());
        return out;
    }

    static ReceivedAsset asset(const std::string& hash)
    {
        ReceivedAsset a;
        a.hash = hash;
        a.size = 10;
        a.name = "old.jpg";
        a.deviceID = "phone-1";
        return a;
    }

    static std::string upper(std::string s)
    {
        for (auto& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

TEST_F(UploadTest, CheckAnswersFromTheFirst500InOrderLowerCased)
{
    std::vector<std::string> hashes;
    for (int i = 0; i < 600; ++i)
        hashes.push_back(sha256Hex(blob(std::to_string(i))));
    for (int i : {499, 10, 500, 550})
        model->record(asset(hashes[static_cast<std::size_t>(i)]));
    std::vector<std::string> sent;
    for (const auto& h : hashes)
        sent.push_back(upper(h));

    TestPhone phone;
    connect(phone);
    auto have = phone.request({{"t", "check"}, {"hashes", sent}});
    ASSERT_TRUE(have);
    EXPECT_EQ(*have, json({{"t", "have"}, {"hashes", {hashes[10], hashes[499]}}}));

    auto empty = phone.request({{"t", "check"}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, json({{"t", "have"}, {"hashes", json::array()}}));
}

TEST_F(UploadTest, PlanShowsInTheLiveState)
{
    TestPhone phone;
    connect(phone);
    ASSERT_TRUE(phone.send({{"t", "plan"}, {"count", 3}, {"bytes", 3000}}));
    ASSERT_TRUE(pumpUntil([&] { return model->live().at("phone-1").planCount == 3; }));
    EXPECT_EQ(model->live().at("phone-1").planBytes, 3000);
    ASSERT_TRUE(phone.send({{"t", "plan"}, {"bytes", 5}}));
    ASSERT_TRUE(pumpUntil([&] { return model->live().at("phone-1").planBytes == 5; }));
    EXPECT_EQ(model->live().at("phone-1").planCount, 0);
}

TEST_F(UploadTest, FullUploadIsFiledIndexedAndMakesHistory)
{
    TestPhone phone;
    connect(phone);
    const Blob file = randomBlob(3 * 1024 * 1024 + 17, 1);
    const std::string hash = sha256Hex(file);
    const json done = upload(phone, file);
    EXPECT_EQ(done, json({{"t", "done"}, {"hash", hash}, {"ok", true}}));
    runQueued();

    const auto files = filed();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "IMG_1.jpg");
    EXPECT_EQ(test::readText(files[0]).size(), file.size());
    EXPECT_FALSE(fs::exists(part(hash)));
    ASSERT_TRUE(model->isIndexed(hash));
    const ReceivedAsset& a = model->index().at(hash);
    EXPECT_EQ(a.size, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(a.deviceID, "phone-1");
    EXPECT_EQ(a.filePath, files[0].string());
    EXPECT_EQ(a.takenAt, std::chrono::system_clock::from_time_t(1'700'000'000));
    EXPECT_EQ(a.receivedAt, clock.t);
    const auto& live = model->live().at("phone-1");
    ASSERT_EQ(live.items.size(), 1u);
    EXPECT_EQ(live.items[0].state, LiveSession::Item::State::done());
    EXPECT_TRUE(live.uploads.empty());
    // The hash is freed right after "done" is answered, not before.
    EXPECT_TRUE(pumpUntil([&] { return !server->inFlight()->contains(hash); }));

    // The index is written by the debounced save.
    EXPECT_EQ(test::readText(home.support() / "index.json").find(hash), std::string::npos);
    ASSERT_FALSE(timers.made.empty());
    for (auto* t : timers.made)
        t->fire();
    model->waitForIndexSave();
    EXPECT_NE(test::readText(home.support() / "index.json").find(hash), std::string::npos);

    ASSERT_TRUE(phone.request({{"t", "bye"}}));
    ASSERT_TRUE(pumpUntil([&] { return !model->history().empty(); }));
    EXPECT_EQ(model->history()[0].photos, 1);
    EXPECT_EQ(model->history()[0].bytes, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(model->history()[0].via, "Wi-Fi");
    EXPECT_EQ(model->device("phone-1")->photos, 1);
}

TEST_F(UploadTest, DoneOkComesOnlyOnceTheFileIsOnTheDisk)
{
    using Call = RecordingFileLayer::Call;
    RecordingFileLayer disk;
    TestPhone phone;
    connect(phone);
    // Large enough that the bytes are sent on to the disk while they arrive.
    const Blob file = randomBlob(20 * 1024 * 1024 + 5, 3);
    const std::string hash = sha256Hex(file);
    const json done = upload(phone, file);
    disk.note("done");
    EXPECT_EQ(done, json({{"t", "done"}, {"hash", hash}, {"ok", true}}));

    const auto files = filed();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(disk.durabilityFault(files[0]), "");
    // The filed file is the partial file itself, moved: the same inode.
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    const long told = disk.indexOf(Call::note, "done");
    const long flushed = disk.indexOf(Call::flushData, st.st_ino);
    ASSERT_GE(flushed, 0);
    EXPECT_LT(flushed, told);
    EXPECT_LT(disk.indexOf(Call::flushFolder, files[0].parent_path()), told);
    EXPECT_GE(disk.count(Call::writeBehind, st.st_ino), 2u);
    EXPECT_LT(disk.indexOf(Call::writeBehind, st.st_ino), flushed);
}

TEST_F(UploadTest, ResumeAfterADroppedConnection)
{
    const Blob file = randomBlob(200'000, 2);
    const std::string hash = sha256Hex(file);
    TestPhone phone;
    connect(phone);
    auto first = phone.request(begin(hash, static_cast<std::int64_t>(file.size())));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["offset"], 0);
    sendData(phone, Blob(file.begin(), file.begin() + 70'000));
    ASSERT_TRUE(phone.request({{"t", "ping"}})); // the data has been taken
    EXPECT_EQ(model->live().at("phone-1").uploads.count(hash), 1u);
    phone.close();
    // The session's end frees the hash, keeps the file and drops the live upload.
    ASSERT_TRUE(pumpUntil([&] { return server->sessionCount() == 0; }));
    EXPECT_FALSE(server->inFlight()->contains(hash));
    EXPECT_EQ(fs::file_size(part(hash)), 70'000u);

    connect(phone);
    auto offset = phone.request(begin(hash, static_cast<std::int64_t>(file.size())));
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, json({{"t", "offset"}, {"hash", hash}, {"offset", 70'000}}));
    EXPECT_EQ(model->live().at("phone-1").uploads.at(hash).received, 70'000);
    sendData(phone, Blob(file.begin() + 70'000, file.end()));
    auto done = phone.request({{"t", "end"}, {"hash", upper(hash)}});
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], true);
    runQueued();
    EXPECT_TRUE(model->isIndexed(hash));
}

TEST_F(UploadTest, BeginRightAfterManySmallFramesCountsEveryByte)
{
    // Frames are written while the next is read: a "begin" or "end" that
    // follows at once must still see every byte before it.
    const Blob file = randomBlob(200'000, 5);
    const std::string hash = sha256Hex(file);
    TestPhone phone;
    connect(phone);
    ASSERT_TRUE(phone.request(begin(hash, static_cast<std::int64_t>(file.size()))));
    sendData(phone, Blob(file.begin(), file.begin() + 70'000), 1'000);
    auto again = phone.request(begin(hash, static_cast<std::int64_t>(file.size())));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, json({{"t", "offset"}, {"hash", hash}, {"offset", 70'000}}));
    sendData(phone, Blob(file.begin() + 70'000, file.end()), 999);
    auto done = phone.request({{"t", "end"}, {"hash", hash}});
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], true);
    runQueued();
    EXPECT_TRUE(model->isIndexed(hash));
}

// "done" is answered without waiting for the main thread, which records the
// file after it: whatever the phone asks next still finds the file held, and
// replies keep the order of the messages. Small files are gathered in
// memory, large ones go through the workers frame by frame.
TEST_F(UploadTest, WhatThePhoneAsksAfterDoneFindsTheFile)
{
    TestPhone phone;
    connect(phone);
    for (const std::size_t size : {std::size_t{30'000}, std::size_t{3 * 1024 * 1024 + 1}}) {
        SCOPED_TRACE(size);
        const Blob file = randomBlob(size, static_cast<std::uint32_t>(size));
        const std::string hash = sha256Hex(file);
        auto offset = phone.request(begin(hash, static_cast<std::int64_t>(size), "f" + std::to_string(size)));
        ASSERT_TRUE(offset);
        EXPECT_EQ((*offset)["offset"], 0);
        sendData(phone, file, 1 << 20);
        ASSERT_TRUE(phone.send({{"t", "end"}, {"hash", hash}}));
        ASSERT_TRUE(phone.send({{"t", "check"}, {"hashes", {hash}}}));
        ASSERT_TRUE(phone.send(begin(hash, static_cast<std::int64_t>(size))));
        ASSERT_TRUE(phone.send({{"t", "ping"}}));
        EXPECT_EQ(phone.receive(), json({{"t", "done"}, {"hash", hash}, {"ok", true}}));
        EXPECT_EQ(phone.receive(), json({{"t", "have"}, {"hashes", {hash}}}));
        EXPECT_EQ(phone.receive(), json({{"t", "done"}, {"hash", hash}, {"ok", true}, {"duplicate", true}}));
        EXPECT_EQ(phone.receive(), json({{"t", "pong"}}));
        EXPECT_EQ(test::readText(model->index().at(hash).filePath.value()).size(), size);
    }
    EXPECT_EQ(filed().size(), 2u);
}

TEST_F(UploadTest, DuplicateIsAnsweredAtOnce)
{
    const std::string hash = sha256Hex(blob("held"));
    model->record(asset(hash));
    TestPhone phone;
    connect(phone);
    auto done = phone.request(begin(upper(hash), 4));
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, json({{"t", "done"}, {"hash", hash}, {"ok", true}, {"duplicate", true}}));
    EXPECT_FALSE(fs::exists(part(hash)));
    EXPECT_FALSE(server->inFlight()->contains(hash));
    const auto& live = model->live().at("phone-1");
    EXPECT_EQ(live.doneCount, 1);
    ASSERT_EQ(live.items.size(), 1u);
    EXPECT_EQ(live.items[0].state, LiveSession::Item::State::duplicate());
}

// The duplicate answer added the announced size unchecked: two begins of
// 2^63 - 1 bytes left the live done bytes at -2.
TEST_F(UploadTest, DuplicateSizesAddUpSaturated)
{
    const std::string hash = sha256Hex(blob("held"));
    model->record(asset(hash));
    TestPhone phone;
    connect(phone);
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ((*phone.request(begin(hash, huge)))["duplicate"], true);
    EXPECT_EQ(model->live().at("phone-1").doneBytes, huge);
    EXPECT_EQ(model->live().at("phone-1").doneCount, 2);
}

// A file already indexed, begun on two connections at once, was answered
// "busy" on the one that lost the claim.
TEST_F(UploadTest, IndexedFileClaimedElsewhereIsStillADuplicate)
{
    const std::string hash = sha256Hex(blob("held"));
    model->record(asset(hash));
    server->inFlight()->insert(hash); // the other connection's claim
    TestPhone phone;
    connect(phone);
    auto done = phone.request(begin(hash, 4));
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, json({{"t", "done"}, {"hash", hash}, {"ok", true}, {"duplicate", true}}));
    EXPECT_TRUE(server->inFlight()->contains(hash)); // the other's claim is left alone
    EXPECT_EQ(model->live().at("phone-1").doneCount, 1);
}

TEST_F(UploadTest, TwoConnectionsNeverReceiveOneHash)
{
    const Blob file = randomBlob(1000, 3);
    const std::string hash = sha256Hex(file);
    TestPhone first, second;
    second.id = "phone-2";
    connect(first);
    connect(second);
    ASSERT_EQ((*first.request(begin(hash, 1000)))["t"], "offset");
    auto busy = second.request(begin(hash, 1000));
    ASSERT_TRUE(busy);
    EXPECT_EQ(*busy,
              json({{"t", "done"},
                    {"hash", hash},
                    {"ok", false},
                    {"error", "busy"},
                    {"message", "Already being received on another connection"}}));
    // The busy session goes on.
    EXPECT_EQ((*second.request({{"t", "ping"}}))["t"], "pong");

    // Once the first has filed it, the second is told it is a duplicate.
    sendData(first, file);
    EXPECT_EQ((*first.request({{"t", "end"}, {"hash", hash}}))["ok"], true);
    // The hash is freed just after "done" has been answered.
    ASSERT_TRUE(pumpUntil([&] { return !server->inFlight()->contains(hash); }));
    EXPECT_EQ((*second.request(begin(hash, 1000)))["duplicate"], true);
    EXPECT_EQ(filed().size(), 1u);
}

// The hash was let go as soon as "done" left, while the file's record was
// still queued for the main thread: a "begin" of it in between, which a
// session answers from the index itself, found it new and filed it twice.
TEST_F(UploadTest, SentAgainBeforeItsRecordIsInTheIndexIsADuplicate)
{
    const Blob file = randomBlob(30'000, 7);
    const std::string hash = sha256Hex(file);
    TestPhone first, second;
    second.id = "phone-2";
    connect(first);
    connect(second);
    ASSERT_EQ((*first.request(begin(hash, 30'000)))["t"], "offset");
    sendData(first, file);
    first.runsMainWhileWaiting = false;
    ASSERT_TRUE(first.send({{"t", "end"}, {"hash", hash}}));
    EXPECT_EQ((*first.receive())["ok"], true);
    ASSERT_FALSE(model->isIndexed(hash)); // its record waits for the main thread
    // With a spare file ready, the second "begin" is answered by its session.
    // (Waited for without letting the main thread turn.)
    ASSERT_TRUE(spareReady());

    // Still without the main thread: no answer may come from the index as
    // it stands. Then the record runs, and the answer follows it.
    second.runsMainWhileWaiting = false;
    ASSERT_TRUE(second.send(begin(hash, 30'000)));
    EXPECT_EQ(second.receive(500ms), std::nullopt);
    second.runsMainWhileWaiting = true;
    EXPECT_EQ(second.receive(), json({{"t", "done"}, {"hash", hash}, {"ok", true}, {"duplicate", true}}));
    EXPECT_EQ(filed().size(), 1u);
}

// One connection thread and one worker, which the test can hold.
class OneThreadUploadTest : public UploadTest {
protected:
    ServiceThreads few{{1, 1}};
    ServiceThreads& serverThreads() override { return few; }

    // Let go at the latest when the test ends, so the threads can stop.
    struct HeldWorker {
        std::promise<void> started;
        std::promise<void> release;
        bool released = false;
        void letGo()
        {
            if (!std::exchange(released, true))
                release.set_value();
        }
        ~HeldWorker() { letGo(); }
    };
    void holdWorker(HeldWorker& held)
    {
        asio::post(few.blocking(), [&held, released = held.release.get_future().share()] {
            held.started.set_value();
            released.wait();
        });
        held.started.get_future().wait();
    }
};

// A small file's end is finished on its session's thread while no other
// session shares that thread, and by a worker once one does.
TEST_F(OneThreadUploadTest, SmallFileIsFinishedOnItsOwnThreadOnlyWhileAlone)
{
    TestPhone phone, other;
    other.id = "phone-2";
    connect(phone);
    const Blob first = randomBlob(30'000, 1), second = randomBlob(30'000, 2);

    ASSERT_EQ((*phone.request(begin(sha256Hex(first), 30'000, "A.jpg")))["t"], "offset");
    sendData(phone, first);
    HeldWorker held;
    holdWorker(held);
    const auto done = phone.request({{"t", "end"}, {"hash", sha256Hex(first)}}, 5s);
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], true);

    // A second phone on the same thread: the next end waits for the worker.
    connect(other);
    ASSERT_TRUE(spareReady()); // so that the begin needs no worker
    ASSERT_EQ((*phone.request(begin(sha256Hex(second), 30'000, "B.jpg")))["t"], "offset");
    sendData(phone, second);
    ASSERT_TRUE(phone.send({{"t", "end"}, {"hash", sha256Hex(second)}}));
    EXPECT_EQ(phone.receive(300ms), std::nullopt);
    held.letGo();
    EXPECT_EQ(phone.receive().value_or(json())["ok"], true);
    runQueued();
    EXPECT_EQ(filed().size(), 2u);
}

TEST_F(UploadTest, SizeAndHashMismatches)
{
    TestPhone phone;
    connect(phone);
    const Blob file = randomBlob(100, 4);
    const std::string hash = sha256Hex(file);
    ASSERT_TRUE(phone.request(begin(hash, 100)));
    sendData(phone, Blob(file.begin(), file.begin() + 50));
    auto short_ = phone.request({{"t", "end"}, {"hash", hash}});
    ASSERT_TRUE(short_);
    EXPECT_EQ(*short_,
              json({{"t", "done"},
                    {"hash", hash},
                    {"ok", false},
                    {"error", "size_mismatch"},
                    {"message", "Received 50 of 100 bytes"}}));
    EXPECT_EQ(fs::file_size(part(hash)), 50u);
    runQueued();
    EXPECT_EQ(model->lastError(), "IMG_1.jpg: Incomplete transfer");
    EXPECT_EQ((*phone.request(begin(hash, 100)))["offset"], 50);

    // The rest, but wrong: the file is deleted.
    Blob wrong(file.begin() + 50, file.end());
    wrong[0] ^= 0xff;
    sendData(phone, wrong);
    auto bad = phone.request({{"t", "end"}, {"hash", hash}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad,
              json({{"t", "done"},
                    {"hash", hash},
                    {"ok", false},
                    {"error", "hash_mismatch"},
                    {"message", "Checksum did not match"}}));
    EXPECT_FALSE(fs::exists(part(hash)));
    runQueued();
    EXPECT_EQ(model->lastError(), "IMG_1.jpg: Checksum mismatch");
    EXPECT_TRUE(logHas("Checksum mismatch for IMG_1.jpg from Pixel"));
    EXPECT_FALSE(model->isIndexed(hash));
    EXPECT_TRUE(pumpUntil([&] { return !server->inFlight()->contains(hash); })); // freed after the answer
    EXPECT_TRUE(filed().empty());
}

// Lowers this process's file size limit until destroyed; past it writes
// fail with EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, savedHandler);
    }
};

// A write that failed at the last flush (a full disk) was answered as a size
// mismatch, "Received 1572864 of 1572864 bytes", unlogged, and the session went on.
TEST_F(UploadTest, FailedLastWriteEndsTheSession)
{
    TestPhone phone;
    connect(phone);
    const Blob file = randomBlob(1572864, 11);
    const std::string hash = sha256Hex(file);
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_EQ((*phone.request(begin(hash, 1572864)))["offset"], 0);
        sendData(phone, file, 256 * 1024);
        ASSERT_TRUE(phone.send({{"t", "end"}, {"hash", hash}}));
        EXPECT_FALSE(phone.receive(3s));
        EXPECT_TRUE(phone.waitClosed());
        ASSERT_TRUE(pumpUntil([&] { return server->sessionCount() == 0; }));
    }
    EXPECT_TRUE(logHas("Session with Pixel ended: Could not write "));
    EXPECT_NE(log().find(std::strerror(EFBIG)), std::string::npos);
    EXPECT_FALSE(server->inFlight()->contains(hash));
    EXPECT_FALSE(model->isIndexed(hash));
    // What reached the disk stays for a resume.
    EXPECT_EQ(fs::file_size(part(hash)), 1u << 20);
    connect(phone);
    EXPECT_EQ((*phone.request(begin(hash, 1572864)))["offset"], 1 << 20);
}

TEST_F(UploadTest, EmptyFileVerifies)
{
    TestPhone phone;
    connect(phone);
    const std::string hash = sha256Hex({});
    EXPECT_EQ((*phone.request(begin(hash, 0, "empty.jpg")))["offset"], 0);
    EXPECT_EQ((*phone.request({{"t", "end"}, {"hash", hash}}))["ok"], true);
}

TEST_F(UploadTest, RefusedUploadMessagesEndTheSession)
{
    const std::string good = sha256Hex(blob("x"));
    struct Case {
        const char* what;
        std::vector<json> messages; // the last one ends the session
        Blob data;                  // sent after the messages when not empty
        const char* logged;
    };
    const Case cases[] = {
        {"negative size",
         {{{"t", "begin"}, {"hash", good}, {"size", -1}, {"name", "a"}}},
         {},
         "begin without hash/size/name"},
        {"no name", {{{"t", "begin"}, {"hash", good}, {"size", 1}}}, {}, "begin without hash/size/name"},
        {"63 characters", {{{"t", "begin"}, {"hash", good.substr(1)}, {"size", 1}, {"name", "a"}}}, {}, "bad hash"},
        {"a g", {{{"t", "begin"}, {"hash", "g" + good.substr(1)}, {"size", 1}, {"name", "a"}}}, {}, "bad hash"},
        {"fullwidth digit",
         {{{"t", "begin"}, {"hash", "\xef\xbc\x90" + good.substr(3)}, {"size", 1}, {"name", "a"}}},
         {},
         "bad hash"},
        {"data without begin", {}, blob("abc"), "data without begin"},
        {"data beyond the size",
         {{{"t", "begin"}, {"hash", good}, {"size", 2}, {"name", "a"}}},
         blob("abc"),
         "more data than announced"},
        {"end of another hash",
         {{{"t", "begin"}, {"hash", good}, {"size", 1}, {"name", "a"}}, {{"t", "end"}, {"hash", sha256Hex(blob("y"))}}},
         {},
         "end without matching begin"},
    };
    TestPhone phone;
    for (const auto& c : cases) {
        connect(phone);
        for (const auto& m : c.messages) {
            ASSERT_TRUE(phone.send(m)) << c.what;
        }
        if (!c.data.empty()) {
            ASSERT_TRUE(phone.sendData(c.data)) << c.what;
        }
        EXPECT_TRUE(phone.waitClosed()) << c.what;
        EXPECT_TRUE(logHas(std::string("Session with Pixel ended: Bad message: ") + c.logged)) << c.what;
        ASSERT_TRUE(pumpUntil([&] { return server->sessionCount() == 0; }));
        EXPECT_FALSE(server->inFlight()->contains(good)) << c.what;
    }
    // The refused frame wrote nothing; the partial file stays for a resume.
    EXPECT_EQ(fs::file_size(part(good)), 0u);
}

TEST_F(UploadTest, StandbyAnswersSyncRequestsAndKeepsItsCounts)
{
    TestPhone phone;
    connect(phone);
    EXPECT_EQ(upload(phone, randomBlob(10, 5), "a.jpg")["ok"], true);
    auto listening = phone.request({{"t", "listen"}});
    ASSERT_TRUE(listening);
    EXPECT_EQ(*listening, json({{"t", "listening"}}));
    EXPECT_EQ(model->standby(), std::set<std::string>{"phone-1"});
    EXPECT_TRUE(model->connected().empty()); // standby counts as the session's end
    ASSERT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0].photos, 1);
    EXPECT_TRUE(logHas("Pixel is on standby"));

    // A second "listen" only confirms.
    EXPECT_EQ(*phone.request({{"t", "listen"}}), json({{"t", "listening"}}));
    pumpUntil([] { return false; }, 50ms);
    const std::string text = log();
    EXPECT_EQ(text.find("is on standby"), text.rfind("is on standby"));
    EXPECT_EQ(model->history().size(), 1u);

    EXPECT_FALSE(model->syncNow("phone-1"));
    auto sync = phone.receive();
    ASSERT_TRUE(sync);
    EXPECT_EQ(*sync, json({{"t", "sync"}}));

    // Filed on standby still makes history when the session ends.
    EXPECT_EQ(upload(phone, randomBlob(20, 6), "b.jpg")["ok"], true);
    phone.close();
    ASSERT_TRUE(pumpUntil([&] { return model->standby().empty(); }));
    ASSERT_TRUE(pumpUntil([&] { return model->history().size() == 2; }));
    EXPECT_EQ(model->history()[0].photos, 1);
    EXPECT_EQ(model->history()[0].bytes, 20);
}

TEST_F(UploadTest, RemovingAPhoneEndsAllItsSessions)
{
    TestPhone open, waiting;
    waiting.shareKey(open); // one phone, two connections
    connect(open);
    connect(waiting);
    ASSERT_TRUE(waiting.request({{"t", "listen"}}));
    const Blob file = randomBlob(1000, 7);
    ASSERT_TRUE(open.request(begin(sha256Hex(file), 1000)));

    model->removeDevice("phone-1");
    EXPECT_TRUE(open.waitClosed(3s));
    EXPECT_TRUE(waiting.waitClosed(3s));
    ASSERT_TRUE(pumpUntil([&] { return server->sessionCount() == 0; }));
    EXPECT_FALSE(server->inFlight()->contains(sha256Hex(file)));
    EXPECT_TRUE(model->connected().empty());
    EXPECT_TRUE(model->standby().empty());
    EXPECT_EQ(model->indexCount(), 0);

    ASSERT_TRUE(open.connect(port()));
    auto refused = open.hello(macKey());
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["code"], "unknown_device");
}

TEST_F(UploadTest, APhoneThatStopsReadingIsEnded)
{
    TestPhone phone;
    connect(phone);
    // Pings without ever reading a pong, until the server gives up.
    Blob batch;
    bool closed = false;
    for (int round = 0; round < 2000 && !closed; ++round) {
        batch.clear();
        for (int i = 0; i < 500; ++i) {
            const Blob sealed = phone.seal(1, blob(R"({"t":"ping"})"));
            const auto n = static_cast<std::uint32_t>(sealed.size());
            batch.insert(batch.end(),
                         {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
            batch.insert(batch.end(), sealed.begin(), sealed.end());
        }
        closed = !phone.sendRaw(batch) || log().find("stopped reading") != std::string::npos;
    }
    EXPECT_TRUE(logHas("Session with Pixel ended: The phone stopped reading its replies"));
    ASSERT_TRUE(pumpUntil([&] { return server->sessionCount() == 0; }));
}

} // namespace
