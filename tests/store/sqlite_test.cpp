/*
 * Checks the SQLite wrapper against a real database file that each test gets afresh, with one
 * table holding a value of each storage type. Tests prepare or run statements on that connection
 * and compare the results and the exact error texts. Reading is strict about types, bound values
 * stay data, and failures come back as results. Transactions leave all of their changes or none,
 * even when an exception passes through.
 */
#include "store/sqlite.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace dorv::store::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir.path() / "t.db");
    ASSERT_TRUE(opened) << opened.error();
    db.emplace(std::move(*opened));
    // The column has no declared type, so SQLite stores each value as given, without converting
    // it. The order of the rows, integer, real, text, blob, null, is the order of the outcomes the
    // tests expect.
    ASSERT_TRUE(db->execute_batch("CREATE TABLE t (v); INSERT INTO t VALUES (7), (1.5), ('text'), (X'0102'), (NULL);"));
  }
  // Reads every row of t with one getter.
  template <class T>
  std::vector<std::string> outcomes() {
    std::vector<std::string> out;
    auto statement = db->prepare("SELECT v FROM t ORDER BY rowid").value();
    while (statement.step().value()) {
      auto value = statement.get<T>(0);
      // An optional that holds no value still counts as read, so NULL gives "ok" for the optional
      // getters and an error for the plain ones.
      out.push_back(value ? "ok" : value.error());
    }
    return out;
  }
  dorv::testing::TempDir dir;
  std::optional<Connection> db;
};

TEST_F(SqliteTest, GettersReadACellOnlyAsTheTypeItHolds) {
  const std::string integer = "Invalid column type Integer at index: 0, name: v";
  const std::string real = "Invalid column type Real at index: 0, name: v";
  const std::string text = "Invalid column type Text at index: 0, name: v";
  const std::string blob = "Invalid column type Blob at index: 0, name: v";
  const std::string null = "Invalid column type Null at index: 0, name: v";
  EXPECT_EQ(outcomes<std::int64_t>(), (std::vector<std::string>{"ok", real, text, blob, null}));
  // Any integer will do for a bool: the stored value is 7, not 0 or 1.
  EXPECT_EQ(outcomes<bool>(), (std::vector<std::string>{"ok", real, text, blob, null}));
  EXPECT_EQ(outcomes<double>(), (std::vector<std::string>{integer, "ok", text, blob, null}));
  EXPECT_EQ(outcomes<std::string>(), (std::vector<std::string>{integer, real, "ok", blob, null}));
  EXPECT_EQ(outcomes<Blob>(), (std::vector<std::string>{integer, real, text, "ok", null}));
  EXPECT_EQ(outcomes<std::optional<std::string>>(), (std::vector<std::string>{integer, real, "ok", blob, "ok"}));
  EXPECT_EQ(outcomes<std::optional<std::int64_t>>(), (std::vector<std::string>{"ok", real, text, blob, "ok"}));
  auto statement = db->prepare("SELECT v FROM t").value();
  ASSERT_TRUE(statement.step().value());
  // The statement has one column, so index 1 lies just past the end.
  EXPECT_EQ(statement.get<std::int64_t>(1).error(), "Invalid column index: 1");
}

TEST_F(SqliteTest, BoundValuesAreDataNeverSql) {
  // Pasted into the statement, this text would close the string and drop the table. Bound, it is
  // stored and found again as it stands.
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?1)", hostile));
  auto found = query_one(*db, "SELECT COUNT(*) FROM t WHERE v = ?1", [](const Statement& s) { return s.get<std::int64_t>(0); },
                         hostile);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, 1);
  std::optional<std::string> none;
  // The empty optional is bound as NULL. IS matches NULL where = would not, so exactly the one
  // NULL row is changed.
  EXPECT_EQ(*db->execute("UPDATE t SET v = ?1 WHERE v IS ?2", std::string("was null"), none), 1);
}

