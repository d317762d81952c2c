#pragma once
// The container databases the network engine reads seeded pairs from: the
// everyday database, and beside it the vault's while the vault is open. The
// boot installs the list; the engine takes it afresh for every pair argument,
// so it follows the vault as it opens and shuts. A vault that shut after the
// list was taken refuses its reads instead of being read closed (a pair
// argument without the vault's seed would be a wrong one).
#include <functional>
#include <memory>
#include <vector>

#include "app/db/sql.h"
#include "engine/pair_args.h"

namespace velmo::app {

// The pair reads over one connection (fixed SQL, every value bound). `still`
// is asked before each read; false makes the read fail.
engine::PairDbReads pairReadsOf(db::Db conn, std::function<bool()> still = [] { return true; });

// The everyday database, then the open vault beside it while the application
// state exists and its session is the everyday one.
std::vector<engine::PairDb> containerPairDbs();

// Hands containerPairDbs to the engine.
void installPairDbs();

}  // namespace velmo::app
