#include "groups/burn_sweep.h"

#include <exception>
#include <set>

namespace velmo::groups {

namespace {

// The blocked ids of the everyday database and of the open vault's; the
// everyday ones alone when the vault's cannot be read.
rt::Task<std::set<std::string>> realBlocked(DbPtr every, DbPtr vault) {
  auto mine = every->blockedIds();
  std::set<std::string> out = co_await mine;
  if (!vault) co_return out;
  std::set<std::string> more;
  bool read = true;
  try {
    auto theirs = vault->blockedIds();
    more = co_await theirs;
  } catch (...) {
    read = false;
  }
  if (read) out.insert(more.begin(), more.end());
  co_return out;
}

// The vault is still the one swept (it neither closed nor changed meanwhile).
bool stillThere(const std::function<DbPtr()>& now, const DbPtr& was) {
  DbPtr cur = now ? now() : nullptr;
  return cur == was;
}
// The account's database is still the account's and open.
bool stillOpen(const std::function<DbPtr()>& now, const DbPtr& was) { return stillThere(now, was) && was->isOpen(); }

}  // namespace

rt::Task<std::int64_t> BurnSweep::sweepBurns(bool full) {
  const BurnSweepPorts ports = ports_;  // the object may go while this runs
  DbPtr every = ports.everyday ? ports.everyday() : nullptr;
  if (!every) co_return 0;
  DbPtr vault = ports.vault ? ports.vault() : nullptr;
  if (vault == every) vault.reset();
  DbPtr account = ports.account ? ports.account() : nullptr;

  db::BlockedSource blocked = [every, vault]() { return realBlocked(every, vault); };
  std::function<void(const std::string&)> gone = ports.gone;
  std::int64_t count = 0;

  db::DeleteRows::FullSweep everyday{gone, blocked, false};
  auto first = every->purgeExpired(everyday);
  count += co_await first;

  if (vault) {
    std::exception_ptr err;
    try {
      db::DeleteRows::FullSweep inVault{gone, blocked, false};
      auto t = vault->purgeExpired(inVault);
      count += co_await t;
    } catch (...) {
      err = std::current_exception();
    }
    // A vault that closed or changed meanwhile has nothing left to sweep here.
    if (err && stillThere(ports.vault, vault)) std::rethrow_exception(err);
  }

  if (account && account != every && account != vault) {
    std::exception_ptr err;
    try {
      db::DeleteRows::FullSweep own{gone, nullptr, true};
      auto t = account->purgeExpired(own);
      count += co_await t;
    } catch (...) {
      err = std::current_exception();
    }
    if (err && stillOpen(ports.account, account)) std::rethrow_exception(err);
  }

  if (full) {
    auto votes = every->purgeStrayVotes();
    co_await votes;
    if (vault) {
      std::exception_ptr err;
      try {
        auto t = vault->purgeStrayVotes();
        co_await t;
      } catch (...) {
        err = std::current_exception();
      }
      if (err && stillThere(ports.vault, vault)) std::rethrow_exception(err);
    }
  }
  co_return count;
}

}  // namespace velmo::groups
