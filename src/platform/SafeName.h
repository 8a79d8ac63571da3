#pragma once
// Names from phones and cameras made into one safe path component, and the
// rules by which the folder tree and the photo library name what they file.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro {

// The longest file name Linux file systems accept, in bytes.
inline constexpr std::size_t maxFileNameBytes = 255;

// A file name as announced by a phone or a camera, made one path component:
// every "/" and ":" becomes "_"; white space and line breaks are trimmed at
// both ends; other control characters (NUL included) and bytes that are not
// UTF-8 become "_"; a result that is empty or begins with "." gets "file" in
// front ("" -> "file", ".jpg" -> "file.jpg"); a name longer than 255 bytes is
// cut on a character boundary, keeping its extension. A safe name is
// unchanged by the rule.
std::string safeFileName(std::string_view name);

// The folder of one phone in the destination tree: every "/" and ":" becomes
// "-", control characters and bytes that are not UTF-8 become "_", cut to 255
// bytes; "Android" when that leaves "", "." or "..".
std::string deviceFolderName(std::string_view deviceName);

// Drives made for Windows and cameras refuse " * < > ? \ | in names (FAT,
// exFAT and NTFS, in the kernel or through FUSE, which mostly serves those):
// true when the folder, or the nearest folder above it that exists, is on
// such a drive. A photo named for another system would otherwise never be
// filed there, and be sent again at every sync.
bool refusesWindowsReservedNames(const std::filesystem::path& folder);

// name with each of " * < > ? \ | replaced by replacement.
std::string withoutWindowsReserved(std::string name, char replacement);

// Cuts text to at most maxBytes without splitting a UTF-8 character.
std::string_view cutUTF8(std::string_view text, std::size_t maxBytes);

// The name taken on a clash: name with " n" before its extension
// ("photo 2.jpg", "README 2"), cut so it stays a valid file name.
std::string numberedName(const std::string& name, int n);

// A folder whose entries can't even be looked at would make every name look
// taken; past this many numbered names the last one is tried and reports
// the error.
inline constexpr int maxNumberedNames = 100000;

// The folders of a moment (seconds since 1970), year then month, in the
// local time zone: "2026/03". Years have at least four digits.
std::filesystem::path yearMonthFolder(std::time_t time);

} // namespace tavro
