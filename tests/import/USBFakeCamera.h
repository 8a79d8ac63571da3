/*
 * Stands in for a real device and leaves the timing to the test. Files put in the catalogue become
 * visible to the importer when a report method calls the delegate directly. A download request
 * either finishes at once or waits in the held list until the test releases it or a cancel stops
 * it. Both ways the completion goes through postToMain instead of being called in place. Nothing
 * here locks, so all calls belong on one thread.
 */
#pragma once
// A camera the test drives by hand: its catalogue, its reports and how its
// downloads behave (at once, held until the test lets them go, failing).

#include "platform/CameraDevice.h"
#include "platform/MainThread.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavro::test {

class FakeCamera : public CameraDevice {
public:
    enum class Downloads { immediate, held };
    struct Pending {
        CameraMediaFile file;
        std::filesystem::path folder;
        std::string fileName;
        CameraDownloadCompletion completion;
    };

    FakeCamera(std::optional<std::string> id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

    std::optional<std::string> stableID() const override { return id_; }
    std::string name() const override { return name_; }
    void setDelegate(CameraDeviceDelegate* d) override { delegate = d; }
    void requestOpenSession() override { ++sessionRequests; }
    std::optional<std::vector<CameraMediaFile>> mediaFiles() const override { return files; }

    void requestDownload(const CameraMediaFile& file, const std::filesystem::path& folder, const std::string& fileName,
                         CameraDownloadCompletion completion) override
    {
        requestedNames.push_back(fileName);
        Pending p{file, folder, fileName, std::move(completion)};
        if (mode == Downloads::held) {
            held.push_back(std::move(p));
            return;
        }
        finish(std::move(p));
    }

    void cancelDownloads() override
    {
        // Counted before ignoreCancel is looked at, so a test can see that a cancel was asked for
        // even when the held downloads stay put.
        ++cancels;
        if (ignoreCancel)
            return;
        auto pending = std::move(held);
        // A moved-from vector has unspecified contents, so it is emptied explicitly before new
        // requests are added.
        held.clear();
        for (auto& p : pending)
            postToMain([c = std::move(p.completion)] { c({std::nullopt, "The download was stopped."}); });
    }

    std::int64_t downloadedBytes() const override { return received; }

    // Lets the held downloads finish.
    void releaseHeld()
    {
        auto pending = std::move(held);
        held.clear();
        for (auto& p : pending)
            finish(std::move(p));
    }

    // --- the catalogue
    CameraMediaFile& add(const std::string& folders, const std::string& name, const std::string& content)
    {
        CameraMediaFile f;
        f.name = name;
        std::size_t i = 0;
        // Splits at slashes: for "DCIM/Camera" the first pass takes 0 to 4, the second starts at
        // 5, finds no slash and takes the rest up to 11. An empty string gives no folders.
        while (i < folders.size()) {
            auto j = folders.find('/', i);
            if (j == std::string::npos)
                j = folders.size();
            f.folders.push_back(folders.substr(i, j - i));
            i = j + 1;
        }
        f.size = static_cast<std::int64_t>(content.size());
        // The location is also the key into contents, so adding the same folder and name twice
        // leaves two catalogue entries that share the later bytes.
        f.location = folders + "/" + name;
        if (!files)
            files.emplace();
        files->push_back(f);
        contents[f.location] = content;
        // Good until the next add, which may reallocate the vector.
        return files->back();
    }

    // --- reports
    void reportCatalogue() { delegate->cameraCatalogReady(*this); }
    void reportItemsAdded() { delegate->cameraItemsAdded(*this); }
    void reportRestricted() { delegate->cameraAccessRestricted(*this); }
    void reportSessionFailed(const std::string& error) { delegate->cameraSessionFailed(*this, error); }

    // Borrowed, not owned. It must be set before any report method is called.
    CameraDeviceDelegate* delegate = nullptr;
    std::optional<std::vector<CameraMediaFile>> files;
    std::map<std::string, std::string> contents;
    std::map<std::string, std::chrono::system_clock::time_point> exifDates; // by name
    std::set<std::string> failing;                                          // names whose download fails
    Downloads mode = Downloads::immediate;
    bool ignoreCancel = false;
    std::int64_t received = 0; // what downloadedBytes reports; tests move it
    int sessionRequests = 0;
    int cancels = 0;
    std::vector<std::string> requestedNames;
    std::vector<Pending> held;

private:
    // Writes the file under the requested name and posts the outcome. A name in failing leaves the
    // stream unopened, so it takes the same error path as a folder that cannot be written to.
    void finish(Pending p)
    {
        CameraDownloadResult result;
        std::ofstream out;
        if (!failing.count(p.file.name))
            out.open(p.folder / p.fileName, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            result.error = "I/O problem";
        } else {
            out << contents[p.file.location];
            // Closed before the completion is posted, so the bytes are on disk when the receiver
            // reads the file.
            out.close();
            CameraDownload d;
            // A device may report some other name back; the run must not use it.
            d.path = p.folder / ("reported-" + p.fileName);
            if (auto it = exifDates.find(p.file.name); it != exifDates.end())
                d.exifCreationDate = it->second;
            result.download = d;
        }
        postToMain([c = std::move(p.completion), result] { c(result); });
    }

    std::optional<std::string> id_;
    std::string name_;
};

} // namespace tavro::test
