#pragma once
// One SQLite connection: statements prepared once per SQL text and reused,
// values always bound and never spliced into the SQL, failures thrown with
// SQLite's code. Not thread-safe: one thread owns it, and only interrupt()
// may be called from another.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tavro {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    // The file is damaged or not a database at all, as opposed to merely
    // unreachable (permissions, disk full, busy).
    bool damaged() const;

private:
    int code_;
};

class SqliteDatabase {
public:
    // Opens the file, creating it when missing. Throws SqliteError.
    explicit SqliteDatabase(const std::filesystem::path& file);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // One use of a prepared statement; resets it when done, so no read
    // stays open.
    class Query {
    public:
        Query(SqliteDatabase& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
        ~Query();
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;

        Query& bind(std::string_view text);
        Query& bind(long long value);
        Query& bind(std::span<const std::uint8_t> blob);
        Query& bindNull();
        template <class T> Query& bind(const std::optional<T>& value) { return value ? bind(*value) : bindNull(); }

        // True while there is a row.
        bool next();
        // Steps through to the end.
        void run();

        std::string text(int column);
        long long integer(int column);
        bool isNull(int column);

    private:
        Query& check(int rc);

        SqliteDatabase& db_;
        sqlite3_stmt* stmt_;
        int index_ = 0;
    };

    // A write transaction, rolled back unless committed. It takes the write
    // lock at once, so a busy database fails before any change.
    class Transaction {
    public:
        explicit Transaction(SqliteDatabase& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        SqliteDatabase& db_;
        bool committed_ = false;
    };

    Query query(const char* sql);
    void exec(const char* sql);
    // Rows changed by the last statement.
    long long changes();

    enum class Check { sound, damaged, interrupted };
    // SQLite's structural check of the whole file (it reads all of it).
    Check quickCheck();
    // Stops a running statement early; any thread.
    void interrupt();
    // Whether a statement has reported damage since opening or the last
    // quickCheck().
    bool damageSeen() const { return damageSeen_; }

    // Throws the error of a damaged file, found by the caller's own checks.
    [[noreturn]] void failDamaged(const std::string& what);

private:
    [[noreturn]] void fail(int code, const std::string& what);
    [[noreturn]] void fail(int code);

    sqlite3* db_ = nullptr;
    struct Statement;
    std::map<std::string, std::unique_ptr<Statement>> statements_;
    bool damageSeen_ = false;
};

} // namespace tavro
