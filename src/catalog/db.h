// A thin RAII layer over one SQLite connection and its prepared statements. Error texts are
// SQLite's own messages, plus "Query returned no rows" and "Invalid column type ..." for the
// row-mapping errors, so that commands can reply them unchanged.
//
// Not thread-safe: the one connection lives behind the catalog mutex (lib/app_state.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

class Db;

// One prepared statement in use. Taken from the connection's cache by Db::prepare and handed
// back (reset, bindings cleared) when it goes out of scope.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  // Parameters are numbered from 1 (?1, ?2, ...).
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::string_view value);
  Stmt& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, std::nullptr_t);
  Stmt& bind(int index, const std::optional<std::string>& value);
  Stmt& bind(int index, const std::optional<int64_t>& value);
  Stmt& bind(int index, const std::optional<double>& value);
  // Named parameters (":name"). A name the statement lacks fails the next step, as any bad bind.
  template <class T>
  Stmt& bind(const char* name, const T& value) {
    return bind(parameter_index(name), value);
  }
  // 0 when the statement has no such parameter.
  int parameter_index(const char* name) const;

  // Advances to the next row: true when a row is there, false when done.
  Result<bool> step();
  // Runs to completion, for statements without rows.
  Status run();
  // Makes the statement ready to run again (bindings are kept until rebound).
  void reset();

  // Column readers check the stored type the way a row mapper must: a wrong type is an error
  // "Invalid column type {Type} at index: {i}, name: {name}". A float column accepts integers.
  Result<int64_t> integer(int column) const;
  Result<std::optional<int64_t>> optional_integer(int column) const;
  Result<double> real(int column) const;
  Result<std::optional<double>> optional_real(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  bool is_null(int column) const;

 private:
  friend class Db;
  Stmt(Db* db, sqlite3_stmt* stmt, bool cached) : db_(db), stmt_(stmt), cached_(cached) {}
  std::string type_error(int column) const;

  Db* db_;
  sqlite3_stmt* stmt_;
  bool cached_;
  bool bind_failed_ = false;
  int bind_code_ = 0;
  std::string bind_error_;
};

class Db {
 public:
  // Opens read-write, creating the file, with URI names, no SQLite mutex and extended result
  // codes, and a busy timeout of 5000 ms.
  static Result<Db> open(const std::filesystem::path& path);

  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  ~Db();

  // Runs a script of one or more statements without parameters.
  Status exec(std::string_view sql);
  // A prepared statement for exactly one statement; repeated texts reuse their statement.
  Result<Stmt> prepare(std::string_view sql);

  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  std::string last_error() const;

 private:
  friend class Stmt;
  friend class Transaction;
  explicit Db(sqlite3* db) : db_(db) {}
  void give_back(sqlite3_stmt* stmt);
  void note_failure(int code) { last_failure_ = code; }

  sqlite3* db_ = nullptr;
  // SQLite's result code of the last failed call since a transaction last looked at it.
  int last_failure_ = 0;
  struct CacheEntry {
    sqlite3_stmt* stmt;
    bool in_use;
  };
  std::unordered_map<std::string, CacheEntry> cache_;
  std::unordered_map<sqlite3_stmt*, std::string> sql_of_;
};

// One transaction on the connection, rolled back unless committed. SQLite undoes a statement
// that breaks a constraint alone, but on a full disk, an I/O error or lack of memory it may
// give up the whole transaction, and the statements after would then run in autocommit mode,
// each kept on its own. So the first failure that is not confined to its own statement ends
// the work: the transaction is rolled back and that failure is the error.
class Transaction {
 public:
  // Runs `begin_sql` ("BEGIN", "BEGIN DEFERRED", ...).
  static Result<Transaction> begin(Db& db, std::string_view begin_sql = "BEGIN");

  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() { rollback(); }

  // The outcome of one item of work that may fail on its own (a row counted as failed, a photo
  // reported as failed): success when the work can go on, else the error that ended it.
  Status keep_going(const Status& outcome) { return outcome ? settle(nullptr) : settle(&outcome.error()); }
  template <class T>
  Status keep_going(const Result<T>& outcome) {
    return outcome ? settle(nullptr) : settle(&outcome.error());
  }
  // On failure the transaction is rolled back and the commit's error returned.
  Status commit();
  // Ends the transaction keeping nothing; nothing happens once it has ended.
  void rollback();

 private:
  explicit Transaction(Db* db) : db_(db) {}
  Status settle(const std::string* error);

  Db* db_;
};

// The text in the first column of the statement's first row; none when there is no row, the
// value is not text or a step fails: for look-ups where a miss and a failure mean the same.
std::optional<std::string> first_text_or_none(Stmt& stmt);

// Runs one statement expected to give exactly one row and maps it; no row is
// "Query returned no rows".
template <class F>
auto query_row(Stmt& stmt, F&& map) -> decltype(map(stmt)) {
  auto has_row = stmt.step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(std::string("Query returned no rows"));
  return map(stmt);
}
