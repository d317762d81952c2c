#include "engine/pair_args.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/ffi_paths.h"
#include "runtime/error_type.h"
#include "runtime/native_text.h"
#include "runtime/secure.h"

namespace velmo::engine {

namespace {

std::mutex g_dbs_mu;
PairDbList g_dbs;

bool hex64(const std::string& s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void setPairDbs(PairDbList dbs) {
  std::lock_guard<std::mutex> l(g_dbs_mu);
  g_dbs = std::move(dbs);
}

std::vector<PairDb> _pairDbs() {
  PairDbList f;
  {
    std::lock_guard<std::mutex> l(g_dbs_mu);
    f = g_dbs;
  }
  return f ? f() : std::vector<PairDb>{};
}

rt::Task<std::string> pairArgOf(std::int32_t ident, std::string key) {
  auto dbs = _pairDbs();
  return pairArgOf(ident, std::move(key), std::move(dbs));
}

rt::Task<std::string> pairArgOf(std::int32_t ident, std::string key, std::vector<PairDb> dbs) {
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!hex64(key)) co_return key;  // not an X25519 key: no pair
  const std::string ikey = "05" + key;
  std::optional<std::vector<std::uint8_t>> seed;
  for (auto& db : dbs) {
    PairDbReads reads;
    try {
      if (!db.open) throw std::runtime_error("no database");
      auto opened = db.open();
      reads = co_await opened;
    } catch (const std::exception& e) {
      throw PairRefusal("container (" + rt::errorTypeName(e) + ")");
    }
    try {
      auto identsRead = reads.contactIdents(key, ikey);
      auto idents = co_await identsRead;
      for (auto i : idents)
        if (i != ident) throw PairRefusal("another identity");
      auto rowRead = reads.pairRow(ident, ikey);
      auto row = co_await rowRead;
      if (row && row->conv == 4) {
        if (!row->seed || row->seed->size() != 32) throw PairRefusal("seed");
        if (seed && !_eqBytes(*seed, *row->seed)) {
          rt::secureZero(*row->seed);
          throw PairRefusal("two seeds");
        }
        if (!seed) seed = *row->seed;
        rt::secureZero(*row->seed);
      }
    } catch (const PairRefused&) {
      if (seed) rt::secureZero(*seed);
      throw;
    } catch (const std::exception& e) {
      if (seed) rt::secureZero(*seed);
      throw PairRefusal("rows (" + rt::errorTypeName(e) + ")");
    }
  }
  if (!seed) co_return key;
  std::string arg = key + "." + _hexOfBytes(*seed);
  rt::secureZero(*seed);
  co_return arg;
}

rt::Task<std::string> _onPair(std::int32_t ident, std::string key,
                              std::function<rt::Task<std::string>(std::string arg)> call) {
  std::string arg;
  try {
    auto t = pairArgOf(ident, std::move(key));
    arg = co_await t;
  } catch (const PairRefused&) {
    co_return "error: pair refused";
  }
  auto r = call(std::move(arg));
  co_return co_await r;
}

rt::Task<std::string> pairSeed(std::int32_t ident, std::string peer, std::string seedHex) {
  return identityCallOnWorker("WremPairSeed", ident, {std::move(peer), std::move(seedHex)});
}

std::string devicePairsOn(WremEngine& e) { return engineTake(e.bound(e._devicePairsOn)(1)); }

std::string _hexOfBytes(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

bool _eqBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace velmo::engine
