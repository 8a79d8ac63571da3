/*
 * Reads settings from an INI file with registered defaults beneath it, and makes writes durable in
 * two steps. A write updates and syncs the file under the object's mutex, hands the folders
 * concerned to a background thread, and emits its signal once the mutex is released. The
 * background thread merges requests for the same folder and counts them, so waiting for a flush
 * means waiting for that count to catch up. The typed getters share one lookup, in which a stored
 * value wins over a default.
 */
#include "UserDefaults.h"

#include "FileCopy.h"
#include "FileLayer.h"
#include "StandardPaths.h"

#include <QMetaType>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <thread>

namespace tavro {

// One thread, started at the first write, that flushes what the writes ask
// for; requests made while it flushes are merged into its next round.
class UserDefaults::FolderSync {
public:
    explicit FolderSync(FlushFolder flush)
        : flush_(flush ? std::move(flush)
                       : [](const std::filesystem::path& dir) { return FileLayer().flushFolder(dir); })
    {
    }

    ~FolderSync()
    {
        {
            // Folders still pending are flushed before the join returns: run() leaves its loop
            // only when it finds pending_ empty.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void request(const std::vector<std::filesystem::path>& dirs)
    {
        {
            std::lock_guard lock(mutex_);
            for (const auto& dir : dirs)
                if (std::find(pending_.begin(), pending_.end(), dir) == pending_.end())
                    pending_.push_back(dir);
            ++asked_;
            // Checked and started under the lock, so two writers can't both start a thread; the
            // new one waits for mutex_ until this request is fully noted.
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(mutex_);
        // Later requests don't prolong the wait: with asked_ at 5 now, it ends once finished_
        // reaches 5, even if asked_ is 7 by then. With no request made yet it returns at once.
        const auto target = asked_;
        done_.wait(lock, [&] { return finished_ >= target; });
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (pending_.empty())
                return; // stopping, with nothing left to flush
            // The folders and the count are taken under one lock, so upTo covers no request whose
            // folder is still to be flushed. A request made during the flush waits in pending_ for
            // the next round.
            const auto dirs = std::exchange(pending_, {});
            const auto upTo = asked_;
            lock.unlock();
            // Failures are not retried: the file itself is written, and the
            // next write flushes again.
            for (const auto& dir : dirs)
                (void)flush_(dir);
            lock.lock();
            finished_ = upTo;
            done_.notify_all();
        }
    }

    FlushFolder flush_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::filesystem::path> pending_;
    std::uint64_t asked_ = 0, finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

QString UserDefaults::standardFileName()
{
    return QString::fromStdString((configFolder() / "Tavro" / "Tavro.conf").string());
}

UserDefaults::UserDefaults(const QString& iniPath, QObject* parent, FlushFolder flush)
    : QObject(parent), settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)),
      sync_(std::make_unique<FolderSync>(std::move(flush)))
{
}

UserDefaults::~UserDefaults() = default;

std::vector<std::filesystem::path> UserDefaults::foldersToFlush()
{
    // The file's own folder is always in the list. If makeFolders() reports /c/x and /c/x/Tavro as
    // made, the list becomes /c/x/Tavro, /c and /c/x.
    const std::filesystem::path dir = settings_->fileName().toStdString();
    std::vector<std::filesystem::path> dirs{dir.parent_path()};
    if (std::exchange(firstWrite_, false)) {
        // Made here rather than by QSettings, to know which are new: each
        // survives a power cut only once its parent is flushed.
        std::error_code ec;
        for (const auto& made : makeFolders(dir.parent_path(), ec))
            dirs.push_back(made.parent_path());
    }
    return dirs;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered_.insert(it.key(), it.value());
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    if (settings_->contains(key))
        return settings_->value(key);
    return registered_.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = value(key);
    // Other types, such as a boolean or a list, give nothing, even where QVariant could turn them
    // into text.
    switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return std::nullopt;
    }
}

bool UserDefaults::boolean(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return false;
    // Stored values can come back from the INI file as text. "true", "yes" and nonzero whole
    // numbers are true here, while "on" and "0.5" are false; QVariant's own conversion would take
    // both of those for true.
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == "true" || s == "yes")
            return true;
        bool ok = false;
        const long long n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integer(const QString& key) const
{
    const QVariant v = value(key);
    bool ok = false;
    // Text such as "3.7" fails as a whole number, is then read as a double and cut to 3. A missing
    // key or unreadable text ends as 0.
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    return ok ? static_cast<qint64>(d) : 0;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(mutex_);
        // Asked before the write, while missing folders are still missing; once QSettings had made
        // them, none would look new.
        const auto dirs = foldersToFlush();
        settings_->setValue(key, value);
        settings_->sync();
        sync_->request(dirs);
    }
    // Emitted with the mutex released, so a directly connected slot can read the value back
    // without a deadlock.
    emit valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    {
        std::lock_guard lock(mutex_);
        const auto dirs = foldersToFlush();
        settings_->remove(key);
        settings_->sync();
        sync_->request(dirs);
    }
    emit valueChanged(key);
}

void UserDefaults::waitForFlush() { sync_->wait(); }

QString UserDefaults::fileName() const
{
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

} // namespace tavro
