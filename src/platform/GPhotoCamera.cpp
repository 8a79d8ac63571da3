/*
 * Drives one USB phone through libgphoto2. Calls from the main thread become jobs on the
 * process-wide CameraThread, and results are posted back to the main thread. Opening a session
 * reads the catalogue one folder per job and starts a repeating poll for new files or for storage
 * that becomes readable. A download is a chain of jobs of one part each, so other queued work runs
 * in between. Queued jobs share ownership of the state and may outlive the camera object; atomic
 * flags and counters tell running work to stop.
 */
#include "GPhotoCamera.h"

#include "CameraExif.h"
#include "CameraThread.h"
#include "FileCopy.h"
#include "MainThread.h"

#include <gphoto2/gphoto2.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <system_error>

namespace tavro {
namespace {

// A download is read in parts of this size, one job each.
constexpr std::size_t kChunk = 2 * 1024 * 1024;

std::string gpError(int code) { return gp_result_as_string(code); }

struct ListFree {
    void operator()(CameraList* l) const { gp_list_free(l); }
};
using ListPtr = std::unique_ptr<CameraList, ListFree>;

// Null when the library cannot allocate a list, so callers test the result before using it.
ListPtr newList()
{
    CameraList* l = nullptr;
    if (gp_list_new(&l) < GP_OK)
        return nullptr;
    return ListPtr(l);
}

// A missing or unreadable file gives an empty string, which usbInfo takes as "not known".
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

// Finds the device by comparing numbers, not text: "usb:001,005" becomes bus 1 and device 5, which
// matches sysfs files holding "1" and "5". A port of another form gives nullopt.
std::optional<USBInfo> usbInfo(const std::string& port)
{
    static const std::regex pattern(R"(usb:(\d+),(\d+))");
    std::smatch m;
    if (!std::regex_match(port, m, pattern))
        return std::nullopt;
    const int bus = std::stoi(m[1]);
    const int dev = std::stoi(m[2]);
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", ec)) {
        const auto busText = readLine(entry.path() / "busnum");
        const auto devText = readLine(entry.path() / "devnum");
        // Entries for USB interfaces have no such files; without this test atoi would read them as
        // 0.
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

// Splits a camera path into the folders a user would see: "/store_00010001/DCIM/100" gives DCIM
// and 100. Empty parts are dropped, and only the first part is tested for being a storage.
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

// The root already ends in a slash: "/" and "DCIM" give "/DCIM", while "/DCIM" and "100" give
// "/DCIM/100".
std::string joinFolder(const std::string& parent, const std::string& child)
{
    return parent == "/" ? "/" + child : parent + "/" + child;
}

} // namespace

// Keeps two outcomes apart: nullopt when detection itself failed, an empty vector when it worked
// and found no USB phone.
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

namespace {

// Receives a whole-file download from drivers that cannot read a file in
// parts, so its bytes are still counted as they come.
struct FileSink {
    int fd = -1;
    std::atomic<std::int64_t>* received = nullptr;

    // The sink only takes data in: there is nothing to read back, so the size is 0 and reading is
    // refused.
    static int size(void*, uint64_t* size)
    {
        *size = 0;
        return GP_OK;
    }
    static int read(void*, unsigned char*, uint64_t*) { return GP_ERROR_NOT_SUPPORTED; }
    // priv is the sink handed to gp_file_new_from_handler. Bytes are counted only once they are
    // written in full.
    static int write(void* priv, unsigned char* data, uint64_t* len)
    {
        auto* sink = static_cast<FileSink*>(priv);
        if (!writeAll(sink->fd, data, static_cast<std::size_t>(*len)))
            return GP_ERROR_IO_WRITE;
        *sink->received += static_cast<std::int64_t>(*len);
        return GP_OK;
    }
};

// Holds functions only; what belongs to one download reaches them through priv, so one handler
// serves every download.
CameraFileHandler fileSinkHandler{&FileSink::size, &FileSink::read, &FileSink::write};

} // namespace

// Shared between the GPhotoCamera and its queued jobs, so a job can finish after the camera object
// is destroyed. The fields are grouped by the thread that may touch them; only the atomics cross
// threads after creation.
struct GPhotoCamera::Impl {
    // --- fixed at creation
    CameraPort port;
    Options options;
    std::string name;
    std::optional<std::string> stableID;
    // Weak, since a strong pointer to itself would keep the object alive for good.
    std::weak_ptr<Impl> self;
    CameraThread& thread = CameraThread::process();

    // --- main thread
    CameraDeviceDelegate* delegate = nullptr;
    CameraDevice* owner = nullptr;
    // nullopt until the first catalogue has arrived.
    std::optional<std::vector<CameraMediaFile>> files;

