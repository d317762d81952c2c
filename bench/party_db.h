#pragma once
// A Signal party's own database for the benchmarks: the Signal and identity
// tables and the contact columns the Signal layer reads, under a fixed key
// (the key digit tells parties apart).
#include <filesystem>
#include <string>

#include "app/db/schema.h"
#include "app/db/sql.h"
#include "runtime/loop.h"

namespace velmo::bench {

inline db::Db signalPartyDb(const std::filesystem::path& path, char keyDigit) {
  db::OpenOptions o;
  o.path = path.string();
  o.key = rt::SecureString("x'" + std::string(64, keyDigit) + "'");
  o.version = 1;
  o.onCreate = [](db::Transaction& t) -> rt::Task<void> {
    co_await db::signalTables(t);
    co_await db::identityTables(t);
    co_await t.execute(
        "CREATE TABLE contacts (wrem_id TEXT PRIMARY KEY, verified INTEGER NOT NULL DEFAULT 0, verified_key TEXT, "
        "key_changed INTEGER NOT NULL DEFAULT 0)");
  };
  return rt::waitFor(db::openDatabase(std::move(o)));
}

}  // namespace velmo::bench
