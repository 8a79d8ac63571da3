// The upload road of a session: "begin", data frames, "end".

// Awaited hops name their function first (the GCC 12 rule at onMain, in
// platform/MainThread.h); why the warning below is off: see SyncSession.cpp.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "SyncSession.h"

#include "AsyncWait.h"
#include "Offload.h"
#include "SyncSessionHop.h"
#include "import/ImportError.h"
#include "import/Importer.h"
#include "import/InFlightUploads.h"
#include "platform/SafeName.h"
#include "platform/Sha256.h"
#include "platform/StepTimes.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "state/ImportSettings.h"
#include "state/Log.h"
#include "state/Saturating.h"
#include "sync/IncomingUpload.h"
#include "sync/UploadPipeline.h"

#include <QCoreApplication>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <mutex>
#include <utility>

namespace tavro {
namespace {

AssetKind kindOf(const Message& begin)
{
    if (begin.kind)
        if (auto kind = assetKindFromRaw(*begin.kind))
            return *kind;
    return begin.mime && begin.mime->starts_with("video/") ? AssetKind::video : AssetKind::photo;
}

std::optional<Date> dateOf(const std::optional<std::int64_t>& ms)
{
    if (!ms || *ms <= 0)
        return std::nullopt;
    return dateFromUnixMilliseconds(*ms);
}

IncomingMeta metaOf(const Message& begin, const std::string& hash)
{
    IncomingMeta meta;
    meta.hash = hash;
    meta.size = *begin.size;
    meta.name = safeFileName(*begin.name);
    meta.mime = begin.mime.value_or("");
    meta.kind = kindOf(begin);
    meta.taken = dateOf(begin.taken);
    meta.modified = dateOf(begin.modified);
    meta.path = begin.path.value_or("");
    return meta;
}

Message done(const std::string& hash, bool ok)
{
    Message m("done");
    m.hash = hash;
    m.ok = ok;
    return m;
}

Message offsetMessage(const std::string& hash, std::int64_t offset)
{
    Message m("offset");
    m.hash = hash;
    m.offset = offset;
    return m;
}

Message failedDone(const std::string& hash, std::string code, std::string text)
{
    Message m = done(hash, false);
    m.error = std::move(code);
    m.message = std::move(text);
    return m;
}

std::string tr(const char* text) { return QCoreApplication::translate("SyncSession", text).toStdString(); }

constexpr steps::Trip kBeginHop{"begin.hop.wait", "begin.hop.run"};
constexpr steps::Trip kFileTrip{"end.file.wait", "end.file.run"};

} // namespace

// What a finished upload comes to: the reply, the live state, the record.
struct SyncSession::Ended {
    std::optional<IncomingUpload::Outcome> outcome;
    std::optional<ImportResult> result;
    std::string localized; // the import's error
    std::string plain;
    Message reply{"done"};
    LiveSession::Item::State state = LiveSession::Item::State::done();
    std::optional<ReceivedAsset> recorded;
};

// Work a "begin" or an "end" handed to the main thread or a worker, which
// also answer the phone; the session reads the next frame meanwhile and
// settles this before it handles that frame, so replies keep their order.
struct SyncSession::Handoff {
    enum class Kind { begin, end };
    Handoff(Kind k, IncomingMeta m, std::string id) : kind(k), meta(std::move(m)), deviceID(std::move(id)) {}

    const Kind kind;
    const IncomingMeta meta;
    const std::string deviceID;
    // The hash held in the in-flight set, let go where the work ends it.
    InFlightClaim claim;
    steps::Clock::time_point answered; // "offset" or "done" left, for the step times
    // begin
    IncomingUpload::Spare spare;
    bool indexed = false;
    bool shown = false; // the upload is in the live state
    // end
    std::shared_ptr<IncomingUpload> upload;
    Ended ended;

