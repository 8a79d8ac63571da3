// The photo library at 100,000 and 1,000,000 assets: one more create-asset
// change (the file's flush and the commit's included), the time to open the
// library and the resident memory that takes, beside the JSON catalog it
// replaced at 100,000 assets in the same run. The big libraries are filled
// by direct inserts in one transaction (in a child process, so its memory
// never counts); the measured changes are the library's own. Then what the
// repairs at open cost per 1,000 originals: settling a folder a crash left
// unsettled (every file catalogued, or none), and rebuilding a damaged
// catalog from the folders, with the hashes it then takes.

#include "../tests/support/TestDisk.h"
#include "platform/AtomicFile.h"
#include "platform/JsonPhotoCatalog.h"
#include "platform/PhotoCatalog.h"
#include "platform/PhotoLibrary.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <numeric>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tavro;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int changes = 200;   // measured changes per SQLite library: enough to include a checkpoint
constexpr int jsonChanges = 3; // each rewrites the whole JSON catalog
constexpr std::size_t photoBytes = 64 * 1024;

double msOf(const std::function<void()>& fn)
{
    const auto t = Steady::now();
    fn();
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key))
            return std::atol(line.c_str() + std::string_view(key).size());
    return 0;
}

// From here on, the peak resident size counts from the current one.
long resetPeakKb()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKb("VmRSS:");
}

double peakGrowthMb(long baselineKb) { return double(statusKb("VmHWM:") - baselineKb) / 1024.0; }

std::string formatDate(std::chrono::system_clock::time_point t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// The catalog as the earlier versions wrote it: the whole file, atomically,
// after every change. Returns an error description, or nullopt on success.
std::optional<std::string> writeJsonCatalog(const fs::path& path, const JsonPhotoCatalog& catalog)
{
    nlohmann::json j = nlohmann::json::object();
    if (catalog.authorization)
        j["authorization"] = std::string(rawValue(*catalog.authorization));
    nlohmann::json assets = nlohmann::json::array();
    for (const auto& a : catalog.assets) {
        nlohmann::json o = {{"localIdentifier", a.localIdentifier},
                            {"originalFilename", a.originalFilename},
                            {"type", std::string(rawValue(a.type))},
                            {"path", a.path}};
        if (a.creationDate)
            o["creationDate"] = formatDate(*a.creationDate);
        assets.push_back(std::move(o));
    }
    nlohmann::json albums = nlohmann::json::array();
    for (const auto& a : catalog.albums)
        albums.push_back(
            {{"localIdentifier", a.localIdentifier}, {"title", a.title}, {"assetIdentifiers", a.assetIdentifiers}});
    j["assets"] = std::move(assets);
    j["albums"] = std::move(albums);
    return writeFileAtomically(path, j.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::string uuid(std::mt19937_64& rng)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s(36, '-');
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 8 && i != 13 && i != 18 && i != 23)
            s[i] = digits[rng() & 15];
    return s;
}

std::string hexHash(std::mt19937_64& rng)
{
    static const char* digits = "0123456789abcdef";
    std::string h(64, '0');
    for (auto& c : h)
        c = digits[rng() & 15];
    return h;
}

// Files to take in, made beforehand (untimed).
std::vector<fs::path> uploads(const fs::path& dir, int count)
{
    std::vector<fs::path> paths;
    for (int n = 0; n < count; ++n) {
        paths.push_back(dir / ("upload-" + std::to_string(n) + ".jpg"));
        std::ofstream(paths.back(), std::ios::binary) << std::string(photoBytes, char('a' + n % 26));
    }
    return paths;
}

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "fill: %s\n", sqlite3_errmsg(db));
        std::_Exit(1);
    }
}

