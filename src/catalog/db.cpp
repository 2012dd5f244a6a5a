/*
 * Turns SQLite calls into Result and Status values and reuses compiled statements by their SQL
 * text. Db::prepare lends out a Stmt, whose destructor returns it to the cache through give_back
 * or finalizes it. Failures in exec, prepare and step pass through note_failure, and
 * Transaction::settle reads that one shared code to decide whether work may continue. Stmt and
 * Transaction hold a plain pointer to their Db, so the Db must outlive both and must not be moved
 * while either is in use.
 */
#include "catalog/db.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}
// SQLite's text for a failed write says only "disk I/O error": the system's error beside it
// tells a full disk from a file size limit or a failing device. The catalog file keeps the
// errno of its last failed call; the connection's is often gone by the time SQLite reports.
std::string with_system_error(sqlite3* db, int rc, std::string message) {
  // Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xFF is 10, SQLITE_IOERR.
  const int primary = rc & 0xFF;
  if (primary != SQLITE_IOERR && primary != SQLITE_FULL) return message;
  int error = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &error) != SQLITE_OK || error == 0)
    error = sqlite3_system_errno(db);
  if (error != 0) message += " (" + std::string(std::strerror(error)) + ")";
  return message;
}

}  // namespace

Result<Db> Db::open(const std::filesystem::path& path) {
  sqlite3* handle = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed. The
    // message is copied first because its memory belongs to the connection. The handle is null if
    // SQLite could not allocate it, and closing null does nothing.
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    return fail(message);
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  return Db(handle);
}

Db::Db(Db&& other) noexcept
    : db_(other.db_),
      last_failure_(other.last_failure_),
      cache_(std::move(other.cache_)),
      sql_of_(std::move(other.sql_of_)) {
  other.db_ = nullptr;
}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    // Destroying and rebuilding in place reuses the destructor's order of finalizing and closing.
    // Without the self-check a Db would close its own connection and then read from itself.
    this->~Db();
    new (this) Db(std::move(other));
  }
  return *this;
}

Db::~Db() {
  if (!db_) return;
  // Cached statements go first, because sqlite3_close_v2 keeps the connection alive while
  // unfinalized statements remain.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_close_v2(db_);
}

Status Db::exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    note_failure(rc);
    std::string message = with_system_error(db_, rc, error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    return fail(message);
  }
  return {};
}

// An idle cached statement is lent out again, and a text seen for the first time is compiled and
// cached. If the cached statement is already lent out, a second one is compiled, which its Stmt
// finalizes. cache_ and sql_of_ gain their entries together, since give_back has only the
// statement pointer to find the text by.
Result<Stmt> Db::prepare(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end() && !it->second.in_use) {
    it->second.in_use = true;
    return Stmt(this, it->second.stmt, true);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    note_failure(rc);
    return fail(sqlite3_errmsg(db_));
  }
  if (it == cache_.end()) {
    cache_.emplace(std::string(sql), CacheEntry{stmt, true});
    sql_of_.emplace(stmt, std::string(sql));
    return Stmt(this, stmt, true);
  }
  // The cached statement is busy (a nested use of the same text): use a private one.
  return Stmt(this, stmt, false);
}

void Db::give_back(sqlite3_stmt* stmt) {
  auto it = sql_of_.find(stmt);
  if (it == sql_of_.end()) return;
  auto entry = cache_.find(it->second);
  if (entry != cache_.end()) entry->second.in_use = false;
}

