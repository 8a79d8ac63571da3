/*
 * Runs tables of awkward names through the functions that make file and folder names. A slash
 * becomes an underscore in a file name but a hyphen in a device folder, and lengths are counted in
 * bytes, not characters.
 */
#include "platform/SafeName.h"

#include <gtest/gtest.h>

using namespace tavro;

TEST(SafeNameTest, FileNames)
{
    // Past the 255-byte limit: with ".jpg" kept, 251 letters remain, and without an extension 255.
    const std::string longBase(300, 'a');
    const std::string euro = "\xE2\x82\xAC"; // 3 bytes
    struct Case {
        const char* what;
        // A std::string built with a length can carry a NUL inside, which a C string would cut
        // short.
        std::string in, out;
    } const cases[] = {
        {"plain", "photo.jpg", "photo.jpg"},
        {"separators", "a/b:c.jpg", "a_b_c.jpg"},
        {"usb path", "a/b.jpg", "a_b.jpg"},
        {"spaces around", " photo.jpg ", "photo.jpg"},
        {"line breaks around", "\n\tphoto.jpg\r\n", "photo.jpg"},
        {"unicode spaces around", "\xC2\xA0photo.jpg\xE3\x80\x80", "photo.jpg"},
        {"only spaces", "   ", "file"},
        {"empty", "", "file"},
        {"hidden", ".hidden", "file.hidden"},
        {"extension only", ".jpg", "file.jpg"},
        {"parent", "..", "file.."},
        {"only a slash", "/", "_"},
        {"inner space kept", "my photo.jpg", "my photo.jpg"},
        {"nul inside", std::string("ph\0to.jpg", 9), "ph_to.jpg"},
        {"control inside", "ph\x01o\x7Fto.jpg", "ph_o_to.jpg"},
        {"line break inside", "a\nb.jpg", "a_b.jpg"},
        {"c1 control",
         "a\xC2\x85"
         "b.jpg",
         "a_b.jpg"},
        {"invalid utf-8", "a\xFF\xC3.jpg", "a__.jpg"},
        {"unicode kept", "Caf\xC3\xA9 " + euro + ".jpg", "Caf\xC3\xA9 " + euro + ".jpg"},
        {"long keeps extension", longBase + ".jpg", std::string(251, 'a') + ".jpg"},
        {"long without extension", longBase, std::string(255, 'a')},
        // 85 euro signs fill 255 bytes; the .jpg needs room, so 83 remain (249 bytes).
        {"long cut on a character",
         [&] {
             // 100 signs of 3 bytes and the extension make 304 bytes, so this has to be shortened.
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += euro;
             return s + ".jpg";
         }(),
         [&] {
             // 255 less 4 for ".jpg" leaves 251 bytes, and 83 whole signs use 249. The last two
             // bytes stay unused rather than hold part of a character.
             std::string s;
             for (int i = 0; i < 83; ++i)
                 s += euro;
             return s + ".jpg";
         }()},
    };
    for (const auto& c : cases) {
        const auto safe = safeFileName(c.in);
        EXPECT_EQ(safe, c.out) << c.what;
        EXPECT_LE(safe.size(), maxFileNameBytes) << c.what;
        // For example, "file.hidden" must not gain a second "file" in front.
        EXPECT_EQ(safeFileName(safe), safe) << c.what << ": a safe name is unchanged";
    }
}

TEST(SafeNameTest, DeviceFolders)
{
    // "." and ".." would mean the folder itself or its parent, so they fall back to "Android",
    // while "..." is an ordinary name and stays.
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"Pixel 8", "Pixel 8"},
        {"Pixel/8", "Pixel-8"},
        {"Pixel:8", "Pixel-8"},
        {"", "Android"},
        {".", "Android"},
        {"..", "Android"},
        {"/", "-"},
        {"...", "..."},
        {std::string("Pix\0el", 6), "Pix_el"},
        {"Pixel\n8", "Pixel_8"},
        {std::string(300, 'p'), std::string(255, 'p')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceFolderName(c.in), c.out) << c.in;
}

TEST(SafeNameTest, WindowsReservedCharacters)
{
    // The slash and the colon are left alone here, unlike in the two functions above.
    EXPECT_EQ(withoutWindowsReserved("a\"b*c<d>e?f\\g|h:i/j.jpg", '_'), "a_b_c_d_e_f_g_h:i/j.jpg");
    EXPECT_EQ(withoutWindowsReserved("Pixel 8", '-'), "Pixel 8");
    // An ordinary file system takes them as they are.
    EXPECT_FALSE(refusesWindowsReservedNames(std::filesystem::temp_directory_path()));
    // A folder that does not exist yet must get an answer too.
    EXPECT_FALSE(refusesWindowsReservedNames(std::filesystem::temp_directory_path() / "not" / "made"));
}

TEST(SafeNameTest, NumberedNames)
{
    // The number goes before the last extension only, and the dots ending "file.." do not count as
    // one. In the longest case " 2" needs two bytes, so the base shrinks from 251 to 249 letters.
    struct Case {
        std::string in;
        int n;
        std::string out;
    } const cases[] = {
        {"photo.jpg", 2, "photo 2.jpg"}, {"photo.jpg", 13, "photo 13.jpg"},
        {"README", 2, "README 2"},       {"archive.tar.gz", 2, "archive.tar 2.gz"},
        {"file..", 2, "file.. 2"},       {std::string(251, 'a') + ".jpg", 2, std::string(249, 'a') + " 2.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberedName(c.in, c.n), c.out) << c.in;
        EXPECT_LE(numberedName(c.in, c.n).size(), maxFileNameBytes);
    }
}
