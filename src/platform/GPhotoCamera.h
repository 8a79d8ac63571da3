#pragma once
// CameraDevice over libgphoto2: a phone (PTP/MTP) or, in tests, the
// "Directory Browse" driver on a "disk:" port. All libgphoto2 calls run on
// the process's CameraThread; reports are posted to the main thread.

#include "CameraDevice.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

// A camera as detection finds it: the driver's model name and the port path
// ("usb:001,007", "disk:/media/card").
struct CameraPort {
    std::string model;
    std::string port;
    bool operator==(const CameraPort&) const = default;
    auto operator<=>(const CameraPort&) const = default;
};

// The cameras libgphoto2 finds on USB now; nullopt when detection failed.
// Slow (it scans the bus and loads every driver): a job on the CameraThread.
std::optional<std::vector<CameraPort>> gphotoAutodetect();

class GPhotoCamera final : public CameraDevice {
public:
    struct Options {
        // Shown name; empty: the USB product name, else the model.
        std::string name;
        // How often an open session asks the phone for new files and checks a
        // restricted phone again.
        std::chrono::milliseconds pollInterval{2000};
    };

    GPhotoCamera(CameraPort port, Options options);
    explicit GPhotoCamera(CameraPort port) : GPhotoCamera(std::move(port), Options{}) {}
    // Stops the transfer in progress and closes the session behind the jobs
    // already queued; does not wait for them.
    ~GPhotoCamera() override;

    std::optional<std::string> stableID() const override;
    std::string name() const override;
    void setDelegate(CameraDeviceDelegate* delegate) override;
    void requestOpenSession() override;
    std::optional<std::vector<CameraMediaFile>> mediaFiles() const override;
    void requestDownload(const CameraMediaFile& file, const std::filesystem::path& folder, const std::string& fileName,
                         CameraDownloadCompletion completion) override;
    void cancelDownloads() override;
    std::int64_t downloadedBytes() const override;

    const CameraPort& port() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

std::shared_ptr<CameraDevice> makeGPhotoCamera(const CameraPort& port);

} // namespace tavro