    // --- any thread
    std::atomic<std::uint64_t> cancelGeneration{0};
    // The generation of the download whose part was last begun, for cancelFunc to compare. A
    // download keeps the cancel counter's value from its request: one made at 3 stops when the
    // counter reaches 4, while one requested after that carries 4 and runs.
    std::atomic<std::uint64_t> activeGeneration{0};
    // The camera object is gone (the phone was unplugged or let go).
    std::atomic<bool> gone{false};
    // A running total over all downloads; it is not reset, and the bytes of a failed download stay
    // counted.
    std::atomic<std::int64_t> received{0};

    // --- camera thread
    GPContext* ctx = nullptr;
    Camera* camera = nullptr;
    bool sessionOpen = false;
    bool catalogueSent = false;
    bool restricted = false;
    bool eventsSupported = true;
    // The camera thread's own copy of the list. poll() extends it and sends a fresh copy, so the
    // main thread's files need no lock.
    std::vector<CameraMediaFile> workerFiles;

    // One download under way: a chain of chunk jobs.
    struct Download {
        CameraMediaFile file;
        std::filesystem::path target;
        std::uint64_t generation = 0;
        CameraDownloadCompletion completion;
        // -1 until the first part opens the target.
        int fd = -1;
        std::uint64_t offset = 0;
        std::vector<char> buffer;
    };

    // A catalogue being read, one folder per job.
    struct Listing {
        // Used as a stack: the last entry is read next.
        std::vector<std::string> folders{"/"};
        std::vector<CameraMediaFile> found;
    };

    std::shared_ptr<Impl> strong() { return self.lock(); }

    // Runs fn on the main thread while the camera object still exists.
    void toMain(std::function<void(Impl&)> fn)
    {
        postToMain([weak = self, fn = std::move(fn)] {
            if (auto impl = weak.lock())
                fn(*impl);
        });
    }

    // The state may outlive the camera object, so delegate and owner are tested on the main thread
    // just before the call; the destructor clears both.
    void report(std::function<void(CameraDeviceDelegate&, CameraDevice&)> fn)
    {
        toMain([fn = std::move(fn)](Impl& impl) {
            if (impl.delegate && impl.owner)
                fn(*impl.delegate, *impl.owner);
        });
    }

    // libgphoto2 asks this during long operations. A cancel answer makes the running call return
    // GP_ERROR_CANCEL, which the download methods turn into stoppedText().
    static GPContextFeedback cancelFunc(GPContext*, void* data)
    {
        auto* impl = static_cast<Impl*>(data);
        const bool cancel = impl->gone || impl->activeGeneration < impl->cancelGeneration;
        return cancel ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
    }

    // --- camera thread from here on

    void closeCamera()
    {
        // Copes with a half-finished openCamera() and with a second call, since each pointer is
        // tested and then cleared. The camera goes first because its exit still needs the context.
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
        workerFiles.clear();
        workerFiles.shrink_to_fit();
    }

    // On an error it returns at once and leaves ctx and camera as they are; the caller must then
    // run closeCamera(). The two lookup lists free themselves on every return.
    int openCamera()
    {
        ctx = gp_context_new();
        if (!ctx)
            return GP_ERROR_NO_MEMORY;
        gp_context_set_cancel_func(ctx, &Impl::cancelFunc, this);
        int ret = gp_camera_new(&camera);
        if (ret < GP_OK)
            return ret;

        // The driver is chosen by the detected model name. Setting it and the port before
        // gp_camera_init keeps the library from detecting for itself, which could open another
        // phone.
        CameraAbilitiesList* abilitiesList = nullptr;
        ret = gp_abilities_list_new(&abilitiesList);
        if (ret < GP_OK)
            return ret;
        std::unique_ptr<CameraAbilitiesList, int (*)(CameraAbilitiesList*)> al(abilitiesList, gp_abilities_list_free);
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

        // The port path tells two connected phones of the same model apart.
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
        // The library allocates the array and leaves freeing it to the caller; only the count
        // matters here.
        std::free(storages);
        return count > 0;
    }

