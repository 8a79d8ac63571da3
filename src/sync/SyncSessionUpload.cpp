// The upload road of a session: "begin", data frames, "end".

// Awaited operations are made in a statement of their own first: GCC 12
// destroys temporaries of a co_await full-expression twice. And it reports
// Asio's coroutine-frame allocator as mismatched once it inlines a delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "SyncSession.h"

#include "Offload.h"
#include "SyncSessionHop.h"
#include "import/ImportError.h"
#include "import/Importer.h"
#include "import/InFlightUploads.h"
#include "platform/SafeName.h"
#include "state/ImportSettings.h"
#include "state/Log.h"
#include "state/Saturating.h"
#include "sync/IncomingUpload.h"
#include "sync/UploadPipeline.h"

#include <QCoreApplication>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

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

Message failedDone(const std::string& hash, std::string code, std::string text)
{
    Message m = done(hash, false);
    m.error = std::move(code);
    m.message = std::move(text);
    return m;
}

std::string tr(const char* text) { return QCoreApplication::translate("SyncSession", text).toStdString(); }

// Frees a claimed hash on every way out.
struct Claim {
    InFlightUploads& set;
    std::string hash;
    ~Claim() { set.remove(hash); }
};

} // namespace

asio::awaitable<void> SyncSession::handleBegin(const Message& begin)
{
    if (!begin.hash || !begin.size || !begin.name || *begin.size < 0)
        throw WireError::badMessage("begin without hash/size/name");
    const std::string hash = lowerASCII(*begin.hash);
    if (!isHashText(hash))
        throw WireError::badMessage("bad hash");
    if (!device_)
        throw WireError::closed();

    co_await abortUpload();
    const IncomingMeta meta = metaOf(begin, hash);
    const std::string id = device_->id;

    // Claimed before the index is asked, so two connections can never both
    // find the file new and both import it.
    if (!ctx_.inFlight->insert(hash)) {
        // Held by another connection, yet a file already indexed is a duplicate.
        const bool held = co_await isIndexed(hash);
        if (held) {
            co_await answerDuplicate(meta);
            co_return;
        }
        send(failedDone(hash, "busy", "Already being received on another connection"));
        co_return;
    }
    // One hop asks the index and, for a new file, shows the upload at the
    // count a resume will start from as far as the partial file's size says.
    auto expected = std::make_shared<std::int64_t>(0);
    auto indexed = std::make_shared<bool>(false);
    try {
        // One stat of a file in the support folder: not worth a trip to the workers.
        *expected = IncomingUpload::expectedResume(meta);
        auto op4 = [id, meta, expected, indexed](AppModel& m) {
            *indexed = m.isIndexed(meta.hash);
            if (*indexed)
                countDuplicate(m, id, meta);
            else
                m.uploadBegan(id, meta.hash, meta.name, meta.size, *expected);
        };
        co_await onModel(std::move(op4));
    } catch (...) {
        ctx_.inFlight->remove(hash);
        throw;
    }
    if (*indexed) {
        ctx_.inFlight->remove(hash);
        sendDuplicate(hash);
        co_return;
    }

    std::exception_ptr failed;
    try {
        auto made = std::make_shared<std::unique_ptr<IncomingUpload>>();
        auto op5 = [meta, made] { *made = std::make_unique<IncomingUpload>(meta); };
        co_await offload(ctx_.blocking, std::move(op5));
        upload_ = std::move(*made);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        ctx_.inFlight->remove(hash);
        auto op5b = [id, hash](AppModel& m) { dropLiveUpload(m, id, hash); };
        co_await onModel(std::move(op5b), true);
        std::rethrow_exception(failed);
    }
    const std::int64_t received = upload_->received();
    if (received != *expected) {
        // The partial file held fewer readable bytes than its size said.
        auto op5c = [id, hash, received](AppModel& m) {
            auto it = m.live().find(id);
            if (it != m.live().end() && it->second.uploads.count(hash))
                m.updateLive(id, [&](LiveSession& live) { live.uploads[hash].received = received; });
        };
        co_await onModel(std::move(op5c));
    }

    Message reply("offset");
    reply.hash = hash;
    reply.offset = received;
    send(reply);
}

asio::awaitable<bool> SyncSession::isIndexed(const std::string& hash)
{
    auto held = std::make_shared<bool>(false);
    auto op1 = [hash, held](AppModel& m) { *held = m.isIndexed(hash); };
    co_await onModel(std::move(op1));
    co_return *held;
}

asio::awaitable<void> SyncSession::answerDuplicate(const IncomingMeta& meta)
{
    auto op2 = [id = device_->id, meta](AppModel& m) { countDuplicate(m, id, meta); };
    co_await onModel(std::move(op2));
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
    auto op6 = [id, hash, received, bps](AppModel& m) {
        auto holds = [&] {
            auto it = m.live().find(id);
            return it != m.live().end() && it->second.uploads.count(hash) != 0;
        };
        if (holds())
            m.updateLive(id, [&](LiveSession& live) { live.uploads[hash].received = received; });
        if (holds())
            m.updateLive(id, [&](LiveSession& live) { live.uploads[hash].bytesPerSecond = bps; });
    };
    co_await onModel(std::move(op6));
}