    void complete(std::exception_ptr e)
    {
        std::function<void()> resume;
        {
            std::lock_guard lock(mutex);
            done = true;
            error = e;
            resume = std::move(waiter);
        }
        if (resume)
            resume();
    }
    // Never waits when the work is done: most often it is, by the time the
    // phone's next frame arrives.
    asio::awaitable<void> finished()
    {
        {
            std::lock_guard lock(mutex);
            if (done)
                co_return;
        }
        steps::Step waiting("handoff.wait");
        co_await detail::waitUntil(mutex, waiter, [this] { return done; });
    }
    std::exception_ptr failure()
    {
        std::lock_guard lock(mutex);
        return error;
    }

private:
    std::mutex mutex;
    bool done = false;
    std::exception_ptr error;
    std::function<void()> waiter;
};

asio::awaitable<void> SyncSession::handleBegin(const Message& begin)
{
    if (!begin.hash || !begin.size || !begin.name || *begin.size < 0)
        throw WireError::badMessage("begin without hash/size/name");
    const std::string hash = lowerASCII(*begin.hash);
    if (!isHashText(hash))
        throw WireError::badMessage("bad hash");
    if (!device_)
        throw WireError::closed();
    steps::Step whole("begin");

    co_await abortUpload();
    const IncomingMeta meta = metaOf(begin, hash);
    const std::string id = device_->id;

    // Claimed before the index is asked, so two connections can never both
    // find the file new and both import it.
    InFlightClaim claim(ctx_.inFlight, hash);
    if (!claim) {
        // Held by another connection, yet a file already indexed is a duplicate.
        const bool held = co_await isIndexed(hash);
        if (held) {
            co_await answerDuplicate(meta);
            co_return;
        }
        // A claim is let go on the main thread once its upload is over: one
        // let go before that hop is free now.
        claim = InFlightClaim(ctx_.inFlight, hash);
        if (!claim) {
            send(failedDone(hash, "busy", "Already being received on another connection"));
            co_return;
        }
    }
    // A file with no partial yet takes a spare made earlier. One the index
    // does not hold is answered at once; otherwise the main thread answers.
    // The session reads on meanwhile.
    const std::optional<std::int64_t> partial = IncomingUpload::partialSize(ctx_.importer->folders(), meta);
    if (!partial) {
        if (auto spare = IncomingUpload::takeSpare(ctx_.importer->folders())) {
            const std::optional<bool> indexed = ctx_.index ? ctx_.index->contains(hash) : std::nullopt;
            if (indexed == false)
                beginNewFile(meta, std::move(spare), std::move(claim));
            else
                handOffBegin(meta, std::move(spare), std::move(claim));
            co_return;
        }
    }

    const std::int64_t expected = partial && *partial <= meta.size ? *partial : 0;
    co_await beginFromPartial(meta, expected, claim);
}

// What the hop of a "begin" found, for the session to take up.
struct SyncSession::Begun {
    bool shown = false; // the upload is in the live state
    bool indexed = false;
    std::unique_ptr<IncomingUpload> upload;
    steps::Clock::time_point handed; // to the worker, for the step times
    steps::Clock::time_point answered;
};

// One hop asks the index and shows the upload at the count a resume will
// start from as far as the partial file's size says; from there a worker
// opens the partial file (re-hashing what it holds) and answers "offset".
asio::awaitable<void> SyncSession::beginFromPartial(const IncomingMeta& meta, std::int64_t expected,
                                                    InFlightClaim& claim)
{
    const std::string id = device_->id;
    const std::string& hash = meta.hash;
    auto begun = std::make_shared<Begun>();
    std::exception_ptr failed;
    try {
        steps::Step chain("begin.chain");
        co_await askIndexThenOpen(meta, expected, begun);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed || begun->indexed)
        claim.release();
    if (failed && begun->shown) {
        auto dropShownUpload = [id, hash](AppModel& m) { dropLiveUpload(m, id, hash); };
        co_await onModel(std::move(dropShownUpload), true);
    }
    if (failed)
        std::rethrow_exception(failed);
    if (begun->indexed) {
        sendDuplicate(hash);
        co_return;
    }
    upload_ = std::move(begun->upload);
    claim_ = std::move(claim);
    offsetSent_ = begun->answered;
    const std::int64_t received = upload_->received();
    if (received != expected) {
        // The partial file held fewer readable bytes than its size said.
        auto correctResumedCount = [id, hash, received](AppModel& m) {
            auto it = m.live().find(id);
            if (it != m.live().end() && it->second.uploads.count(hash))
                m.updateLive(id, [&](LiveSession& live) { live.uploads[hash].received = received; });
        };
        co_await onModel(std::move(correctResumedCount));
    }
}

asio::awaitable<void> SyncSession::askIndexThenOpen(const IncomingMeta& meta, std::int64_t expected,
                                                    const std::shared_ptr<Begun>& begun)
{
    auto askIndexAndShowUpload =
        modelCall(steps::timed(kBeginHop, [id = device_->id, meta, expected, begun](AppModel& m) {
            begun->indexed = m.isIndexed(meta.hash);
            if (begun->indexed) {
                countDuplicate(m, id, meta);
                return false;
            }
            m.uploadBegan(id, meta.hash, meta.name, meta.size, expected);
            begun->shown = true;
            begun->handed = steps::now();
            return true;
        }));
    auto openPartialAndAnswerOffset = [self = shared_from_this(), meta, begun, read = frameRead_] {
        steps::since("begin.open.wait", begun->handed);
        steps::Step opening("begin.open.run");
        begun->upload = std::make_unique<IncomingUpload>(self->ctx_.importer->folders(), meta);
        self->send(offsetMessage(meta.hash, begun->upload->received()));
        begun->answered = steps::now();
        steps::since("file.begin_to_offset", read);
    };
    return mainThenPool(ctx_.blocking, std::move(askIndexAndShowUpload), std::move(openPartialAndAnswerOffset));
}

void SyncSession::handOffBegin(const IncomingMeta& meta, IncomingUpload::Spare spare, InFlightClaim claim)
{
    auto h = std::make_shared<Handoff>(Handoff::Kind::begin, meta, device_->id);
    h->spare = std::move(spare);
    h->claim = std::move(claim);
    // On the main thread: the index asked, the upload shown or counted as a
    // duplicate, and the answer sent from there.
    auto askIndexAndAnswerOffset =
        modelCall(steps::timed(kBeginHop, [self = shared_from_this(), h, read = frameRead_](AppModel& m) {
            const IncomingMeta& meta = h->meta;
            h->indexed = m.isIndexed(meta.hash);
            if (h->indexed) {
                countDuplicate(m, h->deviceID, meta);
                self->sendDuplicate(meta.hash);
                h->claim.release(); // nothing was received
                return;
            }
            m.uploadBegan(h->deviceID, meta.hash, meta.name, meta.size, 0);
            h->shown = true;
            self->send(offsetMessage(meta.hash, 0));
            h->answered = steps::now();
            steps::since("file.begin_to_offset", read);
        }));
    postToMain(handOffTask(h, std::move(askIndexAndAnswerOffset)));
    handoff_ = std::move(h);
}

void SyncSession::beginNewFile(const IncomingMeta& meta, IncomingUpload::Spare spare, InFlightClaim claim)
{
    // The claim is held until the file's record is in the index (or its
    // upload is over without one), so no other "begin" of it finds it new.
    upload_ = std::make_shared<IncomingUpload>(ctx_.importer->folders(), meta, std::move(spare));
    claim_ = std::move(claim);
    postToModel([id = device_->id, meta](AppModel& m) { m.uploadBegan(id, meta.hash, meta.name, meta.size, 0); });
    send(offsetMessage(meta.hash, 0));
    offsetSent_ = steps::now();
    steps::since("file.begin_to_offset", frameRead_);
}

asio::awaitable<bool> SyncSession::isIndexed(const std::string& hash)
{
    auto held = std::make_shared<bool>(false);
    auto askIndex = [hash, held](AppModel& m) { *held = m.isIndexed(hash); };
    co_await onModel(std::move(askIndex));
    co_return *held;
}

asio::awaitable<void> SyncSession::answerDuplicate(const IncomingMeta& meta)
{
    auto countAsDuplicate = [id = device_->id, meta](AppModel& m) { countDuplicate(m, id, meta); };
    co_await onModel(std::move(countAsDuplicate));
    sendDuplicate(meta.hash);
}

void SyncSession::countDuplicate(AppModel& m, const std::string& id, const IncomingMeta& meta)
{
    if (!m.live().count(id))
        return;
    m.updateLive(id, [&](LiveSession& live) {
        live.uploads.erase(meta.hash);
        live.doneCount = satAdd(live.doneCount, 1);
        live.doneBytes = satAdd(live.doneBytes, meta.size); // the phone announced the size
        auto item = std::find_if(live.items.begin(), live.items.end(),
                                 [&](const LiveSession::Item& i) { return i.hash == meta.hash; });
        if (item != live.items.end())
            item->state = LiveSession::Item::State::duplicate();
        else
            live.items.push_back({meta.hash, meta.name, meta.size, LiveSession::Item::State::duplicate()});
    });
}

void SyncSession::dropLiveUpload(AppModel& m, const std::string& id, const std::string& hash)
{
    if (m.live().count(id))
        m.updateLive(id, [&](LiveSession& live) { live.uploads.erase(hash); });
}

void SyncSession::sendDuplicate(const std::string& hash)
{
    Message reply = done(hash, true);
    reply.duplicate = true;
    send(reply);
}

asio::awaitable<void> SyncSession::settleAppend()
{
    if (pipeline_)
        co_await pipeline_->drain();
}

asio::awaitable<void> SyncSession::reportProgress(double bytesPerSecond)
{
    const std::string id = device_->id;
    const std::string hash = upload_->meta().hash;
    const std::int64_t received = upload_->received();
    const double bps = bytesPerSecond;
    auto showProgress = [id, hash, received, bps](AppModel& m) {
        auto holds = [&] {
            auto it = m.live().find(id);
            return it != m.live().end() && it->second.uploads.count(hash) != 0;
        };
        if (holds())
            m.updateLive(id, [&](LiveSession& live) { live.uploads[hash].received = received; });
        if (holds())
            m.updateLive(id, [&](LiveSession& live) { live.uploads[hash].bytesPerSecond = bps; });
    };
    co_await onModel(std::move(showProgress));
}

asio::awaitable<void> SyncSession::handleData(std::span<const std::uint8_t> payload)
{
    if (!upload_ || !device_)
        throw WireError::badMessage("data without begin");
    if (static_cast<std::uint64_t>(upload_->received()) + payload.size()
        > static_cast<std::uint64_t>(upload_->meta().size))
        throw WireError::badMessage("more data than announced");

    steps::Step whole("data");
    if (upload_->gathered()) {
        upload_->gather(payload);
    } else {
        co_await pushData(payload);
    }
    if (const auto rate = upload_->tick())
        co_await reportProgress(*rate);
}

asio::awaitable<void> SyncSession::pushData(std::span<const std::uint8_t> payload)
{
    // The frame's buffer goes to the workers, which hash and write it while
    // the next frames are read into other buffers.
    if (!pipeline_)
        pipeline_ =
            std::make_unique<UploadPipeline>(executor(), ctx_.blocking, ctx_.frameBudget, ctx_.limits.framesInFlight);
    co_await pipeline_->reserve(io_->receiveBufferSize());
    pipeline_->push(upload_, io_->takeReceiveBuffer(), payload);
    io_->lendReceiveBuffer(pipeline_->recycle());
}

template <class F> std::function<void()> SyncSession::handOffTask(std::shared_ptr<Handoff> h, F work)
{
    return [self = shared_from_this(), h = std::move(h), work = std::move(work)]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
            self->close(); // the phone waits for no answer: the session ends now
        }
        h->complete(error);
    };
}

