#pragma once
// A fixture for the contact guards: a fresh everyday database, a vault
// database that opens and shuts on demand, and the session over them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/db/container.h"
#include "app/db/session.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts::test {

using db::test::run;

class GateTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The everyday container keeps its own key item: a raw key there opens
    // without a key derivation.
    const std::string raw = "x'" + std::string(64, 'b') + "'";
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString(raw)));
    everyday = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(everyday);
    run(everyday->open());
    session = db::Session::plain(everyday);
  }
  // Opens the vault database (made once per test) and the session over both.
  void openVault() {
    if (!vault) {
      vault = freshDb(db::WremContainer::vault(), 'c');
      run(vault->open());
    }
    session = run(db::Session::withVault(everyday, vault));
  }
  void shutVault() { session = db::Session::plain(everyday); }
  std::function<db::SessionPtr()> sessionOf() {
    return [this] { return session; };
  }

  struct Person {
    std::string id;
    std::string xpub;
    int accepted = 1;
    int blocked = 0;
    int archived = 0;
    int verified = 0;
    int nameCheck = 0;
  };
  void put(const std::shared_ptr<db::WremDb>& d, const Person& p) {
    auto x = run(d->open());
    run(x->execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, blocked, archived, "
                   "verified, name_check) VALUES (?, '', ?, ?, ?, ?, ?, ?, ?, ?)",
                   db::Args{p.id, p.xpub, now(), now(), p.accepted, p.blocked, p.archived, p.verified, p.nameCheck}));
  }
  void sql(const std::shared_ptr<db::WremDb>& d, const std::string& text, db::Args args = {}) {
    auto x = run(d->open());
    run(x->execute(text, args));
  }
  bool sawNote(const std::string& start) const {
    for (const auto& n : notes_)
      if (n.rfind(start, 0) == 0) return true;
    return false;
  }
  std::int64_t now() { return clock_->nowMs(); }

  std::shared_ptr<db::WremDb> everyday;
  std::shared_ptr<db::WremDb> vault;
  db::SessionPtr session;
};

}  // namespace velmo::contacts::test
