/*
 * Carries SQL from the typed interface to the SQLite C library and turns its result codes into
 * Status and Result values. A Connection prepares a Statement, whose parameters are bound before
 * step() moves from row to row, and the typed readers then look at the current row. Error texts
 * come from the connection, which holds only the latest one, so a failure is read before another
 * call can replace it. A Transaction borrows its Connection and ends with one commit or with a
 * rollback in its destructor.
 */
#include "store/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace dorv::store::sqlite {
namespace {

// SQLite leaves the handle null when it cannot allocate the connection itself, so there is nothing
// to ask for a text.
std::string engine_error(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

namespace detail {
// The v2 close accepts a connection that still has unfinalized statements and puts off the release
// until the last of them is finalized.
void close_database(sqlite3* db) { sqlite3_close_v2(db); }
// The result is dropped because it only repeats the failure of the latest step, which step() has
// already returned.
void finalize_statement(sqlite3_stmt* stmt) { sqlite3_finalize(stmt); }
}  // namespace detail

Result<Connection> Connection::open(const std::filesystem::path& file) {
  const std::string& name = file.native();
  // SQLite takes a C string and would stop at the nul, opening a file with a shorter name than the
  // one asked for.
  if (name.find('\0') != std::string::npos) return fail(fmt::format("path contains a nul byte: {:?}", name));
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  Connection connection(db);  // closes the handle on every way out, failed opens included
  if (rc != SQLITE_OK) return fail(engine_error(db));
  sqlite3_extended_result_codes(db, 1);
  if (sqlite3_busy_timeout(db, 5000) != SQLITE_OK) return fail(engine_error(db));
  return connection;
}

// Stops at the first statement that fails. Those before it keep their effect unless a surrounding
// transaction is rolled back.
Status Connection::execute_batch(const char* sql) {
  // sqlite3_exec allocates this text, so it must go back through sqlite3_free. It can be null on
  // failure, hence the fallback to the connection's own text.
  Handle<char, sqlite3_free> message;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, message.out()) != SQLITE_OK)
    return fail(message ? std::string(message.get()) : engine_error(db_.get()));
  return ok();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    return fail(engine_error(db_.get()));
  // Takes ownership before the checks below, so a refused statement is still finalized.
  Statement statement(db_.get(), stmt);
  // Empty text or a lone comment compiles without error to a null statement. For the tail check
  // below, "SELECT 1; " passes and "SELECT 1; SELECT 2" is refused.
  if (!stmt) return fail("the statement text holds no statement");
  // A second statement in one text would be silently dropped; refuse it instead.
  if (tail && std::string_view(tail, sql.data() + sql.size() - tail).find_first_not_of(" \t\r\n;") != std::string_view::npos)
    return fail("multiple statements provided");
  return statement;
}

std::string Connection::error_text() const { return engine_error(db_.get()); }
// Counts the rows of the latest INSERT, UPDATE or DELETE; other statements, such as CREATE TABLE,
// leave the former count in place.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_.get()); }
int Statement::column_count() const { return sqlite3_column_count(stmt_.get()); }
std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_.get(), index);
  return name ? name : "";
}

std::string Statement::wrong_parameter_count(std::size_t given) const {
  return fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, parameter_count());
}

namespace {
Status bind_status(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return ok();
  return fail(engine_error(db));
}
}  // namespace