void SyncSession::conclude(Ended& e, const IncomingMeta& meta, const std::string& deviceID, std::int64_t received)
{
    e.reply = done(meta.hash, true);
    switch (e.outcome->kind) {
    case IncomingUpload::OutcomeKind::verified:
        if (e.result) {
            e.recorded = receivedAsset(meta, deviceID, *e.result);
        } else {
            e.reply = failedDone(meta.hash, "import_failed", e.localized);
            e.state = LiveSession::Item::State::failed(e.localized);
        }
        break;
    case IncomingUpload::OutcomeKind::sizeMismatch:
        e.reply = failedDone(meta.hash, "size_mismatch",
                             "Received " + std::to_string(received) + " of " + std::to_string(meta.size) + " bytes");
        e.state = LiveSession::Item::State::failed(tr("Incomplete transfer"));
        break;
    case IncomingUpload::OutcomeKind::hashMismatch:
        e.reply = failedDone(meta.hash, "hash_mismatch", "Checksum did not match");
        e.state = LiveSession::Item::State::failed(tr("Checksum mismatch"));
        break;
    }
}

asio::awaitable<void> SyncSession::handleEnd(const Message& end)
{
    if (!upload_ || !end.hash || lowerASCII(*end.hash) != upload_->meta().hash || !device_)
        throw WireError::badMessage("end without matching begin");
    steps::between("file.offset_to_end", offsetSent_, frameRead_);
    steps::Step whole("end");
    steps::Step draining("end.drain");
    co_await settleAppend();
    draining.end();

    // The hash stays claimed until "done" has been answered.
    auto h = std::make_shared<Handoff>(Handoff::Kind::end, upload_->meta(), device_->id);
    h->upload = std::move(upload_);
    h->claim = std::move(claim_);

    // Flushed, checked, filed and answered in one trip to the workers (or
    // none, below). The record and the upload's end are queued for the main
    // thread, not waited for: the main thread may be busy drawing, and the
    // phone's next file need not wait for that.
    const ImportSettings settings = ImportSettings::read(*ctx_.defaults);
    auto fileAndAnswerDone =
        steps::timed(kFileTrip, [self = shared_from_this(), h, device = *device_, settings, read = frameRead_] {
            self->fileAndAnswerDone(*h, device, settings, read);
        });
    // A small file is finished on this thread while no other session shares
    // it: nobody's frames wait behind its flushes (its own phone waits for
    // "done" anyway), and no worker has to be woken, which on some machines
    // is a large part of a small file's time.
    const bool here = h->upload->gathered() && ctx_.seat && ctx_.seat->alone();
    auto task = handOffTask(h, std::move(fileAndAnswerDone));
    handoff_ = h;
    if (here)
        task();
    else
        asio::post(ctx_.blocking, std::move(task));
}

