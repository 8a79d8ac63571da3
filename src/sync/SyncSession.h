#pragma once
// The Mac's side of one phone connection: the first plain frame chooses
// pairing ("pair", then the connection closes) or a hello handshake, after
// which every frame is sealed and the phone's messages are served until the
// connection ends. Runs as one coroutine on the connection's executor; every
// model call hops to the main thread, and file work to the worker pool.

#include "import/InFlightUploads.h"
#include "platform/StepTimes.h"
#include "state/IndexLookup.h"
#include "state/MacIdentity.h"
#include "state/Records.h"
#include "state/SyncSessionHandle.h"
#include "sync/FramedConnection.h"
#include "sync/IncomingUpload.h"
#include "sync/Message.h"
#include "sync/ServiceThreads.h"
#include "sync/SessionCipher.h"
#include "sync/SteadyTimer.h"
#include "sync/WireConstants.h"

#include <QPointer>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

class AppModel; // reached on the main thread only, through SyncSessionHop.h
class Importer;
struct ImportSettings;
class SessionRegistry;
class ByteBudget;
class UploadPipeline;
class UserDefaults;

// Bounds on what a phone may cost before it has proved who it is, and on
// what a phone that stops reading may cost.
struct SessionLimits {
    std::uint32_t maxPlainFrame = wire::kMaxPlainFrame;
    std::uint32_t maxFirstSealedFrame = wire::kMaxFirstSealedFrame;
    // Time for the first frame, and for the first sealed frame after "hello_ok".
    std::chrono::milliseconds handshakeTimeout{30'000};
    // Sealed frames waiting to be written; past this the phone is not reading
    // and the session ends instead of growing memory.
    std::size_t maxQueuedFrames = 64;
    // Data frames of one upload being hashed and written while the next are
    // read: enough to keep both stages busy.
    std::size_t framesInFlight = 3;
    // Frame buffers held by the uploads of all sessions together.
    std::size_t bytesInFlight = 256ull * 1024 * 1024;
    // The handshake deadline's timer, made on the connection's executor
    // (tests hand in timers they fire themselves).
    ExecutorTimerFactory makeDeadlineTimer = makeSteadyTimer;
};

// What every session of one server shares.
struct SessionContext {
    std::shared_ptr<const MacIdentity> identity;
    std::string macName;
    QPointer<AppModel> model;                 // dereferenced on the main thread only
    std::shared_ptr<const IndexLookup> index; // the model's index, asked from any thread
    std::shared_ptr<Importer> importer;
    std::shared_ptr<InFlightUploads> inFlight;
    asio::any_io_executor blocking; // the worker pool
    std::shared_ptr<SessionRegistry> registry;
    SessionLimits limits;
    // Shared by the uploads of all sessions; a session makes its own without.
    std::shared_ptr<ByteBudget> frameBudget;
    // The user's settings, read as a session goes (any thread).
    std::shared_ptr<const UserDefaults> defaults;
    // This session's own place on its connection thread, when the server
    // gave it one: it tells whether any other session shares the thread.
    std::shared_ptr<const ServiceThreads::Seat> seat;
};

class SyncSession final : public SyncSessionHandle, public std::enable_shared_from_this<SyncSession> {
public:
    SyncSession(std::unique_ptr<FramedConnection> io, SessionContext context);
    ~SyncSession() override;

    // The whole life of the session; never throws. Spawn it on executor().
    asio::awaitable<void> run();
    asio::any_io_executor executor() const { return io_->executor(); }

    // Main thread, for a session on standby: sends "sync"; failures are logged.
    void requestSync() override;

    // Main thread: the phone was removed; ends the session at once and lets
    // it change nothing more in the model.
    void closeForRemovedDevice();
    // Any thread: ends the session (its connection is cancelled).
    void close();

    // Sends one sealed message (type 1). Any thread. Fails with closed before
    // the handshake, and ends the session when the phone has stopped reading.
    void send(const Message& message);

private:
    // handshakes
    asio::awaitable<Bytes> readPlainFrame();
    asio::awaitable<void> writePlain(const Message& message);
    // An "error" reply with code and text, before any keys are agreed.
    asio::awaitable<void> writePlainError(const char* code, const char* text);
    asio::awaitable<void> handlePair(const Message& request);
    asio::awaitable<void> handleHello(const Message& hello);

    // the sealed phase
    // The next sealed frame, opened; a longer body is refused after its header.
    asio::awaitable<SessionCipher::Opened> receive(std::uint32_t maxLength = wire::kMaxFrameLength);
    asio::awaitable<void> receiveLoop();
    asio::awaitable<bool> handleFrame(std::uint8_t type, std::span<std::uint8_t> payload);
    asio::awaitable<void> answerCheck(const Message& check);
    asio::awaitable<void> enterStandby();

