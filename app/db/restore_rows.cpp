#include "app/db/restore_rows.h"

#include <set>
#include <string>

#include "app/db/message_rules.h"
#include "app/db/wrem_db_core.h"
#include "runtime/clock.h"

namespace velmo::db {

namespace {
const char* const kDeviceTables[] = {"own_devices", "own_device_keys", "dev_quiet",     "dev_pool",
                                     "dev_held_openers", "dev_pushes", "dev_out",       "dev_openers",
                                     "dev_asks",    "dev_marks",       "dev_farewell",  "own_told",
                                     "own_gone",    "own_held",        "own_notes_out"};
}  // namespace

Task<void> restoreCutsLinkedDevicesIn(Executor& ex, bool mine) {
  auto naming = ex.query("SELECT name FROM sqlite_master WHERE type = 'table'");
  const Rows names = co_await naming;
  std::set<std::string> tables;
  for (const auto& r : names) tables.insert(r["name"].asText().value_or(""));
  if (tables.count("sessions")) {
    auto cutting = ex.execute("DELETE FROM sessions WHERE device_id >= 2", Args{});
    co_await cutting;
  }
  if (tables.count("pairs")) {
    auto cutting = ex.execute("DELETE FROM pairs WHERE their_device != 1 OR my_device != 1", Args{});
    co_await cutting;
  }
  // The device lists are read before dev_marks is emptied, and marked after.
  Rows lists;
  bool ownList = false;
  if (tables.count("dev_lists")) {
    auto reading = ex.query("SELECT ident, owner FROM dev_lists", Args{});
    lists = co_await reading;
  }
  for (const char* t : kDeviceTables) {
    if (!tables.count(t)) continue;
    auto emptying = ex.execute("DELETE FROM " + quoteId(t), Args{});
    co_await emptying;
  }
  if (tables.count("dev_lists")) {
    const std::int64_t now = rt::appClock().nowMs();
    for (const auto& r : lists) {
      const std::string owner = r["owner"].asText().value_or("");
      if (owner == "me") {
        ownList = true;
        continue;
      }
      if (!tables.count("dev_marks")) continue;
      Args a{r["ident"], owner, now};
      auto marking = ex.execute(
          "INSERT OR REPLACE INTO dev_marks (ident, peer, kind, key, at) VALUES (?, ?, 'stale_list', '', ?)", a);
      co_await marking;
    }
  }
  if (mine && ownList && tables.count("signal_meta")) {
    auto owing = ex.execute("INSERT OR REPLACE INTO signal_meta (k, v) VALUES ('own_restore_owed', '1')", Args{});
    co_await owing;
  }
}

namespace {
constexpr const char* kRestoreCutMeta = "restore_cut";

Task<void> cutVaultIn(Transaction& t, std::int64_t cut) {
  auto cutting = restoreCutsLinkedDevicesIn(t, false);
  co_await cutting;
  const std::string text = std::to_string(cut);
  auto recording = metaPut(t, kRestoreCutMeta, std::string_view(text));
  co_await recording;
}
}  // namespace

namespace {
std::string olderTrim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
}  // namespace

Task<std::vector<std::pair<std::string, std::string>>> olderContacts(Executor& ex) {
  auto reading = ex.query("SELECT wrem_id, nickname, caps FROM contacts WHERE accepted = 1 AND blocked = 0", Args{});
  const Rows rows = co_await reading;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : rows) {
    const std::string id = r["wrem_id"].asText().value_or("");
    if (id.empty() || isDevId(id)) continue;
    if (!olderTrim(r["caps"].asText().value_or("")).empty()) continue;
    const std::string name = olderTrim(r["nickname"].asText().value_or(""));
    out.emplace_back(id, name.empty() ? id : name);
  }
  co_return out;
}

Task<bool> restoreCutsVaultDevices(Database& vault, std::int64_t cut) {
  auto reading = metaGet(vault, kRestoreCutMeta);
  const std::optional<std::string> done = co_await reading;
  if (done && *done == std::to_string(cut)) co_return false;
  auto cutting = vault.transaction([cut](Transaction& t) { return cutVaultIn(t, cut); });
  co_await cutting;
  co_return true;
}

Task<void> vaultMadeAfterRestore(Executor& vault, std::optional<std::int64_t> restoredAt) {
  if (!restoredAt) co_return;
  const std::string text = std::to_string(*restoredAt);
  auto recording = metaPut(vault, kRestoreCutMeta, std::string_view(text));
  co_await recording;
}

}  // namespace velmo::db
