// The link kind of a v4 invite link with 1,000 contacts in the container
// database, each with a nickname (every hundredth one holding the link's id
// without being it): the link read and its invite frame verified by the Signal
// library, the contact row and the bound key read, and the look-alike test
// over the rows whose nickname holds the id (goal: at most 5 ms). The link is
// a stranger's, so every step runs.
//
// Measured in the debug build with the sanitizers, on the shared 8-core machine
// at a load average of 9 to 13: median 7.7 to 13 ms wall time for the whole
// kind, of which the read and verification of the invite frame alone take 7.8
// to 8.3 ms. Reading every contact row (Session.contacts, which checks each
// row's verified mark) instead of the narrowed read took 260 to 490 ms.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "app/db/container.h"
#include "app/db/link_kin_rows.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "bench/intake_rig.h"
#include "bench/party_db.h"
#include "contacts/frame.h"
#include "contacts/link_intake.h"
#include "contacts/link_kinds.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "signal/signal_session.h"

using namespace velmo;
using namespace velmo::contacts;


using velmo::bench::IntakeBenchHost;
using velmo::bench::IntakeBenchNeeds;
using velmo::bench::kContacts;
using velmo::bench::kId;
using velmo::bench::makeV4Link;
using velmo::bench::settle;

namespace {

class KinBenchRows final : public KinRows {
 public:
  db::SessionPtr session;
  rt::Task<db::Rows> contactsNamedWith(std::string text) override {
    return db::contactsNamedWith(session, std::move(text));
  }
};


}  // namespace

static void BM_V4LinkKinWithAThousandContacts(benchmark::State& state) {
  auto inviter = velmo::bench::inviterIn("velmo-kin-bench");
  signal::SignalSession& party = inviter->party;
  db::Db& partyDb = inviter->db;
  const std::filesystem::path& dir = inviter->dir;

  // The reader's container database with 1,000 nicknamed contacts.
  auto container = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, 'a')));
  db::Db conn = rt::waitFor(container->open());
  std::vector<db::Stmt> rows;
  for (int i = 0; i < kContacts; ++i)
    rows.push_back({"INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, nickname) "
                    "VALUES (?, ?, ?, 1, 1, 1, ?)",
                    db::Args{"peer-number-" + std::string(1, char('a' + i % 26)) + std::to_string(i),
                             std::string(56, 'o') + ".onion", rt::toHex(Bytes(32, std::uint8_t(i))),
                             i % 100 == 0 ? "my " + kId + " " + std::to_string(i)
                                          : "  Friend " + std::to_string(i) + "\xC2\xA0"}});
  rt::waitFor(conn->batch(rows));

  auto needs = std::make_shared<IntakeBenchNeeds>();
  auto host = std::make_shared<IntakeBenchHost>();
  auto all = std::make_shared<KinBenchRows>();
  needs->session = host->session = all->session = db::Session::plain(container);
  LinkKinds kinds(needs, host, all);
  const std::string link = makeV4Link(party, *needs);
  if (settle(kinds.linkKinOf(link)) != KinAnswer{LinkKin::stranger, kId} || !host->traced.empty())
    state.SkipWithError(("not read as a stranger: " + host->traced).c_str());
  const bool partsOnly = state.range(0) == 1;
  for (auto _ : state) {
    if (partsOnly) {
      benchmark::DoNotOptimize(kinds.linkPartsOf(link));
    } else {
      benchmark::DoNotOptimize(settle(kinds.linkKinOf(link)));
    }
  }

  rt::waitFor(container->close());
  rt::waitFor(partyDb->close());
  std::filesystem::remove_all(dir);
}
// Argument 0: the whole kind; 1: only the read of the link's fields (its share of the whole).
BENCHMARK(BM_V4LinkKinWithAThousandContacts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