    CameraMediaFile fileInfo(const std::string& folder, const std::string& fileName)
    {
        CameraMediaFile f;
        f.name = fileName;
        f.folders = folderChain(folder);
        f.location = folder;
        CameraFileInfo info{};
        // A file whose details cannot be read is still listed, with its name and folders. Each
        // value is used only when its flag says the driver filled it in.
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

    // Lists the files of one folder and queues its subfolders.
    int listFolder(const std::string& folder, Listing& listing)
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
            listing.found.push_back(fileInfo(folder, fileName ? fileName : ""));
        }
        // Files are collected before this call, so a folder whose subfolders cannot be listed
        // still contributes its files.
        ret = gp_camera_folder_list_folders(camera, folder.c_str(), foldersList.get(), ctx);
        if (ret < GP_OK)
            return ret;
        // Last pushed is listed first: keep the camera's order.
        for (int i = gp_list_count(foldersList.get()) - 1; i >= 0; --i) {
            const char* sub = nullptr;
            gp_list_get_name(foldersList.get(), i, &sub);
            if (sub)
                listing.folders.push_back(joinFolder(folder, sub));
        }
        return GP_OK;
    }

    void listStep(const std::shared_ptr<Listing>& listing, bool shuttingDown)
    {
        if (shuttingDown || gone || !sessionOpen)
            return;
        // Must be worked out before the pop below; it holds only for the first job of a listing.
        const bool top = listing->found.empty() && listing->folders.size() == 1 && listing->folders[0] == "/";
        // Taking from the back walks depth first: with DCIM and Movies in the root, DCIM and what
        // lies below it are read before Movies.
        const std::string folder = listing->folders.back();
        listing->folders.pop_back();
        const int ret = listFolder(folder, *listing);
        // The top must be readable; one unreadable folder below it does not
        // hide the rest of the phone.
        if (ret < GP_OK && top) {
            report(
                [error = gpError(ret)](CameraDeviceDelegate& d, CameraDevice& c) { d.cameraSessionFailed(c, error); });
            return;
        }
        if (!listing->folders.empty()) {
            // One folder per job lets downloads and other phones have their turn during a long
            // listing.
            thread.post([impl = strong(), listing](bool s) { impl->listStep(listing, s); });
            return;
        }
        // Copied here because the list is moved to the main thread just below.
        workerFiles = listing->found;
        catalogueSent = true;
        toMain([all = std::move(listing->found)](Impl& impl) mutable {
            impl.files = std::move(all);
            if (impl.delegate && impl.owner)
                impl.delegate->cameraCatalogReady(*impl.owner);
        });
    }

    // Reads the top folder within the current job; only the folders below it are posted as further
    // jobs.
    void sendCatalogue() { listStep(std::make_shared<Listing>(), false); }

    void openSession()
    {
        // A repeated request does nothing while a session is open. After a failed one,
        // closeCamera() has reset the state, so a new request starts afresh.
        if (sessionOpen || gone)
            return;
        const int ret = openCamera();
        if (ret < GP_OK) {
            closeCamera();
            report(
                [error = gpError(ret)](CameraDeviceDelegate& d, CameraDevice& c) { d.cameraSessionFailed(c, error); });
            return;
        }
        sessionOpen = true;
        // Started before the storage check, since it is the poll that notices when a restricted
        // phone is unlocked.
        schedulePoll();
        if (!storageAvailable()) {
            restricted = true;
            report([](CameraDeviceDelegate& d, CameraDevice& c) { d.cameraAccessRestricted(c); });
            return;
        }
        sendCatalogue();
    }

    void schedulePoll()
    {
        // The weak pointer keeps a waiting poll from holding the state alive, and passing this as
        // the key lets the destructor cancel it.
        thread.postAfter(
            options.pollInterval,
            [weak = self](bool shuttingDown) {
                auto impl = weak.lock();
                if (impl && !shuttingDown)
                    impl->poll();
            },
            this);
    }

    // Every poll interval: a restricted phone is looked at again, an open one
    // asked for new files.
    void poll()
    {
        if (!sessionOpen || gone)
            return;
        // Queued before the work, so the early returns below do not end the polling; it ends when
        // the session is closed or the phone is gone.
        schedulePoll();
        if (restricted) {
            if (storageAvailable()) {
                restricted = false;
                sendCatalogue();
            }
            return;
        }
        // Files added before the catalogue is complete would be overwritten when listStep sets
        // workerFiles.
        if (!catalogueSent || !eventsSupported)
            return;
        std::vector<CameraMediaFile> added;
        for (;;) {
            CameraEventType type = GP_EVENT_TIMEOUT;
            void* data = nullptr;
            // Waits at most 10 ms per event and repeats until the driver reports a timeout, so a
            // burst of new files is taken in one poll.
            const int ret = gp_camera_wait_for_event(camera, 10, &type, &data, ctx);
            if (ret < GP_OK) {
                // A driver without events is not asked again. Another error ends only this round:
                // files already gathered are still sent, and the next poll tries again.
                if (ret == GP_ERROR_NOT_SUPPORTED)
                    eventsSupported = false;
                std::free(data);
                break;
            }
            if (type == GP_EVENT_FILE_ADDED && data) {
                const auto* path = static_cast<CameraFilePath*>(data);
                added.push_back(fileInfo(path->folder, path->name));
            }
            // The event's data belongs to the caller; fileInfo has taken its copies of the path by
            // now.
            std::free(data);
            if (type == GP_EVENT_TIMEOUT)
                break;
        }
        if (added.empty())
            return;
        workerFiles.insert(workerFiles.end(), added.begin(), added.end());
        // Sends the whole list, not just the additions, because it replaces the one mediaFiles()
        // returns.
        toMain([all = workerFiles](Impl& impl) mutable {
            impl.files = std::move(all);
            if (impl.delegate && impl.owner)
                impl.delegate->cameraItemsAdded(*impl.owner);
        });
    }

