#pragma once
// A camera as the USB import sees it: a phone attached by USB that shows its
// files over PTP/MTP. Narrow on purpose, so the importer never sees the
// library behind it and tests can put a fake in its place.
//
// Every member is called on the main thread, and every report (the delegate's
// calls, download completions) arrives there. The real work runs elsewhere.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

// One file in the camera's catalogue.
struct CameraMediaFile {
    std::string name; // may be empty
    // The names of the folders above the file, top first (DCIM, Camera).
    std::vector<std::string> folders;
    std::int64_t size = 0;
    std::optional<std::chrono::system_clock::time_point> creationDate;
    std::optional<std::chrono::system_clock::time_point> modificationDate;
    // Where the camera keeps it (its own folder path); only the camera reads it.
    std::string location;

    bool operator==(const CameraMediaFile&) const = default;
};

// A finished download.
struct CameraDownload {
    std::filesystem::path path;
    // DateTimeOriginal of the downloaded file's EXIF data, when it has one.
    std::optional<std::chrono::system_clock::time_point> exifCreationDate;
};

// Either a download or the readable reason it failed.
struct CameraDownloadResult {
    std::optional<CameraDownload> download;
    std::string error;
};

using CameraDownloadCompletion = std::function<void(const CameraDownloadResult&)>;

class CameraDevice;

// Reports of one camera, on the main thread.
class CameraDeviceDelegate {
public:
    virtual ~CameraDeviceDelegate() = default;
    virtual void cameraSessionFailed(CameraDevice& camera, const std::string& error) = 0;
    // The phone is locked or does not allow file access (yet).
    virtual void cameraAccessRestricted(CameraDevice& camera) = 0;
    // The catalogue is complete; sent once per session.
    virtual void cameraCatalogReady(CameraDevice& camera) = 0;
    virtual void cameraItemsAdded(CameraDevice& camera) = 0;
};

class CameraDevice {
public:
    virtual ~CameraDevice() = default;

    // Stays the same while the phone is attached and across re-plugging where
    // the hardware allows (USB serial number, else the port). nullopt when the
    // camera gives nothing to go by.
    virtual std::optional<std::string> stableID() const = 0;
    virtual std::string name() const = 0;

    // The delegate must outlive the camera or be reset to nullptr first.
    virtual void setDelegate(CameraDeviceDelegate* delegate) = 0;
    // Opens a session; reports cameraSessionFailed, or cameraAccessRestricted
    // and/or cameraCatalogReady.
    virtual void requestOpenSession() = 0;
    // The catalogue as known now; nullopt before it was read.
    virtual std::optional<std::vector<CameraMediaFile>> mediaFiles() const = 0;
    // Downloads file into folder as fileName (replacing a file of that name).
    // completion runs exactly once, on the main thread, also when the camera
    // goes away or the download is cancelled.
    virtual void requestDownload(const CameraMediaFile& file, const std::filesystem::path& folder,
                                 const std::string& fileName, CameraDownloadCompletion completion) = 0;
    // Every download not completed yet ends with an error, as soon as the
    // device lets go of it.
    virtual void cancelDownloads() = 0;
    // Bytes received by all downloads of this camera so far, any thread; it
    // grows while a download makes progress.
    virtual std::int64_t downloadedBytes() const = 0;
};

} // namespace tavro
