#pragma once
// Two parties with their own container databases (handed keys, fast to open),
// their own Signal sessions over the real Signal library, and a virtual clock.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>

#include "app/db/schema.h"
#include "runtime/encoding.h"
#include "signal/signal_session.h"
#include "tests/signal/fake_ports.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::signal::test {

using db::test::run;
using db::test::errorOf;

struct Party {
  bool own = true;
  std::unique_ptr<SignalSession> s;
  db::Db db;
  rt::SecureBytes xPriv;
  Bytes xPub;
  std::string name;
};

// The contacts columns the Signal stores and the restart read (the full table
// is the database core's; one test runs on the full schema).
inline constexpr const char* kContactsForTests =
    "CREATE TABLE contacts (wrem_id TEXT PRIMARY KEY, xpub TEXT NOT NULL DEFAULT '', first_seen INTEGER NOT NULL "
    "DEFAULT 0, back_paired INTEGER NOT NULL DEFAULT 0, blocked INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT "
    "NULL DEFAULT 0, verified_key TEXT, key_changed INTEGER NOT NULL DEFAULT 0, accepted INTEGER NOT NULL DEFAULT 1, "
    "caps TEXT NOT NULL DEFAULT '', ident INTEGER NOT NULL DEFAULT 0, ikey TEXT)";

class SignalTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    keyHolds->stores = &keyChanges;
    signalPorts.keyHolds = keyHolds;
    signalPorts.devLane = devLane;
    bindPorts(signalPorts);
    // The databases of these tests live in memory-backed files when the system has them.
    const std::filesystem::path shm = "/dev/shm";
    const auto base = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
    shmDir_ = base / ("velmo-signal-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(shmDir_);
  }
  void TearDown() override {
    bindPorts({});
    for (auto& p : parties_) {
      if (p->own) run(p->db->close());
    }
    parties_.clear();
    std::error_code ec;
    std::filesystem::remove_all(shmDir_, ec);
    DbTest::TearDown();
  }

  // A database with the Signal, identity and restart tables and the contacts columns they touch.
  db::Db smallDb(const std::string& file) {
    db::OpenOptions o;
    o.path = (shmDir_ / file).string();
    o.key = rt::SecureString("x'" + std::string(64, '7') + "'");
    o.version = 1;
    o.onCreate = [](db::Transaction& t) -> rt::Task<void> {
      co_await db::signalTables(t);
      const std::string dev = "dev_";
      co_await db::signalTables(t, dev);
      co_await db::identityTables(t);
      co_await db::pqRestartTables(t, false);
      co_await t.execute(kContactsForTests);
    };
    return run(db::openDatabase(std::move(o)));
  }

  // A party with fresh keys on a database of its own; `full` uses the whole schema.
  Party& party(const std::string& name, int ident = 0, bool full = false) {
    auto p = std::make_unique<Party>();
    if (full) {
      const int fulls = static_cast<int>(std::count_if(parties_.begin(), parties_.end(), [](auto& q) { return !q->own; }));
      const db::WremContainer& c = fulls == 0 ? db::WremContainer::vault() : db::WremContainer::decoyVault();
      auto wdb = vaultDb(c, fulls == 0 ? 'a' : 'b');
      p->db = run(wdb->open());
      p->own = false;
    } else {
      p->db = smallDb(name + ".db");
    }
    p->s = std::make_unique<SignalSession>(ident);
    p->xPriv = rt::randomSecret(32);
    p->xPub.resize(32);
    crypto_scalarmult_base(p->xPub.data(), p->xPriv.data());
    p->name = name;
    parties_.push_back(std::move(p));
    return *parties_.back();
  }
  void boot(Party& p, bool restored = false, std::optional<std::int64_t> from = std::nullopt) {
    run(p.s->bootstrap(p.db, p.xPriv, p.xPub, restored, from));
  }
  // The peer's bundle as the own-bundle text, read back into a library bundle.
  LsBundle bundleOf(Party& p) { return SignalSession::cardBundle(run(p.s->makeBundleB64())); }

  std::int64_t count(Party& p, const std::string& sql, const db::Args& args = {}) {
    db::Rows rows = run(p.db->query(sql, args));
    return rows.empty() ? 0 : rows[0].columns()[0].second.intOr(0);
  }

  // Seals an envelope and opens it at the other side; answers the sealed text.
  std::string sealed(Party& from, const std::string& to, const std::string& text) {
    return run(from.s->encryptTo(to, text));
  }
  std::string opened(Party& at, const std::string& from, const std::string& sealedText) {
    auto raw = rt::fromBase64(sealedText);
    EXPECT_TRUE(raw && !raw->empty());
    const int kind = (*raw)[0];
    Bytes body(raw->begin() + 1, raw->end());
    Secret plain = run(at.s->open(from, kind, body));
    return std::string(plain.data(), plain.data() + plain.size());
  }
  static int kindOf(const std::string& sealedText) { return (*rt::fromBase64(sealedText))[0]; }

  int keyChanges = 0;
  // The ports the layer's free functions reach (bound at set-up; a test binds
  // more with bindPorts(signalPorts)).
  std::shared_ptr<FakeKeyHolds> keyHolds = std::make_shared<FakeKeyHolds>();
  std::shared_ptr<FakeDevLane> devLane = std::make_shared<FakeDevLane>();
  SignalPorts signalPorts;
  std::vector<std::unique_ptr<Party>> parties_;
  std::filesystem::path shmDir_;
};

inline std::string envelope(std::size_t textLen) {
  return "wrem/1:{\"t\":\"" + std::string(textLen, 'a') + "\"}";
}

}  // namespace velmo::signal::test
