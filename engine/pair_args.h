#pragma once
// Seeded pair arguments: wherever a relay call names a peer by its X25519 key,
// the key is turned into the argument the core gets: the key in lower case,
// or, for a seeded pair, the key, "." and the pair's 32-byte seed in hex. The
// seed comes from the pairs rows of the container databases (the everyday one
// and an open vault beside it); rows that disagree refuse the call before the
// core is reached. The databases are read through the reads given here, so
// that the engine does not depend on the database layer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/relay_traffic.h"
#include "engine/wrem_engine.h"
#include "runtime/task.h"

namespace velmo::engine {

// A refusal with its reason: "container (<type>)", "another identity", "seed",
// "two seeds" or "rows (<type>)". Its text is "PairRefused: " + the reason.
class PairRefusal : public PairRefused {
 public:
  explicit PairRefusal(std::string reason) : reason_(std::move(reason)), text_("PairRefused: " + reason_) {}
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string reason_, text_;
};

// The pair row of (identity, "05" + key, their device 1, my device 1).
struct PairRowRead {
  std::int64_t conv = 3;  // a missing row reads as 3
  std::optional<std::vector<std::uint8_t>> seed;
};

// The reads of one open container database.
struct PairDbReads {
  // The identity numbers of the contacts whose xpub is the key, then of those
  // whose ikey is the identity-key text (a null identity reads as 0).
  std::function<rt::Task<std::vector<std::int64_t>>(std::string xpub, std::string ikey)> contactIdents;
  // The pair row, or none when there is none.
  std::function<rt::Task<std::optional<PairRowRead>>(std::int32_t ident, std::string ikey)> pairRow;
};

// One database to consult: opening it may fail (throws).
struct PairDb {
  std::function<rt::Task<PairDbReads>()> open;
};

// The databases of `_pairDbs`, in order: the everyday one, then an open vault.
using PairDbList = std::function<std::vector<PairDb>()>;
void setPairDbs(PairDbList dbs);
std::vector<PairDb> _pairDbs();

// The pair argument of a key; throws PairRefusal.
rt::Task<std::string> pairArgOf(std::int32_t ident, std::string key);
rt::Task<std::string> pairArgOf(std::int32_t ident, std::string key, std::vector<PairDb> dbs);

// The call with the pair argument, or "error: pair refused" without calling.
rt::Task<std::string> _onPair(std::int32_t ident, std::string key,
                              std::function<rt::Task<std::string>(std::string arg)> call);

// WremPairSeed (identity, peer, seed hex) on a worker, copies zeroed; no limit.
rt::Task<std::string> pairSeed(std::int32_t ident, std::string peer, std::string seedHex);
// WremDevicePairsOn (1), bound at first use, direct.
std::string devicePairsOn(WremEngine& e);

std::string _hexOfBytes(const std::vector<std::uint8_t>& bytes);
bool _eqBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace velmo::engine
