#include "app/pair_dbs.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "runtime/secure.h"

namespace velmo::app {

namespace {

// The vault is no longer open beside the everyday database.
class VaultShut : public std::runtime_error {
 public:
  VaultShut() : std::runtime_error("the vault shut") {}
};

// Seed bytes of read rows are ours to wipe once copied.
void wipeBlobs(db::Rows& rows) {
  for (auto& row : rows)
    for (auto& [name, value] : row.columns())
      if (const db::Blob* b = value.blob()) rt::secureZero(const_cast<db::Blob&>(*b));
}

rt::Task<std::vector<std::int64_t>> identsOf(db::Db conn, std::function<bool()> still, std::string xpub,
                                             std::string ikey) {
  std::vector<std::int64_t> out;
  if (!still()) throw VaultShut();
  db::Args byXpub{std::move(xpub)};
  auto first = conn->query("SELECT ident FROM contacts WHERE xpub = ?", byXpub);
  db::Rows rows = co_await first;
  for (const auto& r : rows) out.push_back(r["ident"].intOr(0));  // a null identity reads as 0
  if (!still()) throw VaultShut();
  db::Args byIkey{std::move(ikey)};
  auto second = conn->query("SELECT ident FROM contacts WHERE ikey = ?", byIkey);
  rows = co_await second;
  for (const auto& r : rows) out.push_back(r["ident"].intOr(0));
  co_return out;
}

rt::Task<std::optional<engine::PairRowRead>> pairRowOf(db::Db conn, std::function<bool()> still, std::int32_t ident,
                                                       std::string ikey) {
  if (!still()) throw VaultShut();
  db::Args args{std::int64_t(ident), std::move(ikey)};
  auto read = conn->query(
      "SELECT conv, seed FROM pairs WHERE ident = ? AND peer = ? AND their_device = 1 AND my_device = 1", args);
  db::Rows rows = co_await read;
  if (rows.empty()) co_return std::nullopt;
  engine::PairRowRead row;
  row.conv = rows[0]["conv"].intOr(3);
  if (const db::Blob* seed = rows[0]["seed"].blob()) row.seed = std::vector<std::uint8_t>(seed->begin(), seed->end());
  wipeBlobs(rows);
  co_return row;
}

rt::Task<engine::PairDbReads> everydayReads() {
  auto opening = db::liveDb()->open();
  db::Db conn = co_await opening;
  co_return pairReadsOf(std::move(conn));
}

// The vault open beside the everyday database now, or none.
std::shared_ptr<db::WremDb> vaultBeside() {
  if (!currentAppState()) return nullptr;
  auto session = db::currentSession();
  if (!session || !session->vault() || session->primary() != db::liveDb()) return nullptr;
  return session->vault();
}

engine::PairDb vaultPairs(const std::shared_ptr<db::WremDb>& vault) {
  std::weak_ptr<db::WremDb> weak = vault;
  // Still beside, and still the same open vault.
  std::function<bool()> still = [weak] {
    auto v = weak.lock();
    return v && vaultBeside() == v && v->isOpen();
  };
  engine::PairDb d;
  d.open = [weak, still]() -> rt::Task<engine::PairDbReads> {
    auto v = weak.lock();
    db::Db conn = v && still() ? v->handleIfOpen() : nullptr;
    if (!conn) return rt::failedWith<engine::PairDbReads>(VaultShut());
    return rt::ready(pairReadsOf(std::move(conn), still));
  };
  return d;
}

}  // namespace

engine::PairDbReads pairReadsOf(db::Db conn, std::function<bool()> still) {
  engine::PairDbReads reads;
  reads.contactIdents = [conn, still](std::string xpub, std::string ikey) {
    return identsOf(conn, still, std::move(xpub), std::move(ikey));
  };
  reads.pairRow = [conn, still](std::int32_t ident, std::string ikey) {
    return pairRowOf(conn, still, ident, std::move(ikey));
  };
  return reads;
}

std::vector<engine::PairDb> containerPairDbs() {
  std::vector<engine::PairDb> dbs;
  engine::PairDb everyday;
  everyday.open = [] { return everydayReads(); };
  dbs.push_back(std::move(everyday));
  if (auto vault = vaultBeside()) dbs.push_back(vaultPairs(vault));
  return dbs;
}

void installPairDbs() { engine::setPairDbs([] { return containerPairDbs(); }); }

}  // namespace velmo::app
