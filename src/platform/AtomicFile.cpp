/*
 * Writes a file as a single piece through AtomicFileWriter, and reads one whole into a string.
 */
#include "AtomicFile.h"

#include "AtomicFileWriter.h"

#include <fstream>
#include <sstream>

namespace tavro {

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode)
{
    AtomicFileWriter writer(path, mode);
    if (const auto& error = writer.write(bytes))
        return error;
    return writer.commit();
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file gives an empty string: copying nothing sets failbit on ss, not badbit on in.
    if (in.bad())
        return std::nullopt;
    return std::move(ss).str();
}

} // namespace tavro
