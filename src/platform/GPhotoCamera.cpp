#include "GPhotoCamera.h"

#include "CameraExif.h"
#include "CameraWorker.h"
#include "MainThread.h"

#include <gphoto2/gphoto2.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <system_error>

namespace tavro {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

std::string gpError(int code) { return gp_result_as_string(code); }

struct ListFree {
    void operator()(CameraList* l) const { gp_list_free(l); }
};
using ListPtr = std::unique_ptr<CameraList, ListFree>;

ListPtr newList()
{
    CameraList* l = nullptr;
    if (gp_list_new(&l) < GP_OK)
        return nullptr;
    return ListPtr(l);
}

std::string readLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// What sysfs knows of the USB device behind a "usb:BBB,DDD" port.
struct USBInfo {
    std::string serial;
    std::string product;
};

std::optional<USBInfo> usbInfo(const std::string& port)
{
    static const std::regex pattern(R"(usb:(\d+),(\d+))");
    std::smatch m;
    if (!std::regex_match(port, m, pattern))
        return std::nullopt;
    const int bus = std::stoi(m[1]);
    const int dev = std::stoi(m[2]);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", ec)) {
        const auto busText = readLine(entry.path() / "busnum");
        const auto devText = readLine(entry.path() / "devnum");
        if (busText.empty() || devText.empty())
            continue;
        if (std::atoi(busText.c_str()) == bus && std::atoi(devText.c_str()) == dev)
            return USBInfo{readLine(entry.path() / "serial"), readLine(entry.path() / "product")};
    }
    return std::nullopt;
}

// PTP shows each storage as a top folder ("store_00010001"); the phone's own
// folders start below it.
bool isStorageFolder(const std::string& name)
{
    static const std::regex pattern(R"(store_[0-9A-Fa-f]{8})");
    return std::regex_match(name, pattern);
}

std::vector<std::string> folderChain(const std::string& folder)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= folder.size()) {
        const auto j = folder.find('/', i);
        const auto part = folder.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!part.empty())
            out.push_back(part);
        if (j == std::string::npos)
            break;
        i = j + 1;
    }
    if (!out.empty() && isStorageFolder(out.front()))
        out.erase(out.begin());
    return out;
}

std::string joinFolder(const std::string& parent, const std::string& child)
{
    return parent == "/" ? "/" + child : parent + "/" + child;
}

} // namespace

std::optional<std::vector<CameraPort>> gphotoAutodetect()
{
    GPContext* ctx = gp_context_new();
    if (!ctx)
        return std::nullopt;
    auto list = newList();
    std::optional<std::vector<CameraPort>> out;
    if (list && gp_camera_autodetect(list.get(), ctx) >= GP_OK) {
        out.emplace();
        const int n = gp_list_count(list.get());
        for (int i = 0; i < n; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            gp_list_get_name(list.get(), i, &model);
            gp_list_get_value(list.get(), i, &port);
            // Phones come over USB; mounted disks are the desktop's business.
            if (model && port && std::string_view(port).starts_with("usb:"))
                out->push_back({model, port});
        }
    }
    gp_context_unref(ctx);
    return out;
}

struct GPhotoCamera::Impl {
    // --- fixed at creation
    CameraPort port;
    Options options;
    std::string name;
    std::optional<std::string> stableID;
    std::weak_ptr<Impl> self;

    // --- main thread
    CameraDeviceDelegate* delegate = nullptr;
    std::optional<std::vector<CameraMediaFile>> files;

    // --- any thread
    std::atomic<std::uint64_t> cancelGeneration{0};
    std::atomic<std::uint64_t> activeGeneration{0};
    std::atomic<bool> shuttingDown{false};

    // --- worker thread
    GPContext* ctx = nullptr;
    Camera* camera = nullptr;
    bool sessionOpen = false;
    bool catalogueSent = false;
    bool restricted = false;
    bool eventsSupported = true;
    std::vector<CameraMediaFile> workerFiles;

    std::unique_ptr<CameraWorker> worker;

