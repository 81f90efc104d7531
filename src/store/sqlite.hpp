#pragma once
// A thin RAII layer over libsqlite3. Statements are fixed texts with numbered parameters and every
// outside value is bound, never spliced into SQL. Getters are strict: a cell is read only as the
// type it holds (NULL only into an optional), so a row of the wrong shape is an error, not a guess.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/handle.hpp"
#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace dorv::store::sqlite {

inline constexpr const char* kNoRows = "Query returned no rows";

using Blob = std::vector<std::uint8_t>;
// A blob parameter that borrows its bytes for the length of the call.
struct BlobView {
  std::span<const std::uint8_t> bytes;
};

namespace detail {
void close_database(sqlite3* db);              // sqlite3_close_v2
void finalize_statement(sqlite3_stmt* stmt);  // sqlite3_finalize
}  // namespace detail

using DatabaseHandle = Handle<sqlite3, detail::close_database>;
using StatementHandle = Handle<sqlite3_stmt, detail::finalize_statement>;

class Statement;

class Connection {
 public:
  // Read-write, created when missing, URI names allowed, no engine mutex (the owner serialises
  // every use), extended result codes, a 5,000 ms busy timeout.
  static Result<Connection> open(const std::filesystem::path& file);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // One or more statements without parameters or results.
  Status execute_batch(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  // Runs one statement to its end; the number of rows it changed.
  template <class... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args);

  // The engine's text for the last failure on this connection.
  std::string error_text() const;
  std::int64_t changes() const;
  sqlite3* handle() const { return db_.get(); }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  DatabaseHandle db_;
};

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) = delete;

  int parameter_count() const;
  int column_count() const;
  std::string column_name(int index) const;

  Status bind(int index, std::nullptr_t);
  Status bind(int index, std::int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Status bind(int index, double value);
  Status bind(int index, std::string_view value);
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, BlobView value);
  Status bind(int index, const Blob& value) { return bind(index, BlobView{value}); }
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

  // Binds ?1, ?2 ... in order; the count must match the statement's parameters.
  template <class... Args>
  Status bind_all(const Args&... args) {
    if (parameter_count() != static_cast<int>(sizeof...(Args))) return fail(wrong_parameter_count(sizeof...(Args)));
    int index = 0;
    Status status = ok();
    ((status = status ? bind(++index, args) : status), ...);
    return status;
  }

  // True with a row to read, false at the end.
  Result<bool> step();
  // Steps to the end; a statement that yields rows is refused.
  Status run();

  // Strict typed reads of the current row. A std::string_view borrows the engine's copy of the
  // text, valid until the next step.
  template <class T>
  Result<T> get(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  std::string wrong_parameter_count(std::size_t given) const;
  std::string type_error(int index) const;
  int cell_type(int index) const;
  Result<std::int64_t> read_integer(int index) const;
  Result<double> read_real(int index) const;
  Result<std::string> read_text(int index) const;
  Result<std::string_view> read_text_view(int index) const;
  Result<Blob> read_blob(int index) const;
  bool is_null(int index) const;

  sqlite3* db_;  // the connection's, which outlives its statements
  StatementHandle stmt_;
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
}  // namespace detail

template <class T>
Result<T> Statement::get(int index) const {
  if constexpr (detail::is_optional<T>) {
    if (is_null(index)) return T{};
    return T(TRY(get<typename T::value_type>(index)));
  } else if constexpr (std::is_same_v<T, bool>) {
    return TRY(read_integer(index)) != 0;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_integer(index);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_real(index);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_text(index);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return read_text_view(index);
  } else {
    static_assert(std::is_same_v<T, Blob>, "no reader for this type");
    return read_blob(index);
  }
}

template <class... Args>
Result<std::int64_t> Connection::execute(std::string_view sql, const Args&... args) {
  Statement statement = TRY(prepare(sql));
  TRY(statement.bind_all(args...));
  TRY(statement.run());
  return changes();
}

// Every row of a query, each made by `read(statement)`; the first row that fails fails the call.
template <class Read, class... Args>
auto query_all(Connection& db, std::string_view sql, Read read, const Args&... args)
    -> Result<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
  using Row = typename std::invoke_result_t<Read, const Statement&>::value_type;
  Statement statement = TRY(db.prepare(sql));
  TRY(statement.bind_all(args...));
  std::vector<Row> rows;
  while (TRY(statement.step())) rows.push_back(TRY(read(statement)));
  return rows;
}

// The first row of a query; none fails with "Query returned no rows".
template <class Read, class... Args>
auto query_one(Connection& db, std::string_view sql, Read read, const Args&... args)
    -> Result<typename std::invoke_result_t<Read, const Statement&>::value_type> {
  Statement statement = TRY(db.prepare(sql));
  TRY(statement.bind_all(args...));
  if (!TRY(statement.step())) return fail(kNoRows);
  return read(statement);
}

// Column 0 of every row, as text.
template <class... Args>
Result<std::vector<std::string>> read_id_column(Connection& db, std::string_view sql, const Args&... args) {
  return query_all(db, sql, [](const Statement& s) { return s.get<std::string>(0); }, args...);
}

// One write transaction: rolled back when dropped without commit (an error or an exception
// part-way), so a record is stored whole or not at all. IMMEDIATE takes the write lock up front,
// so a reader that turns writer cannot lose a race against another process.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& db);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection& db) : db_(&db) {}
  Connection* db_;
};

// Runs `work(db)` inside a transaction and commits when it succeeds.
template <class Work>
auto in_transaction(Connection& db, Work work) -> decltype(work(db)) {
  Transaction transaction = TRY(Transaction::begin(db));
  auto result = work(db);
  if (!result) return result;
  TRY(transaction.commit());
  return result;
}

// The column names of a prepared statement such as "PRAGMA table_info(notes)", in order.
Result<std::vector<std::string>> table_columns(Statement& statement);

}  // namespace dorv::store::sqlite
