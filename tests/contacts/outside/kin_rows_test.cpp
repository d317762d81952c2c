// The look-alike test's read of a container database: accepted contacts whose
// nickname holds the text, and nothing else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "app/db/link_kin_rows.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

namespace velmo::db {
namespace {

TEST(LinkKinRows, AcceptedContactsWhoseNicknameHoldsTheText) {
  const auto dir = std::filesystem::temp_directory_path() / ("velmo-kin-rows-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setDocumentsDir(dir.string());
  rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
  auto container = WremDb::withKey(WremContainer::vault(), rt::SecureString(std::string(64, 'a')));
  Db conn = rt::waitFor(container->open(), std::chrono::seconds(60));
  struct Seed {
    const char* id;
    std::optional<std::string> nickname;
    int accepted;
  };
  const std::vector<Seed> seeds = {
      {"one-a-b", " amber-fox-lake\xC2\xA0", 1},  // trimmed by the caller
      {"two-a-b", "my amber-fox-lake too", 1},    // holds it without being it
      {"three-a-b", "amber-fox-lake", 0},         // a request
      {"four-a-b", "Amber-Fox-Lake", 1},          // another text
      {"five-a-b", std::nullopt, 1},
      {"six-a-b", "Friend", 1},
  };
  std::vector<Stmt> rows;
  for (const auto& s : seeds)
    rows.push_back({"INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, nickname) "
                    "VALUES (?, 'x.onion', '', 1, 1, ?, ?)",
                    Args{std::string(s.id), s.accepted, s.nickname ? Value(*s.nickname) : Value()}});
  rt::waitFor(conn->batch(rows), std::chrono::seconds(60));

  const Rows named = rt::waitFor(contactsNamedWith(Session::plain(container), "amber-fox-lake"),
                                 std::chrono::seconds(60));
  std::set<std::string> ids;
  for (const auto& r : named) ids.insert(r["wrem_id"].text());
  EXPECT_EQ(ids, (std::set<std::string>{"one-a-b", "two-a-b"}));
  for (const auto& r : named) EXPECT_TRUE(r.has("nickname"));

  rt::waitFor(container->close(), std::chrono::seconds(60));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmo::db