void SyncSession::fileAndAnswerDone(Handoff& h, const PairedDevice& device, const ImportSettings& settings,
                                    steps::Clock::time_point read)
{
    Ended& r = h.ended;
    const IncomingMeta& meta = h.meta;
    r.outcome = h.upload->finish();
    if (r.outcome->kind == IncomingUpload::OutcomeKind::verified)
        fileVerified(r, meta, device, settings);
    conclude(r, meta, device.id, h.upload->received());
    // Queued before "done" leaves, so that whatever anyone asks the model
    // after it (this phone again, another connection, the USB import)
    // is queued behind the record; nobody waits for it to run.
    // The hash is let go there too, once the record is in the index: a
    // "begin" of the same file then finds it indexed, wherever it is asked.
    // (Let go when the call is dropped, for a removed phone.)
    auto claim = std::make_shared<InFlightClaim>(std::move(h.claim));
    postToModel([id = device.id, meta, state = r.state, recorded = r.recorded, claim](AppModel& m) {
        steps::Step recording("model.record");
        if (recorded) {
            ReceivedAsset a = *recorded;
            a.receivedAt = m.now();
            m.record(a);
        }
        m.uploadFinished(id, meta.hash, meta.name, meta.size, state);
        claim->release();
    });
    steps::Step replying("end.reply");
    send(r.reply);
    replying.end();
    h.answered = steps::now();
    steps::since("file.end_to_done", read);
    // Off this trip: the phone's next "begin" waits for it to end, and
    // letting pages go may wait for every core.
    if (h.upload->holdsPages())
        asio::post(ctx_.blocking, [upload = h.upload] { upload->releasePages(); });
    // For the phone's next file, made while it turns round.
    IncomingUpload::prepareSpare(ctx_.importer->folders());
    logOutcome(r, meta, device.name);
}