TEST_F(SqliteTest, FailuresCarryTheEngineText) {
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing; the connection is
    // handed to them.
    Result<std::int64_t> (*run)(Connection&);
    const char* error;
  };
  const std::vector<Case> cases = {
      {[](Connection& c) { return c.execute("SELECT * FROM missing"); }, "no such table: missing"},
      {[](Connection& c) { return c.execute("INSER INTO t VALUES (1)"); }, "near \"INSER\": syntax error"},
      {[](Connection& c) { return c.execute("INSERT INTO t VALUES (?1)"); },
       "Wrong number of parameters passed to query. Got 0, needed 1"},
      {[](Connection& c) { return c.execute("INSERT INTO t VALUES (?1)", 1, 2); },
       "Wrong number of parameters passed to query. Got 2, needed 1"},
      {[](Connection& c) { return c.execute("DELETE FROM t; DROP TABLE t"); }, "multiple statements provided"},
      {[](Connection& c) { return c.execute("SELECT 1"); }, "Execute returned results - did you mean to call query?"},
  };
  for (const auto& c : cases) {
    auto result = c.run(*db);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  auto none = query_one(*db, "SELECT v FROM t WHERE v = 'absent'", [](const Statement& s) { return s.get<std::string>(0); });
  EXPECT_EQ(none.error(), "Query returned no rows");
  // The table still has its five rows, so none of the refused statements had an effect, not even
  // the DELETE in front of the second statement.
  EXPECT_EQ(*query_all(*db, "SELECT COUNT(*) FROM t", [](const Statement& s) { return s.get<std::int64_t>(0); }),
            std::vector<std::int64_t>{5});
}

TEST_F(SqliteTest, OneBadRowFailsTheWholeList) {
  // Descending order puts the text row before the integer row. The first row is read well, and the
  // later failure still discards it.
  auto texts = query_all(*db, "SELECT v FROM t WHERE typeof(v) IN ('text', 'integer') ORDER BY rowid DESC",
                         [](const Statement& s) { return s.get<std::string>(0); });
  ASSERT_FALSE(texts);
  EXPECT_EQ(texts.error(), "Invalid column type Integer at index: 0, name: v");
}

TEST_F(SqliteTest, ATransactionIsAppliedWholeOrNotAtAll) {
  auto count = [&] {
    return *query_one(*db, "SELECT COUNT(*) FROM t", [](const Statement& s) { return s.get<std::int64_t>(0); });
  };
  // The first insert succeeds and the second fails. TRY returns that error from the function, and
  // the transaction then takes the first insert back, so the count stays at 5.
  auto failed = in_transaction(*db, [](Connection& c) -> Status {
    TRY(c.execute("INSERT INTO t VALUES (1)"));
    TRY(c.execute("INSERT INTO nowhere VALUES (1)"));
    return ok();
  });
  EXPECT_EQ(failed.error(), "no such table: nowhere");
  EXPECT_EQ(count(), 5);
  // An exception undoes the insert as well, and it reaches the caller unchanged instead of
  // becoming an error result.
  EXPECT_THROW(in_transaction(*db,
                              [](Connection& c) -> Status {
                                (void)c.execute("INSERT INTO t VALUES (1)");
                                throw std::runtime_error("abandoned");
                              }),
               std::runtime_error);
  EXPECT_EQ(count(), 5);
  // The same insert, followed by success, is kept. This also shows that the two abandoned
  // transactions left the connection usable.
  ASSERT_TRUE(in_transaction(*db, [](Connection& c) -> Status {
    TRY(c.execute("INSERT INTO t VALUES (1)"));
    return ok();
  }));
  EXPECT_EQ(count(), 6);
}

TEST_F(SqliteTest, TableColumnsRefusesAStatementWithParameters) {
  auto statement = db->prepare("SELECT ?1, ?2").value();
  // The statement is refused because its two parameters have no values.
  EXPECT_EQ(table_columns(statement).error(), "Wrong number of parameters passed to query. Got 0, needed 2");
  auto info = db->prepare("PRAGMA table_info(t)").value();
  EXPECT_EQ(*table_columns(info), std::vector<std::string>{"v"});
}

}  // namespace
}  // namespace dorv::store::sqlite
