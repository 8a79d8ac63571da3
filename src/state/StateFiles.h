#pragma once
// Reading and writing the JSON state files "devices.json", "index.json" and
// "history.json". Writes are atomic; a file that exists but does not decode is
// moved aside to "<name>.corrupt-<UTC time>" before it counts as empty, so the
// next save never destroys what could still be recovered by hand.

#include "Records.h"
#include "SyncIndex.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavro {

std::string encodeDevices(const std::vector<PairedDevice>& devices);
std::string encodeHistory(const std::vector<HistoryEntry>& history);
std::string encodeIndex(const SyncIndex& index);
// Writes "index.json" in pieces as it encodes them (atomic and flushed, as
// writeStateFile); logs a failure as writeStateFile does.
bool writeIndexFile(const std::filesystem::path& path, const SyncIndex& index);

// Throw DecodingError when the text does not decode.
std::vector<PairedDevice> decodeDevices(std::string_view text);
std::vector<HistoryEntry> decodeHistory(std::string_view text);
// With simdjson; whatever it cannot vouch for is left to the JsonReader one
// below, so both accept the same files and read them alike.
SyncIndex decodeIndex(std::string_view text);
SyncIndex decodeIndexWithReader(std::string_view text);

std::vector<PairedDevice> readDevicesFile(const std::filesystem::path& path);
std::vector<HistoryEntry> readHistoryFile(const std::filesystem::path& path);
SyncIndex readIndexFile(const std::filesystem::path& path);

// Logs "Could not write <name>: <error>" on failure; returns whether it worked.
bool writeStateFile(const std::filesystem::path& path, const std::string& bytes);

// Moves an unusable file aside; returns the new path, or empty on failure.
std::filesystem::path moveAsideCorrupt(const std::filesystem::path& path);

} // namespace tavro