void SyncSession::fileVerified(Ended& r, const IncomingMeta& meta, const PairedDevice& device,
                               const ImportSettings& settings) const
{
    IncomingMeta flushed = meta;
    flushed.onDisk = true; // finish() flushed the very file that is filed
    try {
        r.result = ctx_.importer->importFile(r.outcome->file, flushed, device, settings);
    } catch (const ImportError& e) {
        r.localized = e.what();
        r.plain = e.plainDescription();
    } catch (const std::exception& e) {
        r.localized = r.plain = e.what();
    }
}

void SyncSession::logOutcome(const Ended& r, const IncomingMeta& meta, const std::string& deviceName)
{
    if (r.recorded && r.result->note)
        logError(meta.name + ": " + *r.result->note);
    else if (!r.recorded && r.outcome->kind == IncomingUpload::OutcomeKind::verified)
        logError("Import of " + meta.name + " failed: " + r.plain);
    else if (r.outcome->kind == IncomingUpload::OutcomeKind::hashMismatch)
        logError("Checksum mismatch for " + meta.name + " from " + deviceName);
}

asio::awaitable<void> SyncSession::settleHandoff()
{
    if (!handoff_)
        co_return;
    const std::shared_ptr<Handoff> h = std::move(handoff_);
    co_await h->finished();
    const std::exception_ptr failed = h->failure();
    if (failed)
        h->claim.release();
    // The upload leaves the live state when it failed before its end was told.
    if (failed && (h->kind == Handoff::Kind::begin ? h->shown : !h->ended.outcome)) {
        auto dropUnfinishedUpload = [id = h->deviceID, hash = h->meta.hash](AppModel& m) {
            dropLiveUpload(m, id, hash);
        };
        co_await onModel(std::move(dropUnfinishedUpload), true);
    }
    if (failed)
        std::rethrow_exception(failed);

    if (h->kind == Handoff::Kind::begin) {
        if (!h->indexed) {
            upload_ = std::make_shared<IncomingUpload>(ctx_.importer->folders(), h->meta, std::move(h->spare));
            claim_ = std::move(h->claim);
            offsetSent_ = h->answered;
        }
        co_return;
    }
    steps::between("file.done_to_next", h->answered, frameRead_);
    if (h->ended.recorded) {
        if (h->meta.kind == AssetKind::video)
            ++videos_;
        else
            ++photos_;
        bytes_ += h->meta.size;
    }
}

asio::awaitable<void> SyncSession::abortUpload()
{
    if (!upload_)
        co_return;
    // The last append first, so the closed file holds every byte counted.
    // Its failure is passed on only once the upload is let go.
    std::exception_ptr failed;
    try {
        co_await settleAppend();
    } catch (...) {
        failed = std::current_exception();
    }
    const std::string hash = upload_->meta().hash;
    // Closing flushes what was gathered, so a later "begin" resumes all of it.
    std::shared_ptr<IncomingUpload> dropped = std::move(upload_);
    try {
        auto closePartialFile = [dropped] { dropped->closeHandle(); };
        co_await offload(ctx_.blocking, std::move(closePartialFile));
    } catch (...) {
    }
    claim_.release();
    if (device_) {
        auto leaveLiveState = [id = device_->id, hash](AppModel& m) { dropLiveUpload(m, id, hash); };
        co_await onModel(std::move(leaveLiveState), true);
    }
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace tavro
