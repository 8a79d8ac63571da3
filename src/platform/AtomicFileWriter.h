#pragma once
// A whole-file write in pieces that a reader never sees half done, as
// writeFileAtomically but for a file too big to build in memory first: each
// piece goes to the temporary file as it comes and the disk starts on it at
// once, so the flush at the end has little left to wait for. A state file,
// not a received one: its flushes stay out of FileLayer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavro {

class AtomicFileWriter {
public:
    // Creates the temporary file beside path with the final mode.
    AtomicFileWriter(std::filesystem::path path, mode_t mode);
    // Without a successful commit the temporary file is removed.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends bytes. Returns the first error so far (they are then dropped).
    const std::optional<std::string>& write(std::string_view bytes);
    // Flushes the file, renames it over the target and flushes the folder.
    // Returns an error description, or nullopt on success.
    std::optional<std::string> commit();

private:
    void failWith(const char* what);

    std::filesystem::path path_;
    std::string temporary_;
    int fd_ = -1;
    off_t written_ = 0;
    std::optional<std::string> error_;
};

} // namespace tavro