    // Every download ends here, once, since the completion is moved out. A write error may show
    // only at close, so a failed close turns success into failure; the result.download test keeps
    // an earlier error's text from being replaced.
    void finish(Download& d, CameraDownloadResult result)
    {
        if (d.fd >= 0 && ::close(d.fd) != 0 && result.download)
            result = {std::nullopt, std::error_code(errno, std::generic_category()).message()};
        d.fd = -1;
        if (result.download)
            result.download->exifCreationDate = exifCreationDate(d.target);
        else {
            std::error_code ec;
            std::filesystem::remove(d.target, ec);
        }
        // Not tied to the camera's life: the caller waits for this whatever happens.
        postToMain([completion = std::move(d.completion), result = std::move(result)] { completion(result); });
    }

    // cancelFunc stops a call for either of two reasons, and the library reports both as the same
    // code; gone tells which it was.
    std::string stoppedText() const { return gone ? "The phone was disconnected." : "The download was stopped."; }

    // Drivers that cannot read a file in parts give it whole, in one job.
    void downloadWhole(Download& d)
    {
        // Lives on the stack, so the library's file that points to it must be released before this
        // method returns.
        FileSink sink{d.fd, &received};
        ::CameraFile* gpFile = nullptr;
        int ret = gp_file_new_from_handler(&gpFile, &fileSinkHandler, &sink);
        if (ret >= GP_OK) {
            // Holds the camera thread until the whole file is in; only cancelFunc can stop it
            // earlier. A failed write comes back as an error code from this call.
            ret = gp_camera_file_get(camera, d.file.location.c_str(), d.file.name.c_str(), GP_FILE_TYPE_NORMAL, gpFile,
                                     ctx);
            gp_file_unref(gpFile);
        }
        if (ret == GP_ERROR_CANCEL)
            return finish(d, {std::nullopt, stoppedText()});
        if (ret < GP_OK)
            return finish(d, {std::nullopt, gpError(ret)});
        finish(d, {CameraDownload{d.target, std::nullopt}, {}});
    }