    // uploads (SyncSessionUpload.cpp)
    asio::awaitable<void> handleBegin(const Message& begin);
    // "begin" of a file with a partial (or no spare ready): asks the index,
    // then opens the partial on a worker, which answers "offset".
    struct Begun;
    asio::awaitable<void> beginFromPartial(const IncomingMeta& meta, std::int64_t expected, InFlightClaim& claim);
    // Not a coroutine: the main-thread step and the worker's as one awaitable.
    asio::awaitable<void> askIndexThenOpen(const IncomingMeta& meta, std::int64_t expected,
                                           const std::shared_ptr<Begun>& begun);
    asio::awaitable<void> handleData(std::span<const std::uint8_t> payload);
    // Hands a data frame to the upload's pipeline.
    asio::awaitable<void> pushData(std::span<const std::uint8_t> payload);
    asio::awaitable<void> handleEnd(const Message& end);
    struct Ended;
    // Work a "begin" or an "end" handed to the main thread or a worker, which
    // answer the phone themselves; the session reads on meanwhile.
    struct Handoff;
    // A worker, after "end": flushes and checks the file, files it, queues its
    // record for the model, answers "done" and lets the hash go.
    void fileAndAnswerDone(Handoff& h, const PairedDevice& device, const ImportSettings& settings,
                           steps::Clock::time_point read);
    // Files a verified upload; an import failure is kept in r for the reply.
    void fileVerified(Ended& r, const IncomingMeta& meta, const PairedDevice& device,
                      const ImportSettings& settings) const;
    static void logOutcome(const Ended& r, const IncomingMeta& meta, const std::string& deviceName);
    // Fills the reply, live state and record of an upload's outcome.
    static void conclude(Ended& ended, const IncomingMeta& meta, const std::string& deviceID, std::int64_t received);
    // work as a task to hand off: its failure ends the session at once (the
    // phone waits for no answer), and h is complete either way.
    template <class F> std::function<void()> handOffTask(std::shared_ptr<Handoff> h, F work);
    // "begin" of a new file on a spare: the main thread asks the index and
    // answers.
    void handOffBegin(const IncomingMeta& meta, IncomingUpload::Spare spare, InFlightClaim claim);
    // "begin" of a file the index does not hold, on a spare: answered here,
    // and shown on the main thread without waiting for it.
    void beginNewFile(const IncomingMeta& meta, IncomingUpload::Spare spare, InFlightClaim claim);
    // Before the next frame is handled, and at the end: waits for the work
    // handed off, if it is still running, and takes up its outcome.
    asio::awaitable<void> settleHandoff();
    asio::awaitable<void> abortUpload();
    asio::awaitable<bool> isIndexed(const std::string& hash);
    // Answers "done" with "duplicate" and counts the file as done in the live state.
    asio::awaitable<void> answerDuplicate(const IncomingMeta& meta);
    static void countDuplicate(AppModel& model, const std::string& deviceID, const IncomingMeta& meta);
    void sendDuplicate(const std::string& hash);
    // The upload leaves the phone's live state (dropped or failed).
    static void dropLiveUpload(AppModel& model, const std::string& deviceID, const std::string& hash);
    // Waits until the frames of the upload are written and hashed; rethrows
    // a write failure.
    asio::awaitable<void> settleAppend();
    asio::awaitable<void> reportProgress(double bytesPerSecond);

    // Runs fn(model) on the main thread. Fails with closed when the model is
    // gone or the phone was removed; with always, runs it for a removed
    // phone too and skips it quietly when the model is gone (the clean-up).
    template <class F> asio::awaitable<void> onModel(F&& fn, bool always = false);
    // onModel's call as a function to run on the main thread (returning fn's result).
    template <class F> auto modelCall(F&& fn, bool always = false);
    // Queues fn(model) on the main thread without waiting; skipped when the
    // phone was removed or the model is gone. Calls queued later, from any
    // session, run after it. Any thread.
    template <class F> void postToModel(F&& fn);

    void armWatchdog();
    void watchdogFired(std::uint64_t generation);
    void disarmWatchdog();
    // After the awaited read: fails with the timeout when the deadline won.
    void settleWatchdog();
    std::string peerName() const;
    void logEnding(std::exception_ptr error) const;

    std::unique_ptr<FramedConnection> io_;
    SessionContext ctx_;
    std::unique_ptr<SessionCipher> cipher_; // set once, before "hello_ok"
    std::optional<PairedDevice> device_;
    std::shared_ptr<IncomingUpload> upload_;
    InFlightClaim claim_; // the upload's hash, held until "done" is answered or the upload is dropped
    // Frames of the upload on their way to its file, a few at a time.
    std::unique_ptr<UploadPipeline> pipeline_;
    mutable std::mutex sendMutex_; // every sealed send; also guards deviceName_
    std::string deviceName_;
    bool isStandby_ = false;
    bool reported_ = false; // sessionStarted was called: the end must be told
    std::int64_t photos_ = 0;
    std::int64_t videos_ = 0;
    std::int64_t bytes_ = 0;

    std::unique_ptr<SingleShotTimer> watchdog_;
    // On the connection's executor: which arming is current, whether its
    // deadline still counts, and whether it won.
    std::uint64_t watchGeneration_ = 0;
    bool watching_ = false;
    bool timedOut_ = false;
    std::atomic<bool> overflowed_ = false;
    bool removed_ = false; // main thread only
    std::shared_ptr<Handoff> handoff_;
    // For the step times: when the frame being handled was read, and when
    // the upload's "offset" left.
    steps::Clock::time_point frameRead_;
    steps::Clock::time_point offsetSent_;
};

} // namespace tavro
