#include "AlbumStore.h"

#include "ImportError.h"
#include "platform/PhotoLibrary.h"

#include <QCoreApplication>

namespace tavro {

AlbumStore::AlbumStore(std::shared_ptr<PhotoLibrary> library) : library_(std::move(library)) {}

std::string AlbumStore::album(const std::string& title)
{
    std::unique_lock lock(mutex_);
    // Another call is creating this album: wait and use it.
    creationEnded_.wait(lock, [&] { return creating_.count(title) == 0; });
    try {
        // Cached; an album deleted meanwhile is looked for again.
        if (auto it = ids_.find(title); it != ids_.end() && library_->album(it->second))
            return it->second;
        // Found by exact title; the library's first one wins.
        if (auto found = library_->albums(title); !found.empty()) {
            ids_[title] = found.front().localIdentifier;
            return found.front().localIdentifier;
        }
    } catch (const PhotoLibraryError& e) {
        throw ImportError::photosFailed(e.what());
    }

    // Created: other titles may be served while the library works.
    creating_.insert(title);
    lock.unlock();
    std::optional<std::string> id;
    std::optional<std::string> failure;
    try {
        id = library_->createAlbum(title);
        if (!library_->album(*id))
            id.reset();
    } catch (const PhotoLibraryError& e) {
        failure = e.what();
    }
    lock.lock();
    creating_.erase(title);
    creationEnded_.notify_all();
    if (failure)
        throw ImportError::photosFailed(*failure);
    if (!id)
        throw ImportError::photosFailed(QCoreApplication::translate("ImportError", "Couldn't create the album %1")
                                            .arg(QString::fromStdString(title))
                                            .toStdString());
    ids_[title] = *id;
    return *id;
}

} // namespace tavro