// Parameter numbers start at 1, unlike column indexes, which start at 0. A number outside the
// statement's range comes back as an error.
Status Statement::bind(int index, std::nullptr_t) { return bind_status(db_, sqlite3_bind_null(stmt_.get(), index)); }
Status Statement::bind(int index, std::int64_t value) { return bind_status(db_, sqlite3_bind_int64(stmt_.get(), index, value)); }
Status Statement::bind(int index, double value) { return bind_status(db_, sqlite3_bind_double(stmt_.get(), index, value)); }
Status Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may be
  // gone by the time the statement is stepped.
  return bind_status(db_, sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind(int index, BlobView value) {
  return bind_status(db_, sqlite3_bind_blob64(stmt_.get(), index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(engine_error(db_));
}

// One step is enough: a statement without rows runs to its end in it. One that returns a row, such
// as INSERT with RETURNING, is refused.
Status Statement::run() {
  if (TRY(step())) return fail("Execute returned results - did you mean to call query?");
  return ok();
}

int Statement::cell_type(int index) const { return sqlite3_column_type(stmt_.get(), index); }
bool Statement::is_null(int index) const { return cell_type(index) == SQLITE_NULL; }

std::string Statement::type_error(int index) const {
  // Tested first because SQLite leaves the type of a column out of range undefined. The readers
  // below order their tests the same way.
  if (index < 0 || index >= column_count()) return fmt::format("Invalid column index: {}", index);
  return fmt::format("Invalid column type {} at index: {}, name: {}", type_name(cell_type(index)), index, column_name(index));
}

Result<std::int64_t> Statement::read_integer(int index) const {
  if (index < 0 || index >= column_count() || cell_type(index) != SQLITE_INTEGER) return fail(type_error(index));
  return sqlite3_column_int64(stmt_.get(), index);
}

Result<double> Statement::read_real(int index) const {
  // An integer cell is refused here too: a stored 3 is not read as 3.0.
  if (index < 0 || index >= column_count() || cell_type(index) != SQLITE_FLOAT) return fail(type_error(index));
  return sqlite3_column_double(stmt_.get(), index);
}

Result<std::string_view> Statement::read_text_view(int index) const {
  if (index < 0 || index >= column_count() || cell_type(index) != SQLITE_TEXT) return fail(type_error(index));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
  // The length is asked for after the text, since fetching the text may convert it to UTF-8 and
  // change its size in bytes.
  int size = sqlite3_column_bytes(stmt_.get(), index);
  if (!text) return fail(engine_error(db_));  // only when the engine ran out of memory
  return std::string_view(text, static_cast<std::size_t>(size));
}

Result<std::string> Statement::read_text(int index) const { return std::string(TRY(read_text_view(index))); }

Result<Blob> Statement::read_blob(int index) const {
  if (index < 0 || index >= column_count() || cell_type(index) != SQLITE_BLOB) return fail(type_error(index));
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.get(), index));
  int size = sqlite3_column_bytes(stmt_.get(), index);
  if (!bytes) return Blob{};  // a zero-length blob
  return Blob(bytes, bytes + size);
}

Result<Transaction> Transaction::begin(Connection& db) {
  // SQLite does not nest BEGIN, so this fails while another transaction is open on the connection.
  // No Transaction exists then, and the outer one is not rolled back.
  TRY(db.execute_batch("BEGIN IMMEDIATE"));
  return Transaction(db);
}

Transaction::~Transaction() {
  // A failed rollback leaves SQLite to roll back itself when the connection next writes or closes.
  if (db_) (void)db_->execute_batch("ROLLBACK");
}

Status Transaction::commit() {
  // Clearing db_ first keeps the destructor from rolling back again. It also means commit() may be
  // called only once, and not on a moved-from transaction.
  Connection* db = std::exchange(db_, nullptr);
  if (auto status = db->execute_batch("COMMIT"); !status) {
    (void)db->execute_batch("ROLLBACK");  // the commit's failure is the one the caller hears
    return status;
  }
  return ok();
}

Result<std::vector<std::string>> table_columns(Statement& statement) {
  if (statement.parameter_count() != 0) return fail("Wrong number of parameters passed to query. Got 0, needed " +
                                                    std::to_string(statement.parameter_count()));
  std::vector<std::string> names;
  while (TRY(statement.step())) names.push_back(TRY(statement.get<std::string>(1)));
  return names;
}

}  // namespace dorv::store::sqlite