asio::awaitable<void> SyncSession::handleData(std::span<const std::uint8_t> payload)
{
    if (!upload_ || !device_)
        throw WireError::badMessage("data without begin");
    if (static_cast<std::uint64_t>(upload_->received()) + payload.size()
        > static_cast<std::uint64_t>(upload_->meta().size))
        throw WireError::badMessage("more data than announced");

    // The frame's buffer goes to the workers, which hash and write it while
    // the next frames are read into other buffers.
    if (!pipeline_)
        pipeline_ = std::make_unique<UploadPipeline>(executor(), ctx_.blocking, ctx_.frameBudget,
                                                     ctx_.limits.framesInFlight);
    co_await pipeline_->reserve(io_->receiveBufferSize());
    pipeline_->push(upload_, io_->takeReceiveBuffer(), payload);
    io_->lendReceiveBuffer(pipeline_->recycle());

    if (const auto rate = upload_->tick())
        co_await reportProgress(*rate);
}

asio::awaitable<void> SyncSession::handleEnd(const Message& end)
{
    if (!upload_ || !end.hash || lowerASCII(*end.hash) != upload_->meta().hash || !device_)
        throw WireError::badMessage("end without matching begin");
    co_await settleAppend();

    std::shared_ptr<IncomingUpload> upload = std::move(upload_);
    const IncomingMeta meta = upload->meta();
    const PairedDevice device = *device_;
    Claim claim{*ctx_.inFlight, meta.hash}; // held until "done" has been answered

    // Flushed, checked and filed in one trip to the workers.
    const ImportSettings settings = ImportSettings::current();
    struct Ended {
        std::optional<IncomingUpload::Outcome> outcome;
        std::optional<ImportResult> result;
        std::string localized;
        std::string plain;
    };
    auto ended = std::make_shared<Ended>();
    auto op7 = [u = upload.get(), ended, importer = ctx_.importer, meta, device, settings] {
        Ended& r = *ended;
        r.outcome = u->finish();
        if (r.outcome->kind != IncomingUpload::OutcomeKind::verified)
            return;
        IncomingMeta flushed = meta;
        flushed.onDisk = true; // finish() flushed the very file that is filed
        try {
            r.result = importer->importFile(r.outcome->file, flushed, device, settings);
        } catch (const ImportError& e) {
            r.localized = e.what();
            r.plain = e.plainDescription();
        } catch (const std::exception& e) {
            r.localized = r.plain = e.what();
        }
    };
    std::exception_ptr writeFailed;
    try {
        co_await offload(ctx_.blocking, std::move(op7));
    } catch (...) {
        writeFailed = std::current_exception();
    }
    if (writeFailed) {
        // As any failed write: the session ends, the upload leaves the live state.
        auto op7b = [id = device.id, hash = meta.hash](AppModel& m) { dropLiveUpload(m, id, hash); };
        co_await onModel(std::move(op7b), true);
        std::rethrow_exception(writeFailed);
    }
    const Ended imported = *ended;
    const std::int64_t received = upload->received();
    upload.reset();

    Message reply = done(meta.hash, true);
    LiveSession::Item::State state = LiveSession::Item::State::done();
    std::optional<ReceivedAsset> recorded;
    switch (imported.outcome->kind) {
    case IncomingUpload::OutcomeKind::verified: {
        if (imported.result) {
            recorded = receivedAsset(meta, device.id, *imported.result);
            if (meta.kind == AssetKind::video)
                ++videos_;
            else
                ++photos_;
            bytes_ += meta.size;
            if (imported.result->note)
                logError(meta.name + ": " + *imported.result->note);
        } else {
            reply = failedDone(meta.hash, "import_failed", imported.localized);
            logError("Import of " + meta.name + " failed: " + imported.plain);
            state = LiveSession::Item::State::failed(imported.localized);
        }
        break;
    }
    case IncomingUpload::OutcomeKind::sizeMismatch:
        reply = failedDone(meta.hash, "size_mismatch",
                           "Received " + std::to_string(received) + " of "
                               + std::to_string(meta.size) + " bytes");
        state = LiveSession::Item::State::failed(tr("Incomplete transfer"));
        break;
    case IncomingUpload::OutcomeKind::hashMismatch:
        reply = failedDone(meta.hash, "hash_mismatch", "Checksum did not match");
        state = LiveSession::Item::State::failed(tr("Checksum mismatch"));
        logError("Checksum mismatch for " + meta.name + " from " + device.name);
        break;
    }

    // The file's record and its end in the live state take one hop.
    auto op10 = [id = device.id, meta, state, recorded](AppModel& m) {
        if (recorded) {
            ReceivedAsset a = *recorded;
            a.receivedAt = m.now();
            m.record(a);
        }
        m.uploadFinished(id, meta.hash, meta.name, meta.size, state);
    };
    co_await onModel(std::move(op10));
    send(reply);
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
        auto op11 = [dropped] { dropped->closeHandle(); };
        co_await offload(ctx_.blocking, std::move(op11));
    } catch (...) {
    }
    ctx_.inFlight->remove(hash);
    if (device_) {
        auto op12 = [id = device_->id, hash](AppModel& m) { dropLiveUpload(m, id, hash); };
        co_await onModel(std::move(op12), true);
    }
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace tavro