int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
std::string Db::last_error() const {
  return with_system_error(db_, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      cached_(other.cached_),
      bind_failed_(other.bind_failed_),
      bind_code_(other.bind_code_),
      bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
}

Stmt::~Stmt() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (cached_) {
    db_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

// Keeps just the first bind failure, so that binds can be chained and step() reports what went
// wrong first. The message is copied at once because a later call on the connection may replace
// it.
#define BIND_CHECK(call) \
  do { \
    int rc_ = (call); \
    if (rc_ != SQLITE_OK && !bind_failed_) { \
      bind_failed_ = true; \
      bind_code_ = rc_; \
      bind_error_ = sqlite3_errmsg(db_->db_); \
    } \
  } while (0)

Stmt& Stmt::bind(int index, int64_t value) {
  BIND_CHECK(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Stmt& Stmt::bind(int index, double value) {
  BIND_CHECK(sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Stmt& Stmt::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before step().
  BIND_CHECK(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind(int index, std::nullptr_t) {
  BIND_CHECK(sqlite3_bind_null(stmt_, index));
  return *this;
}
Stmt& Stmt::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}
Stmt& Stmt::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}
Stmt& Stmt::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

int Stmt::parameter_index(const char* name) const { return sqlite3_bind_parameter_index(stmt_, name); }

Result<bool> Stmt::step() {
  // A statement with a bad bind is not run. For example, an unknown name gives index 0, SQLite
  // answers SQLITE_RANGE, and noting that code here lets settle() treat the failure as confined to
  // this statement.
  if (bind_failed_) {
    db_->note_failure(bind_code_);
    return fail(bind_error_);
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->note_failure(rc);
  return fail(with_system_error(db_->db_, rc, sqlite3_errmsg(db_->db_)));
}

Status Stmt::run() {
  while (true) {
    auto row = TRY(step());
    if (!row) return {};
  }
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  bind_failed_ = false;
}

std::string Stmt::type_error(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

bool Stmt::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Result<int64_t> Stmt::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(type_error(column));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}
Result<std::optional<int64_t>> Stmt::optional_integer(int column) const {
  // Null is taken out first, because integer() would refuse it as a wrong type.
  if (is_null(column)) return std::optional<int64_t>();
  return TRY(integer(column));
}
Result<double> Stmt::real(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt_, column);
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, column));
  return fail(type_error(column));
}
Result<std::optional<double>> Stmt::optional_real(int column) const {
  if (is_null(column)) return std::optional<double>();
  return TRY(real(column));
}
Result<std::string> Stmt::text(int column) const {
  // The type is read before sqlite3_column_text, which may convert the value and leave its type
  // undefined. The byte count is read after it, so it measures the UTF-8 text and keeps an
  // embedded NUL.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(type_error(column));
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}
Result<std::optional<std::string>> Stmt::optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  return TRY(text(column));
}

// ---- transactions ----

Result<Transaction> Transaction::begin(Db& db, std::string_view begin_sql) {
  TRY_VOID(db.exec(begin_sql));
  // A failure from before this BEGIN must not be charged to the transaction's work.
  db.last_failure_ = SQLITE_OK;
  return Transaction(&db);
}

Status Transaction::settle(const std::string* error) {
  if (!db_) return fail(error ? *error : std::string("cannot go on: the transaction has ended"));
  // A duplicate key gives SQLITE_CONSTRAINT_UNIQUE, 2067, which the mask turns into 19,
  // SQLITE_CONSTRAINT, so that item fails alone and the work goes on. Clearing the code afterwards
  // keeps one item's failure from deciding the fate of the next.
  int code = db_->last_failure_ & 0xff;
  db_->last_failure_ = SQLITE_OK;
  if (!db_->in_transaction()) {
    // SQLite gave it up already, maybe inside work that went on past a failure of its own.
    std::string message = error ? *error : db_->last_error();
    db_ = nullptr;
    return fail(message);
  }
  if (!error) return {};
  // Not SQLite's failure (a photo that is not there, a value refused), or one SQLite undid
  // with its statement alone.
  bool own = code == SQLITE_OK || code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG ||
             code == SQLITE_RANGE;
  if (own) return {};
  // Codes such as SQLITE_FULL or SQLITE_IOERR end up here even if the work handled them itself and
  // then reported another error.
  rollback();
  return fail(*error);
}

Status Transaction::commit() {
  if (!db_) return fail(std::string("cannot commit: the transaction has ended"));
  Db* db = db_;
  // Counts as ended whatever COMMIT gives, so the destructor will not roll back again. A failed
  // COMMIT can leave the transaction open, as SQLITE_BUSY does, hence the explicit ROLLBACK below.
  db_ = nullptr;
  auto committed = db->exec("COMMIT");
  if (!committed && db->in_transaction()) (void)db->exec("ROLLBACK");
  return committed;
}

void Transaction::rollback() {
  if (!db_) return;
  // SQLite may have ended the transaction itself; a ROLLBACK would then fail and be noted as a new
  // failure.
  if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
  db_ = nullptr;
}

std::optional<std::string> first_text_or_none(Stmt& stmt) {
  auto has_row = stmt.step();
  if (!has_row || !*has_row) return std::nullopt;
  auto text = stmt.text(0);
  if (!text) return std::nullopt;
  return std::move(*text);
}
