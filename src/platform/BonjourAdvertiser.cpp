/*
 * Publishes one service record on the local network through the Avahi daemon. advertise() stores
 * the record and tries to publish it at once; if the client is not running yet, clientCallback
 * publishes it when the daemon reports that it is. A name clash leads through rename() to another
 * attempt, and groupCallback stores the final name once the daemon confirms it. The callbacks
 * share State with the owner's thread, so outside calls take the poll lock once the poll thread is
 * running.
 */
#include "BonjourAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <mutex>
#include <optional>

namespace tavro {

std::vector<std::string> txtStrings(const ServiceRecord& record)
{
    std::vector<std::string> out;
    out.reserve(record.txt.size());
    for (const auto& [key, value] : record.txt)
        out.push_back(key + "=" + value);
    return out;
}

// Everything below runs on Avahi's poll thread, or under its lock.
struct BonjourAdvertiser::State {
    LogFn logInfo;
    LogFn logError;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    // Set once the poll thread runs; it decides whether advertise() locks and whether the
    // destructor has a thread to stop.
    bool started = false;
    // Not cleared when a daemon appears, so later reconnects do not log the message again.
    bool toldNoDaemon = false;
    std::optional<ServiceRecord> record;
    std::string name; // the record's name, or the alternative after a clash

    mutable std::mutex nameMutex; // publishedName() reads without the poll lock
    std::string published;

    void setPublished(const std::string& n)
    {
        std::lock_guard lock(nameMutex);
        published = n;
    }

    void makeClient()
    {
        int error = 0;
        // NO_FAIL: without a daemon the client waits for one instead of failing.
        client =
            avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &State::clientCallback, this, &error);
        if (!client)
            logError(std::string("Bonjour advertising is unavailable: ") + avahi_strerror(error));
    }

    void publish()
    {
        // Returning here loses nothing: the record stays stored, and the change to the running
        // state calls publish() again.
        if (!record || !client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        if (!group) {
            group = avahi_entry_group_new(client, &State::groupCallback, this);
            if (!group) {
                logError(std::string("Bonjour advertising failed: ") + avahi_strerror(avahi_client_errno(client)));
                return;
            }
        }
        // Drops what the group held before, so a repeated call replaces the service instead of
        // adding a second one.
        avahi_entry_group_reset(group);
        // Only a clash goes round again, each time with the new name from rename().
        for (;;) {
            const auto strings = txtStrings(*record);
            std::vector<const char*> items;
            for (const auto& s : strings)
                items.push_back(s.c_str());
            // items points into strings, so strings must live until this call; the list makes its
            // own copies.
            AvahiStringList* txt = avahi_string_list_new_from_array(items.data(), static_cast<int>(items.size()));
            // Offered on all interfaces and over both IPv4 and IPv6; the two null pointers select
            // the default domain and this computer's own host name.
            const int rc = avahi_entry_group_add_service_strlst(
                group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.c_str(), record->type.c_str(),
                nullptr, nullptr, record->port, txt);
            avahi_string_list_free(txt);
            if (rc == AVAHI_ERR_COLLISION) {
                rename();
                continue;
            }
            if (rc < 0) {
                logError(std::string("Bonjour advertising failed: ") + avahi_strerror(rc));
                return;
            }
            break;
        }
        // Success here only means the request was sent; whether the name holds is reported later
        // to groupCallback.
        if (const int rc = avahi_entry_group_commit(group); rc < 0)
            logError(std::string("Bonjour advertising failed: ") + avahi_strerror(rc));
    }

    void rename()
    {
        // Only name changes, for example from "Desk" to "Desk #2"; record keeps the name asked
        // for, which advertise() compares against. The returned string is ours to free, after the
        // copy.
        char* alternative = avahi_alternative_service_name(name.c_str());
        logInfo("Bonjour name " + name + " is taken; using " + alternative);
        name = alternative;
        avahi_free(alternative);
    }

    static void clientCallback(AvahiClient* c, AvahiClientState state, void* userdata)
    {
        auto* s = static_cast<State*>(userdata);
        s->client = c; // the first call can come from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            s->publish();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name changes: our records go until the server runs again.
            if (s->group)
                avahi_entry_group_reset(s->group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            if (!s->toldNoDaemon) {
                s->toldNoDaemon = true;
                s->logError("No Avahi daemon is running: phones find this computer through the pairing code");
            }
            break;
        case AVAHI_CLIENT_FAILURE:
            if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away: wait for the next one.
                if (s->group)
                    avahi_entry_group_free(s->group);
                // The group belongs to the old client, so it is freed first and the pointer
                // cleared; publish() then creates a new group on the next client.
                s->group = nullptr;
                avahi_client_free(c);
                s->client = nullptr;
                s->makeClient();
            } else {
                s->logError(std::string("Bonjour advertising failed: ") + avahi_strerror(avahi_client_errno(c)));
            }
            break;
        }
    }

    static void groupCallback(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata)
    {
        auto* s = static_cast<State*>(userdata);
        // The first call can come from inside avahi_entry_group_new, before publish() has stored
        // its result.
        s->group = g;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            s->setPublished(s->name);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // This clash is found only after the commit, unlike the one publish() handles in its
            // loop, so the whole publication starts over under the new name.
            s->rename();
            s->publish();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            s->logError(std::string("Bonjour advertising failed: ")
                        + avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
            break;
        default:
            break;
        }
    }
};

BonjourAdvertiser::BonjourAdvertiser(LogFn logInfo, LogFn logError) : state_(std::make_unique<State>())
{
    // Empty functions stand in for missing ones, so the rest can log without checking.
    state_->logInfo = logInfo ? std::move(logInfo) : [](std::string_view) {};
    state_->logError = logError ? std::move(logError) : [](std::string_view) {};
    state_->poll = avahi_threaded_poll_new();
    if (!state_->poll) {
        state_->logError("Bonjour advertising is unavailable: no event loop");
        return;
    }
    // The client is made before the thread starts, so no callback can run concurrently and no lock
    // is needed yet.
    state_->makeClient();
    if (avahi_threaded_poll_start(state_->poll) < 0) {
        state_->logError("Bonjour advertising is unavailable: its thread did not start");
        return;
    }
    state_->started = true;
}

BonjourAdvertiser::~BonjourAdvertiser()
{
    if (!state_->poll)
        return;
    // The thread stops first, so no callback can touch the group or client while they are freed.
    // The poll goes last because the client is attached to it.
    if (state_->started)
        avahi_threaded_poll_stop(state_->poll);
    if (state_->group)
        avahi_entry_group_free(state_->group);
    if (state_->client)
        avahi_client_free(state_->client);
    avahi_threaded_poll_free(state_->poll);
}

void BonjourAdvertiser::advertise(const ServiceRecord& record)
{
    if (!state_->poll)
        return;
    if (state_->started)
        avahi_threaded_poll_lock(state_->poll);
    // An alternative name survives an update of the same record: after "Desk" became "Desk #2",
    // new TXT values for "Desk" are still published under "Desk #2". Only a different requested
    // name starts afresh.
    if (!state_->record || state_->record->name != record.name)
        state_->name = record.name;
    state_->record = record;
    state_->publish();
    if (state_->started)
        avahi_threaded_poll_unlock(state_->poll);
}

std::string BonjourAdvertiser::publishedName() const
{
    std::lock_guard lock(state_->nameMutex);
    return state_->published;
}

} // namespace tavro
