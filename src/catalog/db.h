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

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Db;
  Stmt(Db* db, sqlite3_stmt* stmt, bool cached) : db_(db), stmt_(stmt), cached_(cached) {}
  std::string type_error(int column) const;

  Db* db_;
  sqlite3_stmt* stmt_;
  bool cached_;
  bool bind_failed_ = false;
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
  int64_t changes() const;
  bool in_transaction() const;
  std::string last_error() const;

  sqlite3* raw() const { return db_; }

 private:
  friend class Stmt;
  explicit Db(sqlite3* db) : db_(db) {}
  void give_back(sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  struct CacheEntry {
    sqlite3_stmt* stmt;
    bool in_use;
  };
  std::unordered_map<std::string, CacheEntry> cache_;
  std::unordered_map<sqlite3_stmt*, std::string> sql_of_;
};

// Runs one statement expected to give exactly one row and maps it; no row is
// "Query returned no rows".
template <class F>
auto query_row(Stmt& stmt, F&& map) -> decltype(map(stmt)) {
  auto has_row = stmt.step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(std::string("Query returned no rows"));
  return map(stmt);
}
