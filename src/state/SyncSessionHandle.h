#pragma once
// What the model needs of a session it keeps on standby. The sync service's
// SyncSession implements it; the model never sees the network.

namespace tavro {

class SyncSessionHandle {
public:
    virtual ~SyncSessionHandle() = default;
    // Asks the phone to sync now ("sync"); failures are only logged.
    virtual void requestSync() = 0;
};

} // namespace tavro