// Direct inserts into the library's own tables, all in one album.
void fill(const fs::path& database, int count)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(database.c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA cache_size = -1000000; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* asset = nullptr;
    sqlite3_stmt* member = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO assets (identifier, file, kind, created, original_name, sha256, size) "
                             "VALUES (?1, ?2, 'photo', ?3, ?4, ?5, ?6)",
                             -1, &asset, nullptr),
          db);
    check(sqlite3_prepare_v2(db, "INSERT INTO album_assets (album, asset) VALUES (1, ?1)", -1, &member, nullptr), db);
    std::mt19937_64 rng(count);
    for (int i = 0; i < count; ++i) {
        const auto id = uuid(rng);
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        char month[8];
        std::snprintf(month, sizeof month, "%02d", 1 + i % 12);
        const std::string identifier = id + "/L0/001", file = "2020/" + std::string(month) + "/" + name;
        std::uint64_t sha[4] = {rng(), rng(), rng(), rng()};
        sqlite3_bind_text(asset, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(asset, 2, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(asset, 3, 1'600'000'000 + i);
        sqlite3_bind_text(asset, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(asset, 5, sha, sizeof sha, SQLITE_TRANSIENT);
        sqlite3_bind_int64(asset, 6, static_cast<sqlite3_int64>(photoBytes));
        check(sqlite3_step(asset), db);
        sqlite3_reset(asset);
        sqlite3_bind_int64(member, 1, sqlite3_last_insert_rowid(db));
        check(sqlite3_step(member), db);
        sqlite3_reset(member);
    }
    sqlite3_finalize(asset);
    sqlite3_finalize(member);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

double benchSqlite(const fs::path& dir, int count)
{
    const auto folder = dir / ("sqlite-" + std::to_string(count));
    std::string album;
    {
        PhotoLibrary library(folder, test::testDisk());
        library.requestAuthorization();
        album = library.createAlbum("Android Camera");
    }
    const double fillMs = msOf([&] {
        const pid_t child = fork();
        if (child == 0) {
            fill(folder / "library.sqlite", count);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::exit(1);
    });
    ::sync(); // the fill's writeback never lands on a measured flush
    const auto files = uploads(dir, changes);
    std::mt19937_64 rng(7);

    const long baseline = resetPeakKb();
    std::optional<PhotoLibrary> library;
    const double openMs = msOf([&] {
        library.emplace(folder, test::testDisk());
        library->authorizationStatus(); // the first call opens the catalog
    });
    std::vector<double> times;
    for (std::size_t i = 0; i < files.size(); ++i) {
        AssetCreationRequest request;
        request.file = files[i];
        // Named as phones name their files, each its own: a name shared by
        // many files in one month costs a lookup per numbered variant.
        request.originalFilename = "IMG_new_" + std::to_string(i) + ".jpg";
        request.albumIdentifier = album;
        request.sha256 = hexHash(rng);
        times.push_back(msOf([&] { library->createAsset(request); }));
    }
    const double growth = peakGrowthMb(baseline);
    library.reset();

    const auto n = std::to_string(count);
    std::printf("sqlite_%s_fill: %.0f ms\n", n.c_str(), fillMs);
    std::printf("sqlite_%s_create: %.2f ms\n", n.c_str(), median(times));
    std::printf("sqlite_%s_create_mean: %.2f ms\n", n.c_str(),
                std::accumulate(times.begin(), times.end(), 0.0) / double(times.size()));
    std::printf("sqlite_%s_create_max: %.2f ms\n", n.c_str(), *std::max_element(times.begin(), times.end()));
    std::printf("sqlite_%s_open: %.2f ms\n", n.c_str(), openMs);
    std::printf("sqlite_%s_rss_growth: %.1f MB\n", n.c_str(), growth);
    std::fflush(stdout);
    return median(times);
}

// The earlier catalog's change: the file renamed in, the whole catalog copied,
// changed and rewritten, flushed.
double benchJson(const fs::path& dir, int count)
{
    const auto folder = dir / ("json-" + std::to_string(count));
    fs::create_directories(folder / "originals");
    const auto path = folder / "library.json";
    {
        JsonPhotoCatalog catalog;
        catalog.authorization = PhotoAuthorization::authorized;
        catalog.albums.push_back({"A/L0/040", "Android Camera", {}});
        std::mt19937_64 rng(count);
        for (int i = 0; i < count; ++i) {
            PhotoAsset a;
            const auto id = uuid(rng);
            a.localIdentifier = id + "/L0/001";
            a.originalFilename = "IMG_" + std::to_string(i) + ".jpg";
            a.creationDate = std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000 + i));
            a.path = "originals/" + id + ".jpg";
            catalog.albums[0].assetIdentifiers.push_back(a.localIdentifier);
            catalog.assets.push_back(std::move(a));
        }
        if (auto err = writeJsonCatalog(path, catalog)) {
            std::fprintf(stderr, "%s\n", err->c_str());
            std::exit(1);
        }
    }
    const auto files = uploads(dir, jsonChanges);
    std::mt19937_64 rng(7);

    const long baseline = resetPeakKb();
    std::optional<JsonPhotoCatalog> catalog;
    const double openMs = msOf([&] { catalog = readJsonPhotoCatalog(path); });
    std::vector<double> times;
    for (const auto& upload : files)
        times.push_back(msOf([&] {
            PhotoAsset a;
            const auto id = uuid(rng);
            a.localIdentifier = id + "/L0/001";
            a.originalFilename = "IMG_new.jpg";
            a.path = "originals/" + id + ".jpg";
            fs::rename(upload, folder / a.path);
            JsonPhotoCatalog next = *catalog;
            next.albums[0].assetIdentifiers.push_back(a.localIdentifier);
            next.assets.push_back(a);
            if (auto err = writeJsonCatalog(path, next))
                std::fprintf(stderr, "%s\n", err->c_str());
            *catalog = std::move(next);
        }));
    const double growth = peakGrowthMb(baseline);

    const auto n = std::to_string(count);
    std::printf("json_%s_create: %.2f ms\n", n.c_str(), median(times));
    std::printf("json_%s_open: %.2f ms\n", n.c_str(), openMs);
    std::printf("json_%s_rss_growth: %.1f MB\n", n.c_str(), growth);
    return median(times);
}

void runSql(const fs::path& database, const char* sql)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(database.c_str(), &db), db);
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

double openMs(const fs::path& folder)
{
    return msOf([&] { PhotoCatalog catalog(folder, test::testDisk()); });
}

// The repairs at open, on a library of 1,000 real originals in one folder
// and one album.
void benchRepairs(const fs::path& dir)
{
    constexpr int originals = 1000;
    const auto folder = dir / "repairs";
    {
        PhotoLibrary library(folder, test::testDisk());
        const auto album = library.createAlbum("Android Camera");
        std::mt19937_64 rng(11);
        const auto files = uploads(dir, originals);
        for (int i = 0; i < originals; ++i) {
            std::ofstream(files[i], std::ios::binary | std::ios::app) << i; // each its own content
            AssetCreationRequest request;
            request.file = files[i];
            request.originalFilename = "IMG_" + std::to_string(i) + ".jpg";
            request.creationDate = std::chrono::sys_days{std::chrono::year{2025} / 3 / 15};
            request.sha256 = hexHash(rng);
            request.albumIdentifier = album;
            library.createAsset(request);
        }
    }
    const auto database = folder / PhotoCatalog::fileName;
    std::vector<double> clean, listed;
    for (int round = 0; round < 5; ++round) {
        clean.push_back(openMs(folder));
        // As after a crash: the folder the imports went to, and their
        // album's, are settled at open.
        runSql(database,
               "INSERT INTO unsettled (folder) SELECT DISTINCT substr(file, 1, 7) FROM assets "
               "UNION SELECT 'Albums/' || folder FROM albums");
        listed.push_back(openMs(folder));
    }
    runSql(database, "DELETE FROM assets; INSERT INTO unsettled (folder) VALUES ('2025/03')");
    const double orphans = openMs(folder);

    // A damaged catalog: set aside and rebuilt from the folders, then hashed.
    std::ofstream(database, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    std::optional<PhotoCatalog> catalog;
    const double rebuild = msOf([&] { catalog.emplace(folder, test::testDisk()); });
    std::atomic<bool> stop = false;
    const double hashing = msOf([&] {
        while (catalog->hashUnhashed(stop)) {}
    });
    catalog.reset();

    std::printf("open_clean_1000: %.2f ms\n", median(clean));
    std::printf("settle_per_1000_catalogued: %.2f ms\n", median(listed) - median(clean));
    std::printf("settle_per_1000_uncatalogued: %.2f ms\n", orphans - median(clean));
    std::printf("rebuild_per_1000: %.2f ms\n", rebuild);
    std::printf("rebuild_hashes_per_1000: %.2f ms\n", hashing);
    std::fflush(stdout);
}

// What the disk alone asks for one such file: written and flushed.
double flushFloorMs(const fs::path& dir)
{
    const auto path = dir / "floor.bin";
    const std::string bytes(photoBytes, 'f');
    std::vector<double> times;
    for (int i = 0; i < changes; ++i)
        times.push_back(msOf([&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fdatasync(fd) != 0)
                std::perror("floor");
            ::close(fd);
        }));
    fs::remove(path);
    return median(times);
}

} // namespace

int main()
{
    const auto dir = fs::temp_directory_path() / ("tavro-bench-photos-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::printf("photo_size: %zu bytes\n", photoBytes);
    const double floor = flushFloorMs(dir);
    std::printf("flush_floor: %.2f ms\n", floor);
    std::fflush(stdout);
    benchRepairs(dir);
    const double sqlite100k = benchSqlite(dir, 100'000);
    const double sqlite1m = benchSqlite(dir, 1'000'000);
    // Last: its large heap must not hide the library's growth.
    const double json100k = benchJson(dir, 100'000);
    // The limit: one change at 1,000,000 assets under 2 ms; and how much the
    // earlier catalog's change costs against this one's at 100,000.
    std::printf("create_1000000_vs_limit ratio: %.2f\n", sqlite1m / 2.0);
    std::printf("json_vs_sqlite_100000 ratio: %.0f\n", json100k / sqlite100k);
    // A change flushes the file, its folder and the commit: what the disk's
    // own flush costs shows through this.
    std::printf("create_1000000_vs_flush_floor ratio: %.2f\n", sqlite1m / floor);
    std::printf("ratio: %.2f\n", sqlite1m / 2.0);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
