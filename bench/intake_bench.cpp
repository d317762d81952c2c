// The link intake of a v4 invite up to its row write, with 1,000 contacts in
// the container database: the strict link read, the invite frame read and
// verified by the Signal library, the decision list's reads of the rows, and
// the contact row written (goal: at most 20 ms). The network side (the engine's
// ids, starting the session, listening) is faked.
//
// Measured in the debug build with the sanitizers, on the shared 8-core machine
// at a load average of 12 to 22: median 18 to 19 ms wall time, 10 to 13 ms CPU.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "app/db/container.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "bench/intake_rig.h"
#include "bench/party_db.h"
#include "contacts/frame.h"
#include "contacts/link_intake.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "signal/signal_session.h"

using namespace velmo;
using namespace velmo::contacts;


using velmo::bench::IntakeBenchHost;
using velmo::bench::IntakeBenchNeeds;
using velmo::bench::kContacts;
using velmo::bench::makeV4Link;
using velmo::bench::settle;

static void BM_V4LinkIntakeUpToItsRowWrite(benchmark::State& state) {
  auto inviter = velmo::bench::inviterIn("velmo-intake-bench");
  signal::SignalSession& party = inviter->party;
  db::Db& partyDb = inviter->db;
  const std::filesystem::path& dir = inviter->dir;

  // The taker's container database with 1,000 contacts.
  auto container = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, 'a')));
  db::Db conn = rt::waitFor(container->open());
  std::vector<db::Stmt> rows;
  for (int i = 0; i < kContacts; ++i)
    rows.push_back({"INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted) "
                    "VALUES (?, ?, ?, 1, 1, 1)",
                    db::Args{"peer-number-" + std::string(1, char('a' + i % 26)) + std::to_string(i),
                             std::string(56, 'o') + ".onion", rt::toHex(Bytes(32, std::uint8_t(i)))}});
  rt::waitFor(conn->batch(rows));

  auto needs = std::make_shared<IntakeBenchNeeds>();
  auto host = std::make_shared<IntakeBenchHost>();
  needs->session = host->session = db::Session::plain(container);
  LinkIntake intake(needs, host);
  const std::string link = makeV4Link(party, *needs);
  // The first intake writes the row; each timed one reads the invite and writes it again.
  if (!settle(intake.handleWremUriAdded(link)).added) state.SkipWithError("the invite was not added");
  for (auto _ : state) benchmark::DoNotOptimize(settle(intake.handleWremUriAdded(link)));

  rt::waitFor(container->close());
  rt::waitFor(partyDb->close());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_V4LinkIntakeUpToItsRowWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  rt::bindInterfaceThread();
#ifdef VELMO_SIGNAL_LIB_PATH
  // The Signal library of this build folder, unless another one is named.
  ::setenv("VELMO_SIGNAL_LIB", VELMO_SIGNAL_LIB_PATH, 0);
#endif
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