    ~Impl()
    {
        shuttingDown = true;
        // The camera is let go on the worker too; it runs after what is queued.
        worker->post([this](bool) { closeCamera(); });
        worker.reset();
    }

    // Runs fn on the main thread while the camera still exists.
    void toMain(std::function<void(Impl&)> fn)
    {
        postToMain([weak = self, fn = std::move(fn)] {
            if (auto impl = weak.lock())
                fn(*impl);
        });
    }

    static GPContextFeedback cancelFunc(GPContext*, void* data)
    {
        auto* impl = static_cast<Impl*>(data);
        const bool cancel = impl->shuttingDown || impl->activeGeneration < impl->cancelGeneration;
        return cancel ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
    }

    void closeCamera()
    {
        if (camera) {
            gp_camera_exit(camera, ctx);
            gp_camera_unref(camera);
            camera = nullptr;
        }
        if (ctx) {
            gp_context_unref(ctx);
            ctx = nullptr;
        }
        sessionOpen = false;
    }

    // --- worker thread from here on

    int openCamera()
    {
        ctx = gp_context_new();
        if (!ctx)
            return GP_ERROR_NO_MEMORY;
        gp_context_set_cancel_func(ctx, &Impl::cancelFunc, this);
        int ret = gp_camera_new(&camera);
        if (ret < GP_OK)
            return ret;

        CameraAbilitiesList* abilitiesList = nullptr;
        ret = gp_abilities_list_new(&abilitiesList);
        if (ret < GP_OK)
            return ret;
        std::unique_ptr<CameraAbilitiesList, int (*)(CameraAbilitiesList*)> al(abilitiesList,
                                                                               gp_abilities_list_free);
        if ((ret = gp_abilities_list_load(al.get(), ctx)) < GP_OK)
            return ret;
        const int model = gp_abilities_list_lookup_model(al.get(), port.model.c_str());
        if (model < GP_OK)
            return model;
        CameraAbilities abilities;
        if ((ret = gp_abilities_list_get_abilities(al.get(), model, &abilities)) < GP_OK)
            return ret;
        if ((ret = gp_camera_set_abilities(camera, abilities)) < GP_OK)
            return ret;

        GPPortInfoList* portList = nullptr;
        if ((ret = gp_port_info_list_new(&portList)) < GP_OK)
            return ret;
        std::unique_ptr<GPPortInfoList, int (*)(GPPortInfoList*)> pl(portList, gp_port_info_list_free);
        if ((ret = gp_port_info_list_load(pl.get())) < GP_OK)
            return ret;
        const int portIndex = gp_port_info_list_lookup_path(pl.get(), port.port.c_str());
        if (portIndex < GP_OK)
            return portIndex;
        GPPortInfo info;
        if ((ret = gp_port_info_list_get_info(pl.get(), portIndex, &info)) < GP_OK)
            return ret;
        if ((ret = gp_camera_set_port_info(camera, info)) < GP_OK)
            return ret;
        return gp_camera_init(camera, ctx);
    }

    // False when the phone shows no storage: locked, or file access not allowed.
    bool storageAvailable()
    {
        CameraStorageInformation* storages = nullptr;
        int count = 0;
        const int ret = gp_camera_get_storageinfo(camera, &storages, &count, ctx);
        if (ret < GP_OK)
            return true; // the driver cannot tell; the listing will
        std::free(storages);
        return count > 0;
    }

    std::optional<CameraMediaFile> fileInfo(const std::string& folder, const std::string& fileName)
    {
        CameraMediaFile f;
        f.name = fileName;
        f.folders = folderChain(folder);
        f.location = folder;
        CameraFileInfo info{};
        if (gp_camera_file_get_info(camera, folder.c_str(), fileName.c_str(), &info, ctx) >= GP_OK) {
            if (info.file.fields & GP_FILE_INFO_SIZE)
                f.size = static_cast<std::int64_t>(info.file.size);
            // libgphoto2 gives one time per file (PTP's capture date where the
            // phone has one): it stands for both.
            if ((info.file.fields & GP_FILE_INFO_MTIME) && info.file.mtime > 0) {
                f.modificationDate = std::chrono::system_clock::from_time_t(info.file.mtime);
                f.creationDate = f.modificationDate;
            }
        }
        return f;
    }

