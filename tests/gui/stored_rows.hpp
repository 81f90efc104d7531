#pragma once
// What the program wrote to its own conversations database, read from the file as a test finds it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_driver.hpp"
#include "store/sqlite.hpp"

namespace dorv::gui {

using Rows = std::vector<std::vector<std::string>>;

// The rows of a query whose `columns` columns all read as text.
inline Rows conversation_rows(const fs::path& home, const std::string& sql, int columns) {
  Rows rows;
  auto db = store::sqlite::Connection::open(home / "data" / "com.dorv.app" / "conversations.db");
  EXPECT_TRUE(db.has_value());
  if (!db) return rows;
  auto q = db->prepare(sql);
  EXPECT_TRUE(q.has_value());
  while (q && q->step().value_or(false)) {
    std::vector<std::string> row;
    for (int i = 0; i < columns; ++i) row.push_back(*q->get<std::string>(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Polls the query until it gives at least `count` rows, or 20 s have gone; the last rows.
inline Rows conversation_rows_until(const fs::path& home, const std::string& sql, int columns, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto rows = conversation_rows(home, sql, columns);
  while (rows.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    rows = conversation_rows(home, sql, columns);
  }
  return rows;
}

}  // namespace dorv::gui
