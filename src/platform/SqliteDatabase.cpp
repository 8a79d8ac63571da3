/*
 * Runs SQL on one SQLite connection. query() prepares each SQL text once and lends the statement
 * out as a Query, which binds values in call order, steps through the rows and resets the
 * statement at its end. Errors from running SQL go through fail(), which throws and remembers
 * signs of damage; quickCheck() clears that memory and examines the file afresh. Transaction wraps
 * writes between BEGIN IMMEDIATE and COMMIT.
 */
#include "SqliteDatabase.h"

#include <sqlite3.h>

namespace tavro {

// The low byte of an extended code is the primary one: SQLITE_CORRUPT_INDEX is 779, and 779 & 0xff
// is 11, SQLITE_CORRUPT.
bool SqliteError::damaged() const { return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB; }

struct SqliteDatabase::Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file)
{
    const int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open can still leave a handle to close, and the destructor won't run after a throw
    // here. The message is copied first because it belongs to the handle.
    if (rc != SQLITE_OK) {
        const std::string what = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        throw SqliteError(rc, what);
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDatabase::~SqliteDatabase()
{
    // Statements go first: sqlite3_close() refuses to close a connection that still has some.
    statements_.clear();
    sqlite3_close(db_);
}

void SqliteDatabase::fail(int code, const std::string& what)
{
    SqliteError error(code, what);
    // Noted before the throw, so damageSeen() holds even if a caller swallows the error.
    if (error.damaged())
        damageSeen_ = true;
    throw error;
}

void SqliteDatabase::fail(int code) { fail(code, sqlite3_errmsg(db_)); }

void SqliteDatabase::failDamaged(const std::string& what) { fail(SQLITE_CORRUPT, what); }

// Queries with the same SQL text share one statement, so only one may be alive at a time; a second
// would disturb the first one's bindings and position.
SqliteDatabase::Query SqliteDatabase::query(const char* sql)
{
    auto& slot = statements_[sql];
    if (!slot) {
        auto statement = std::make_unique<Statement>();
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement->stmt, nullptr);
        if (rc != SQLITE_OK) {
            // The lookup above made an empty slot; it goes before fail() throws.
            statements_.erase(sql);
            fail(rc);
        }
        slot = std::move(statement);
    }
    return Query(*this, slot->stmt);
}

void SqliteDatabase::exec(const char* sql)
{
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

long long SqliteDatabase::changes() { return sqlite3_changes64(db_); }

SqliteDatabase::Check SqliteDatabase::quickCheck()
{
    damageSeen_ = false; // this check says what holds from now on
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr);
    std::string first;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_ROW)
        return first == "ok" ? Check::sound : Check::damaged;
    if ((rc & 0xff) == SQLITE_INTERRUPT)
        return Check::interrupted;
    // Damage can also make the check itself fail instead of yielding a row. The result is only
    // returned; damageSeen_ stays false.
    if (SqliteError(rc, {}).damaged())
        return Check::damaged;
    fail(rc);
}

void SqliteDatabase::interrupt() { sqlite3_interrupt(db_); }

SqliteDatabase::Query::~Query()
{
    // Leaves the cached statement at its start with no old values bound. The reset's result
    // repeats an error next() has already thrown, so it is ignored.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

SqliteDatabase::Query& SqliteDatabase::Query::check(int rc)
{
    if (rc != SQLITE_OK)
        db_.fail(rc);
    return *this;
}

SqliteDatabase::Query& SqliteDatabase::Query::bind(std::string_view text)
{
    // Parameters count from 1, and each bind, bindNull() included, takes the next.
    // SQLITE_TRANSIENT has SQLite copy the text, so it need not outlive the call.
    return check(sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

SqliteDatabase::Query& SqliteDatabase::Query::bind(long long value)
{
    return check(sqlite3_bind_int64(stmt_, ++index_, value));
}

SqliteDatabase::Query& SqliteDatabase::Query::bind(std::span<const std::uint8_t> blob)
{
    return check(sqlite3_bind_blob(stmt_, ++index_, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
}

SqliteDatabase::Query& SqliteDatabase::Query::bindNull() { return check(sqlite3_bind_null(stmt_, ++index_)); }

bool SqliteDatabase::Query::next()
{
    // After false, another call would run the statement again from the start.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        db_.fail(rc);
    return false;
}

void SqliteDatabase::Query::run()
{
    while (next()) {}
}

std::string SqliteDatabase::Query::text(int column)
{
    // Fetching the text before its length makes the length that of the UTF-8 form. NULL reads as
    // an empty string; isNull() tells the two apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

long long SqliteDatabase::Query::integer(int column) { return sqlite3_column_int64(stmt_, column); }

bool SqliteDatabase::Query::isNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

SqliteDatabase::Transaction::Transaction(SqliteDatabase& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

SqliteDatabase::Transaction::~Transaction()
{
    // A failed COMMIT (a deferred constraint, a busy or full disk) may leave
    // the transaction open.
    if (!committed_ && !sqlite3_get_autocommit(db_.db_))
        sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDatabase::Transaction::commit()
{
    db_.exec("COMMIT");
    // Reached only when COMMIT succeeded; otherwise the destructor still rolls back.
    committed_ = true;
}

} // namespace tavro