    int listFolder(const std::string& folder, std::vector<CameraMediaFile>& out)
    {
        auto filesList = newList();
        auto foldersList = newList();
        if (!filesList || !foldersList)
            return GP_ERROR_NO_MEMORY;
        int ret = gp_camera_folder_list_files(camera, folder.c_str(), filesList.get(), ctx);
        if (ret < GP_OK)
            return ret;
        for (int i = 0, n = gp_list_count(filesList.get()); i < n; ++i) {
            const char* fileName = nullptr;
            gp_list_get_name(filesList.get(), i, &fileName);
            if (auto f = fileInfo(folder, fileName ? fileName : ""))
                out.push_back(std::move(*f));
        }
        ret = gp_camera_folder_list_folders(camera, folder.c_str(), foldersList.get(), ctx);
        if (ret < GP_OK)
            return ret;
        for (int i = 0, n = gp_list_count(foldersList.get()); i < n; ++i) {
            const char* sub = nullptr;
            gp_list_get_name(foldersList.get(), i, &sub);
            if (!sub)
                continue;
            // One unreadable folder does not hide the rest of the phone.
            listFolder(joinFolder(folder, sub), out);
        }
        return GP_OK;
    }

    void sendCatalogue()
    {
        std::vector<CameraMediaFile> all;
        const int ret = listFolder("/", all);
        if (ret < GP_OK) {
            toMain([error = gpError(ret)](Impl& impl) {
                if (impl.delegate)
                    impl.delegate->cameraSessionFailed(*impl.publicSelf(), error);
            });
            return;
        }
        workerFiles = all;
        catalogueSent = true;
        toMain([all = std::move(all)](Impl& impl) mutable {
            impl.files = std::move(all);
            if (impl.delegate)
                impl.delegate->cameraCatalogReady(*impl.publicSelf());
        });
    }

    void openSession()
    {
        if (sessionOpen)
            return;
        const int ret = openCamera();
        if (ret < GP_OK) {
            closeCamera();
            toMain([error = gpError(ret)](Impl& impl) {
                if (impl.delegate)
                    impl.delegate->cameraSessionFailed(*impl.publicSelf(), error);
            });
            return;
        }
        sessionOpen = true;
        if (!storageAvailable()) {
            restricted = true;
            toMain([](Impl& impl) {
                if (impl.delegate)
                    impl.delegate->cameraAccessRestricted(*impl.publicSelf());
            });
            return;
        }
        sendCatalogue();
    }

    // Idle work: a restricted phone is looked at again, an open one asked for new files.
    void poll()
    {
        if (!sessionOpen || shuttingDown)
            return;
        if (restricted) {
            if (storageAvailable()) {
                restricted = false;
                sendCatalogue();
            }
            return;
        }
        if (!catalogueSent || !eventsSupported)
            return;
        std::vector<CameraMediaFile> added;
        for (;;) {
            CameraEventType type = GP_EVENT_TIMEOUT;
            void* data = nullptr;
            const int ret = gp_camera_wait_for_event(camera, 10, &type, &data, ctx);
            if (ret < GP_OK) {
                if (ret == GP_ERROR_NOT_SUPPORTED)
                    eventsSupported = false;
                std::free(data);
                break;
            }
            if (type == GP_EVENT_FILE_ADDED && data) {
                const auto* path = static_cast<CameraFilePath*>(data);
                if (auto f = fileInfo(path->folder, path->name))
                    added.push_back(std::move(*f));
            }
            std::free(data);
            if (type == GP_EVENT_TIMEOUT)
                break;
        }
        if (added.empty())
            return;
        workerFiles.insert(workerFiles.end(), added.begin(), added.end());
        toMain([all = workerFiles](Impl& impl) mutable {
            impl.files = std::move(all);
            if (impl.delegate)
                impl.delegate->cameraItemsAdded(*impl.publicSelf());
        });
    }

