// ML-KEM-1024 over outside bytes: decapsulation of any ciphertext under a
// fixed key (and of a fixed ciphertext under any key), encapsulation to any
// key, key generation from any seed. A ciphertext of the right length always
// gives a key (the implicit rejection); the fixed pair agrees.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "native/signal/vs_mlkem.h"

using namespace velmo::vs;
namespace mk = velmo::vs::mlkem;

namespace {
struct Fixture {
  mk::KeyPair pair;
  mk::Encapsulated enc;
  Fixture() {
    Bytes seed(mk::kSeedBytes, 0x42);
    pair = *mk::keyGenFromSeed(viewOf(seed));
    Bytes m(32, 0x17);
    enc = *mk::encapsulate(viewOf(pair.ek), viewOf(m));
    auto back = mk::decapsulate(viewOf(pair.dk), viewOf(enc.ciphertext));
    if (!back || !(*back == enc.shared)) std::abort();
  }
};
const Fixture& fx() {
  static const Fixture* f = new Fixture;
  return *f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fx();
  if (size == 0) return 0;
  const Bytes rest(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: {
      auto k = mk::decapsulate(viewOf(f.pair.dk), viewOf(rest));
      if (k.has_value() != (rest.size() == mk::kCiphertextBytes)) std::abort();
      break;
    }
    case 1:
      mk::decapsulate(viewOf(rest), viewOf(f.enc.ciphertext));
      if (rest.size() == mk::kDecapsKeyBytes) mk::encapsKeyOf(viewOf(rest));  // its callers hold whole keys
      break;
    case 2: {
      Bytes m(32, 0x33);
      if (auto e = mk::encapsulate(viewOf(rest), viewOf(m)); e && e->ciphertext.size() != mk::kCiphertextBytes)
        std::abort();
      break;
    }
    default:
      if (auto p = mk::keyGenFromSeed(viewOf(rest))) {
        auto e = mk::encapsulate(viewOf(p->ek));
        if (!e) std::abort();
        auto k = mk::decapsulate(viewOf(p->dk), viewOf(e->ciphertext));
        if (!k || !(*k == e->shared)) std::abort();
      }
      break;
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  const Fixture& f = fx();
  auto str = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  writeSeed(dir, "ciphertext", std::string(1, 0) + str(f.enc.ciphertext));
  writeSeed(dir, "decaps_key", std::string(1, 1) + str(f.pair.dk));
  writeSeed(dir, "encaps_key", std::string(1, 2) + str(f.pair.ek));
  writeSeed(dir, "seed", std::string(1, 3) + std::string(mk::kSeedBytes, '\x01'));
}
