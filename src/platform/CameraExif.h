#pragma once
// The EXIF creation date (DateTimeOriginal) of a downloaded camera file.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavro {

// nullopt for files without EXIF data (videos, PNGs) or without the tag.
// Only JPEG files are read, and only their header part.
std::optional<std::chrono::system_clock::time_point> exifCreationDate(const std::filesystem::path& file);

// "2024:06:01 12:30:05" in local time, with an optional "+02:00" offset;
// nullopt too for a date the system clock cannot hold (outside 1677-2262).
std::optional<std::chrono::system_clock::time_point> parseExifDate(std::string_view text, std::string_view offset = {});

} // namespace tavro
