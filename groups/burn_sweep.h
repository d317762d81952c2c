#pragma once
// The burn sweep: expired disappearing messages leave the databases in use (the
// everyday one, the open vault's and the account's own when it is not the
// everyday one), rows, files and notifications alike; with the full flag the
// poll votes whose poll is gone go too. The start-up loop runs it every 5 s.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/db/wrem_db.h"
#include "runtime/task.h"

namespace velmo::groups {

using DbPtr = std::shared_ptr<db::WremDb>;

struct BurnSweepPorts {
  // The everyday database.
  std::function<DbPtr()> everyday;
  // The vault's database while the vault is open, else none.
  std::function<DbPtr()> vault;
  // The database of the account in use (the quiet container's while it is shown).
  std::function<DbPtr()> account;
  // Removes the notification of an incoming message that burnt.
  std::function<void(const std::string& uid)> gone;
};

class BurnSweep {
 public:
  explicit BurnSweep(BurnSweepPorts ports) : ports_(std::move(ports)) {}
  // The number of messages removed. A failure in the vault is swallowed when
  // the vault closed or changed meanwhile, one in the account's database when
  // it is no longer the account's or not open; other failures go up.
  rt::Task<std::int64_t> sweepBurns(bool full);

 private:
  BurnSweepPorts ports_;
};

}  // namespace velmo::groups
