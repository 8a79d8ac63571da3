#pragma once
// Finds or creates the albums imports go to, remembering their local
// identifiers by title for this process. One call at a time, except that
// other calls may run while the library creates an album.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tavro {

class PhotoLibrary;

class AlbumStore {
public:
    explicit AlbumStore(std::shared_ptr<PhotoLibrary> library);

    // The local identifier of the album titled title: cached, else the first
    // regular album with that exact title, else a new one. Throws
    // ImportError::photosFailed.
    std::string album(const std::string& title);

private:
    std::shared_ptr<PhotoLibrary> library_;
    std::mutex mutex_;
    std::condition_variable creationEnded_;
    std::map<std::string, std::string> ids_;
    // Titles whose album is being created: a second request waits for it
    // instead of creating a duplicate.
    std::set<std::string> creating_;
};

} // namespace tavro
