#include "CameraExif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdio>
#include <memory>
#include <string>

namespace tavro {
namespace {

struct LoaderFree {
    void operator()(ExifLoader* l) const { exif_loader_unref(l); }
};
struct DataFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string entryText(ExifData* data, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], tag);
    if (!entry)
        return {};
    char buf[64] = {};
    exif_entry_get_value(entry, buf, sizeof buf);
    return buf;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> parseExifDate(std::string_view text, std::string_view offset)
{
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    QDateTime dt = QDateTime::fromString(s, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!dt.isValid())
        return std::nullopt;
    const QString off = QString::fromUtf8(offset.data(), static_cast<qsizetype>(offset.size())).trimmed();
    if (off.size() == 6 && (off[0] == u'+' || off[0] == u'-') && off[3] == u':') {
        bool okH = false, okM = false;
        const int h = off.mid(1, 2).toInt(&okH);
        const int m = off.mid(4, 2).toInt(&okM);
        if (okH && okM) {
            const int secs = (h * 3600 + m * 60) * (off[0] == u'-' ? -1 : 1);
            dt.setTimeZone(QTimeZone(secs));
        }
    }
    // The system clock's nanoseconds hold 1677-2262 only; a date beyond
    // would wrap into a wrong year, so it counts as no date.
    using namespace std::chrono;
    const std::int64_t ms = dt.toMSecsSinceEpoch();
    constexpr std::int64_t limit = duration_cast<milliseconds>(system_clock::duration::max()).count();
    if (ms <= -limit || ms >= limit)
        return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(ms)));
}

std::optional<std::chrono::system_clock::time_point> exifCreationDate(const std::filesystem::path& file)
{
    std::unique_ptr<std::FILE, FileClose> f(std::fopen(file.c_str(), "rb"));
    if (!f)
        return std::nullopt;
    // Only JPEGs: the loader would otherwise scan a whole video for nothing.
    unsigned char magic[2] = {};
    if (std::fread(magic, 1, 2, f.get()) != 2 || magic[0] != 0xFF || magic[1] != 0xD8)
        return std::nullopt;
    std::unique_ptr<ExifLoader, LoaderFree> loader(exif_loader_new());
    if (!loader)
        return std::nullopt;
    exif_loader_write(loader.get(), magic, 2);
    unsigned char buf[4096];
    // The loader says when it has the EXIF block; it stops well before the image data.
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        if (n == 0 || !exif_loader_write(loader.get(), buf, static_cast<unsigned int>(n)))
            break;
    }
    std::unique_ptr<ExifData, DataFree> data(exif_loader_get_data(loader.get()));
    if (!data)
        return std::nullopt;
    const std::string original = entryText(data.get(), EXIF_TAG_DATE_TIME_ORIGINAL);
    if (original.empty())
        return std::nullopt;
    // OffsetTimeOriginal (0x9011): newer phones say which zone the clock was in.
    const std::string offset = entryText(data.get(), static_cast<ExifTag>(0x9011));
    return parseExifDate(original, offset);
}

} // namespace tavro