    CameraDownloadResult download(const CameraMediaFile& file, const std::filesystem::path& folder,
                                  const std::string& fileName)
    {
        if (!sessionOpen)
            return {std::nullopt, "The phone isn't open."};
        const auto target = folder / fileName;
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return {std::nullopt, std::error_code(errno, std::generic_category()).message()};
        ::CameraFile* gpFile = nullptr;
        int ret = gp_file_new_from_fd(&gpFile, fd);
        if (ret < GP_OK) {
            ::close(fd);
            std::filesystem::remove(target);
            return {std::nullopt, gpError(ret)};
        }
        ret = gp_camera_file_get(camera, file.location.c_str(), file.name.c_str(), GP_FILE_TYPE_NORMAL, gpFile,
                                 ctx);
        // The file owns the descriptor from here on and closes it.
        gp_file_unref(gpFile);
        if (ret < GP_OK) {
            std::error_code ec;
            std::filesystem::remove(target, ec);
            if (ret == GP_ERROR_CANCEL)
                return {std::nullopt, shuttingDown ? "The phone was disconnected." : "The download was stopped."};
            return {std::nullopt, gpError(ret)};
        }
        return {CameraDownload{target, exifCreationDate(target)}, {}};
    }

    CameraDevice* publicSelf() { return owner; }
    CameraDevice* owner = nullptr;
};

GPhotoCamera::GPhotoCamera(CameraPort port, Options options) : impl_(std::make_shared<Impl>())
{
    impl_->self = impl_;
    impl_->owner = this;
    impl_->port = std::move(port);
    impl_->options = std::move(options);
    const auto usb = usbInfo(impl_->port.port);
    impl_->name = !impl_->options.name.empty()  ? impl_->options.name
                  : usb && !usb->product.empty() ? usb->product
                                                 : impl_->port.model;
    if (usb && !usb->serial.empty())
        impl_->stableID = "usb-serial:" + usb->serial;
    else if (!impl_->port.port.empty())
        impl_->stableID = impl_->port.port;
    impl_->worker = std::make_unique<CameraWorker>();
    Impl* impl = impl_.get();
    impl_->worker->setIdle(impl_->options.pollInterval, [impl] { impl->poll(); });
}

GPhotoCamera::~GPhotoCamera()
{
    impl_->delegate = nullptr;
    impl_->owner = nullptr;
}

std::optional<std::string> GPhotoCamera::stableID() const { return impl_->stableID; }
std::string GPhotoCamera::name() const { return impl_->name; }
const CameraPort& GPhotoCamera::port() const { return impl_->port; }

void GPhotoCamera::setDelegate(CameraDeviceDelegate* delegate) { impl_->delegate = delegate; }

void GPhotoCamera::requestOpenSession()
{
    Impl* impl = impl_.get();
    impl_->worker->post([impl](bool shuttingDown) {
        if (!shuttingDown)
            impl->openSession();
    });
}

std::optional<std::vector<CameraMediaFile>> GPhotoCamera::mediaFiles() const { return impl_->files; }

void GPhotoCamera::requestDownload(const CameraMediaFile& file, const std::filesystem::path& folder,
                                   const std::string& fileName, CameraDownloadCompletion completion)
{
    Impl* impl = impl_.get();
    const std::uint64_t generation = impl_->cancelGeneration;
    impl_->worker->post([impl, file, folder, fileName, generation,
                         completion = std::move(completion)](bool shuttingDown) mutable {
        CameraDownloadResult result;
        if (shuttingDown || impl->shuttingDown) {
            result.error = "The phone was disconnected.";
        } else if (generation < impl->cancelGeneration) {
            result.error = "The download was stopped.";
        } else {
            impl->activeGeneration = generation;
            result = impl->download(file, folder, fileName);
        }
        // Not tied to the camera's life: the caller waits for this whatever happens.
        postToMain([completion = std::move(completion), result = std::move(result)] { completion(result); });
    });
}

void GPhotoCamera::cancelDownloads() { ++impl_->cancelGeneration; }

std::shared_ptr<CameraDevice> makeGPhotoCamera(const CameraPort& port)
{
    return std::make_shared<GPhotoCamera>(port);
}

} // namespace tavro