    void downloadStep(const std::shared_ptr<Download>& d, bool shuttingDown)
    {
        // Still goes through finish(), so that the caller gets its completion on shutdown or after
        // an unplug.
        if (shuttingDown || gone)
            return finish(*d, {std::nullopt, "The phone was disconnected."});
        if (d->generation < cancelGeneration)
            return finish(*d, {std::nullopt, "The download was stopped."});
        if (!sessionOpen)
            return finish(*d, {std::nullopt, "The phone isn't open."});
        // Set before the read, so that cancelFunc compares the right download while the library is
        // busy.
        activeGeneration = d->generation;
        if (d->fd < 0) {
            d->fd = ::open(d->target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (d->fd < 0)
                return finish(*d, {std::nullopt, std::error_code(errno, std::generic_category()).message()});
        }
        // Allocated at the first part and reused by the later ones, so downloads waiting in the
        // queue hold no buffer.
        if (d->buffer.empty())
            d->buffer.resize(kChunk);
        // Goes in as the room in the buffer and comes back as the number of bytes read.
        uint64_t size = d->buffer.size();
        const int ret = gp_camera_file_read(camera, d->file.location.c_str(), d->file.name.c_str(), GP_FILE_TYPE_NORMAL,
                                            d->offset, d->buffer.data(), &size, ctx);
        // Only at offset 0 is nothing written yet, so the whole-file way can start on an empty
        // target. Later the same code is an ordinary failure.
        if (ret == GP_ERROR_NOT_SUPPORTED && d->offset == 0) {
            d->buffer = {};
            return downloadWhole(*d);
        }
        if (ret == GP_ERROR_CANCEL)
            return finish(*d, {std::nullopt, stoppedText()});
        if (ret < GP_OK)
            return finish(*d, {std::nullopt, gpError(ret)});
        if (!writeAll(d->fd, d->buffer.data(), static_cast<std::size_t>(size)))
            return finish(*d, {std::nullopt, std::error_code(errno, std::generic_category()).message()});
        d->offset += size;
        received += static_cast<std::int64_t>(size);
        // A part may come shorter than asked (devices cap their transfers):
        // where the size is known, only reaching it ends the file.
        const bool atEnd = size == 0
            || (d->file.size > 0 ? d->offset >= static_cast<std::uint64_t>(d->file.size) : size < d->buffer.size());
        // With an unknown size, a 5 MiB file comes as 2, 2 and 1 MiB and the short part ends it; a
        // 4 MiB file comes as 2 and 2, and a further read of 0 bytes ends it.
        if (atEnd)
            return finish(*d, {CameraDownload{d->target, std::nullopt}, {}});
        // The next part waits behind what else is queued: other phones and
        // detection go on meanwhile.
        thread.post([impl = strong(), d](bool s) { impl->downloadStep(d, s); });
    }
};

GPhotoCamera::GPhotoCamera(CameraPort port, Options options) : impl_(std::make_shared<Impl>())
{
    // Can be set only now that make_shared has returned the owning pointer; jobs and reports
    // depend on it.
    impl_->self = impl_;
    impl_->owner = this;
    impl_->port = std::move(port);
    impl_->options = std::move(options);
    const auto usb = usbInfo(impl_->port.port);
    // A name given in the options wins, then the USB product text, then the model libgphoto2
    // detected.
    impl_->name = !impl_->options.name.empty() ? impl_->options.name
        : usb && !usb->product.empty()         ? usb->product
                                               : impl_->port.model;
    // A serial number stays the same when the phone is plugged in again, whereas the port's device
    // number usually changes; the port is the fallback.
    if (usb && !usb->serial.empty())
        impl_->stableID = "usb-serial:" + usb->serial;
    else if (!impl_->port.port.empty())
        impl_->stableID = impl_->port.port;
}

GPhotoCamera::~GPhotoCamera()
{
    impl_->delegate = nullptr;
    impl_->owner = nullptr;
    // A transfer under way stops at its next part (or at the driver's next
    // look at the context); the session is closed behind the queued jobs.
    impl_->gone = true;
    // Fetched before impl_ is moved into the job, after which impl_ is empty. The job holds the
    // last steps back to the camera thread, where the libgphoto2 objects are used.
    auto& thread = impl_->thread;
    thread.cancelDelayed(impl_.get());
    thread.post([impl = std::move(impl_)](bool) {
        impl->closeCamera();
        // A poll that was running while we were let go may have queued another.
        impl->thread.cancelDelayed(impl.get());
    });
}

std::optional<std::string> GPhotoCamera::stableID() const { return impl_->stableID; }
std::string GPhotoCamera::name() const { return impl_->name; }
const CameraPort& GPhotoCamera::port() const { return impl_->port; }

void GPhotoCamera::setDelegate(CameraDeviceDelegate* delegate) { impl_->delegate = delegate; }

void GPhotoCamera::requestOpenSession()
{
    // The job shares ownership, so it may run after the camera object is destroyed; openSession()
    // then sees gone and returns.
    impl_->thread.post([impl = impl_](bool shuttingDown) {
        if (!shuttingDown)
            impl->openSession();
    });
}

std::optional<std::vector<CameraMediaFile>> GPhotoCamera::mediaFiles() const { return impl_->files; }

void GPhotoCamera::requestDownload(const CameraMediaFile& file, const std::filesystem::path& folder,
                                   const std::string& fileName, CameraDownloadCompletion completion)
{
    auto d = std::make_shared<Impl::Download>();
    d->file = file;
    d->target = folder / fileName;
    // Taken at the request, not at the first part, so that a cancel also stops downloads still
    // waiting in the queue.
    d->generation = impl_->cancelGeneration;
    d->completion = std::move(completion);
    impl_->thread.post([impl = impl_, d](bool shuttingDown) { impl->downloadStep(d, shuttingDown); });
}

// Returns without waiting: a running read is stopped through cancelFunc, a queued download at its
// next step, and each still gets its completion.
void GPhotoCamera::cancelDownloads() { ++impl_->cancelGeneration; }

std::int64_t GPhotoCamera::downloadedBytes() const { return impl_->received; }

std::shared_ptr<CameraDevice> makeGPhotoCamera(const CameraPort& port) { return std::make_shared<GPhotoCamera>(port); }

} // namespace tavro
