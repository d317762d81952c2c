#include "native/signal/vs_mlkem.h"

#include <array>

#include "native/signal/vs_crypto.h"

namespace velmo::vs::mlkem {

namespace {

constexpr std::uint32_t kQ = 3329;
constexpr int kK = 4;
constexpr int kDu = 11;
constexpr int kDv = 5;
constexpr std::size_t kPolyBytes = 384;                  // one polynomial at 12 bits
constexpr std::size_t kPkeKeyBytes = kPolyBytes * kK;    // 1536
constexpr std::size_t kU = 32 * kDu * kK;                // 1408: the compressed u part of c
constexpr std::uint32_t kInv128 = 3303;                  // 128^-1 mod q

// Coefficients in [0, q), zeroed when they go away.
struct Poly {
  std::array<std::uint16_t, 256> c{};
  Poly() = default;
  Poly(const Poly&) = default;
  Poly& operator=(const Poly&) = default;
  ~Poly() { sodium_memzero(c.data(), sizeof c); }
};
using Vec = std::array<Poly, kK>;

// r in [0, 2q) → r mod q, without a branch.
inline std::uint32_t csubq(std::uint32_t r) {
  const std::uint32_t d = r - kQ;
  const std::uint32_t keep = 0u - (d >> 31);  // all ones when r < q
  return (d & ~keep) | (r & keep);
}
// x < 2^32 → x mod q (Barrett with m = floor(2^32 / q)).
inline std::uint32_t modq(std::uint32_t x) {
  const auto t = static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 1290167u) >> 32);
  return csubq(x - t * kQ);
}
// Exact floor(y / q) for y < 2^32, without a branch.
inline std::uint32_t divq(std::uint32_t y) {
  auto t = static_cast<std::uint32_t>((static_cast<std::uint64_t>(y) * 1290167u) >> 32);
  const std::uint32_t r = y - t * kQ;                   // in [0, 2q)
  t += 1u ^ ((r - kQ) >> 31);                           // +1 when r >= q
  return t;
}
inline std::uint32_t addq(std::uint32_t a, std::uint32_t b) { return csubq(a + b); }
inline std::uint32_t subq(std::uint32_t a, std::uint32_t b) { return csubq(a + kQ - b); }
inline std::uint32_t mulq(std::uint32_t a, std::uint32_t b) { return modq(a * b); }

constexpr std::uint32_t powq(std::uint32_t b, std::uint32_t e) {
  std::uint64_t r = 1, x = b;
  while (e) {
    if (e & 1) r = r * x % kQ;
    x = x * x % kQ;
    e >>= 1;
  }
  return static_cast<std::uint32_t>(r);
}
constexpr std::uint32_t bitrev7(std::uint32_t i) {
  std::uint32_t r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1u) << (6 - b);
  return r;
}
// ζ = 17 is the 256th root of unity; the transforms use ζ^BitRev7(i), the base
// multiplication ζ^(2·BitRev7(i)+1).
constexpr std::array<std::uint16_t, 128> kZetas = [] {
  std::array<std::uint16_t, 128> z{};
  for (std::uint32_t i = 0; i < 128; ++i) z[i] = static_cast<std::uint16_t>(powq(17, bitrev7(i)));
  return z;
}();
constexpr std::array<std::uint16_t, 128> kGammas = [] {
  std::array<std::uint16_t, 128> g{};
  for (std::uint32_t i = 0; i < 128; ++i) g[i] = static_cast<std::uint16_t>(powq(17, 2 * bitrev7(i) + 1));
  return g;
}();

void ntt(Poly& f) {
  std::size_t i = 1;
  for (std::size_t len = 128; len >= 2; len /= 2) {
    for (std::size_t start = 0; start < 256; start += 2 * len) {
      const std::uint32_t zeta = kZetas[i++];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint32_t t = mulq(zeta, f.c[j + len]);
        f.c[j + len] = static_cast<std::uint16_t>(subq(f.c[j], t));
        f.c[j] = static_cast<std::uint16_t>(addq(f.c[j], t));
      }
    }
  }
}

void invNtt(Poly& f) {
  std::size_t i = 127;
  for (std::size_t len = 2; len <= 128; len *= 2) {
    for (std::size_t start = 0; start < 256; start += 2 * len) {
      const std::uint32_t zeta = kZetas[i--];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint32_t t = f.c[j];
        f.c[j] = static_cast<std::uint16_t>(addq(t, f.c[j + len]));
        f.c[j + len] = static_cast<std::uint16_t>(mulq(zeta, subq(f.c[j + len], t)));
      }
    }
  }
  for (auto& x : f.c) x = static_cast<std::uint16_t>(mulq(x, kInv128));
}

// acc += f ∘ g (products in the NTT domain).
void mulAcc(Poly& acc, const Poly& f, const Poly& g) {
  for (std::size_t i = 0; i < 128; ++i) {
    const std::uint32_t a0 = f.c[2 * i], a1 = f.c[2 * i + 1], b0 = g.c[2 * i], b1 = g.c[2 * i + 1];
    const std::uint32_t c0 = modq(a0 * b0 + mulq(a1, b1) * kGammas[i]);
    const std::uint32_t c1 = modq(a0 * b1 + a1 * b0);
    acc.c[2 * i] = static_cast<std::uint16_t>(addq(acc.c[2 * i], c0));
    acc.c[2 * i + 1] = static_cast<std::uint16_t>(addq(acc.c[2 * i + 1], c1));
  }
}

void addTo(Poly& a, const Poly& b) {
  for (std::size_t i = 0; i < 256; ++i) a.c[i] = static_cast<std::uint16_t>(addq(a.c[i], b.c[i]));
}

// ByteEncode_d: 256 coefficients of d bits each, least significant bit first.
void encode(const Poly& f, int d, std::uint8_t* out) {
  std::uint64_t acc = 0;
  int bits = 0;
  std::size_t o = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    acc |= static_cast<std::uint64_t>(f.c[i]) << bits;
    bits += d;
    while (bits >= 8) {
      out[o++] = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  sodium_memzero(&acc, sizeof acc);
}

// ByteDecode_d; for d = 12 each value is taken mod q.
void decode(const std::uint8_t* in, int d, Poly& f) {
  std::uint64_t acc = 0;
  int bits = 0;
  std::size_t o = 0;
  const std::uint32_t mask = (1u << d) - 1;
  for (std::size_t i = 0; i < 256; ++i) {
    while (bits < d) {
      acc |= static_cast<std::uint64_t>(in[o++]) << bits;
      bits += 8;
    }
    const auto v = static_cast<std::uint32_t>(acc) & mask;
    f.c[i] = static_cast<std::uint16_t>(d == 12 ? modq(v) : v);
    acc >>= d;
    bits -= d;
  }
  sodium_memzero(&acc, sizeof acc);
}

inline std::uint32_t compress(std::uint32_t x, int d) { return divq((x << d) + 1664) & ((1u << d) - 1); }
inline std::uint32_t decompress(std::uint32_t y, int d) { return (y * kQ + (1u << (d - 1))) >> d; }

// SampleNTT: rejection sampling from the SHAKE128 stream of ρ ‖ j ‖ i.
void sampleNtt(View rho, std::uint8_t j, std::uint8_t i, Poly& a) {
  std::uint8_t tail[2] = {j, i};
  Bytes stream;
  std::size_t want = 168 * 5;
  for (;;) {
    stream.resize(want);
    shake128(rho, View(tail, 2), stream.data(), want);
    std::size_t n = 0;
    for (std::size_t pos = 0; pos + 3 <= want && n < 256; pos += 3) {
      const std::uint32_t d1 = stream[pos] | (static_cast<std::uint32_t>(stream[pos + 1] & 0x0f) << 8);
      const std::uint32_t d2 = (stream[pos + 1] >> 4) | (static_cast<std::uint32_t>(stream[pos + 2]) << 4);
      if (d1 < kQ) a.c[n++] = static_cast<std::uint16_t>(d1);
      if (d2 < kQ && n < 256) a.c[n++] = static_cast<std::uint16_t>(d2);
    }
    if (n == 256) return;
    want *= 2;  // the stream is a prefix of any longer one
  }
}

// SamplePolyCBD_2 over PRF_2(s, b) = SHAKE256(s ‖ b, 128).
void cbd2(View s, std::uint8_t b, Poly& f) {
  Key<128> buf;
  shake256(s, View(&b, 1), buf.data(), 128);
  for (std::size_t j = 0; j < 128; ++j) {
    const std::uint32_t byte = buf.v[j];
    for (int h = 0; h < 2; ++h) {
      const std::uint32_t nib = byte >> (4 * h);
      const std::uint32_t x = (nib & 1) + ((nib >> 1) & 1);
      const std::uint32_t y = ((nib >> 2) & 1) + ((nib >> 3) & 1);
      f.c[2 * j + h] = static_cast<std::uint16_t>(subq(x, y));
    }
  }
}

// Â[i][j] = SampleNTT(ρ ‖ j ‖ i); with `transposed` the entry Â[j][i].
void matrixRow(View rho, std::size_t i, bool transposed, Vec& row) {
  for (std::size_t j = 0; j < kK; ++j) {
    if (transposed) {
      sampleNtt(rho, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j), row[j]);
    } else {
      sampleNtt(rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i), row[j]);
    }
  }
}

// K-PKE.Encrypt(ek, m, r) into c (1568 bytes). ek has passed its checks.
void pkeEncrypt(View ek, View m, View r, std::uint8_t* c) {
  const View rho = ek.subspan(kPkeKeyBytes, 32);
  Vec t;
  for (std::size_t i = 0; i < kK; ++i) decode(ek.data() + kPolyBytes * i, 12, t[i]);
  Vec y, e1;
  Poly e2;
  std::uint8_t n = 0;
  for (auto& p : y) cbd2(r, n++, p);
  for (auto& p : e1) cbd2(r, n++, p);
  cbd2(r, n++, e2);
  for (auto& p : y) ntt(p);
  Vec row;
  for (std::size_t i = 0; i < kK; ++i) {
    matrixRow(rho, i, true, row);
    Poly u;
    for (std::size_t j = 0; j < kK; ++j) mulAcc(u, row[j], y[j]);
    invNtt(u);
    addTo(u, e1[i]);
    for (auto& x : u.c) x = static_cast<std::uint16_t>(compress(x, kDu));
    encode(u, kDu, c + 32 * kDu * i);
  }
  Poly v;
  for (std::size_t j = 0; j < kK; ++j) mulAcc(v, t[j], y[j]);
  invNtt(v);
  addTo(v, e2);
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t bit = (m[i / 8] >> (i % 8)) & 1u;
    const std::uint32_t mu = (0u - bit) & 1665u;  // Decompress_1
    v.c[i] = static_cast<std::uint16_t>(compress(addq(v.c[i], mu), kDv));
  }
  encode(v, kDv, c + kU);
}

// K-PKE.Decrypt(dk_pke, c) → the 32-byte message.
Key<32> pkeDecrypt(View dkPke, View c) {
  Poly w;
  for (std::size_t i = 0; i < kK; ++i) {
    Poly u, s;
    decode(c.data() + 32 * kDu * i, kDu, u);
    for (auto& x : u.c) x = static_cast<std::uint16_t>(decompress(x, kDu));
    ntt(u);
    decode(dkPke.data() + kPolyBytes * i, 12, s);
    mulAcc(w, s, u);
  }
  invNtt(w);
  Poly v;
  decode(c.data() + kU, kDv, v);
  Key<32> m;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t bit = compress(subq(decompress(v.c[i], kDv), w.c[i]), 1);
    m.v[i / 8] = static_cast<std::uint8_t>(m.v[i / 8] | (bit << (i % 8)));
  }
  return m;
}

bool modulusHolds(View ek) {
  for (std::size_t i = 0; i < kPkeKeyBytes; i += 3) {
    const std::uint32_t d1 = ek[i] | (static_cast<std::uint32_t>(ek[i + 1] & 0x0f) << 8);
    const std::uint32_t d2 = (ek[i + 1] >> 4) | (static_cast<std::uint32_t>(ek[i + 2]) << 4);
    if (d1 >= kQ || d2 >= kQ) return false;
  }
  return true;
}

}  // namespace

std::optional<KeyPair> keyGenFromSeed(View seed) {
  if (seed.size() != kSeedBytes) return std::nullopt;
  const View d = seed.subspan(0, 32), z = seed.subspan(32, 32);
  const std::uint8_t k = kK;
  const Key<64> g = sha3_512(d, View(&k, 1));
  const View rho(g.data(), 32), sigma(g.data() + 32, 32);
  Vec s, e;
  std::uint8_t n = 0;
  for (auto& p : s) cbd2(sigma, n++, p);
  for (auto& p : e) cbd2(sigma, n++, p);
  for (auto& p : s) ntt(p);
  for (auto& p : e) ntt(p);
  KeyPair kp;
  kp.ek.resize(kEncapsKeyBytes);
  kp.dk.resize(kDecapsKeyBytes);
  Vec row;
  for (std::size_t i = 0; i < kK; ++i) {
    matrixRow(rho, i, false, row);
    Poly t = e[i];
    for (std::size_t j = 0; j < kK; ++j) mulAcc(t, row[j], s[j]);
    encode(t, 12, kp.ek.data() + kPolyBytes * i);
    encode(s[i], 12, kp.dk.data() + kPolyBytes * i);
  }
  std::copy(rho.begin(), rho.end(), kp.ek.begin() + kPkeKeyBytes);
  std::copy(kp.ek.begin(), kp.ek.end(), kp.dk.begin() + kPkeKeyBytes);
  const Key<32> h = sha3_256(viewOf(kp.ek));
  std::copy(h.v.begin(), h.v.end(), kp.dk.begin() + kPkeKeyBytes + kEncapsKeyBytes);
  std::copy(z.begin(), z.end(), kp.dk.begin() + kPkeKeyBytes + kEncapsKeyBytes + 32);
  return kp;
}

KeyPair keyGen() {
  Key<64> seed = randomKey<64>();
  return *keyGenFromSeed(seed.view());
}

std::optional<Encapsulated> encapsulate(View ek, View m32) {
  if (ek.size() != kEncapsKeyBytes || m32.size() != 32 || !modulusHolds(ek)) return std::nullopt;
  const Key<32> h = sha3_256(ek);
  const Key<64> g = sha3_512(m32, h.view());
  Encapsulated out;
  std::copy(g.v.begin(), g.v.begin() + 32, out.shared.v.begin());
  out.ciphertext.resize(kCiphertextBytes);
  pkeEncrypt(ek, m32, View(g.data() + 32, 32), out.ciphertext.data());
  return out;
}

std::optional<Encapsulated> encapsulate(View ek) {
  Key<32> m = randomKey<32>();
  return encapsulate(ek, m.view());
}

std::optional<Key<32>> decapsulate(View dk, View ct) {
  if (dk.size() != kDecapsKeyBytes || ct.size() != kCiphertextBytes) return std::nullopt;
  const View dkPke = dk.subspan(0, kPkeKeyBytes);
  const View ek = dk.subspan(kPkeKeyBytes, kEncapsKeyBytes);
  const View h = dk.subspan(kPkeKeyBytes + kEncapsKeyBytes, 32);
  const View z = dk.subspan(kPkeKeyBytes + kEncapsKeyBytes + 32, 32);
  const Key<32> hEk = sha3_256(ek);
  if (!equalCt(hEk.view(), h)) return std::nullopt;
  const Key<32> m = pkeDecrypt(dkPke, ct);
  const Key<64> g = sha3_512(m.view(), h);
  Key<32> reject;
  shake256(z, ct, reject.data(), 32);
  Bytes again(kCiphertextBytes);
  pkeEncrypt(ek, m.view(), View(g.data() + 32, 32), again.data());
  std::uint32_t diff = 0;
  for (std::size_t i = 0; i < kCiphertextBytes; ++i) diff |= static_cast<std::uint32_t>(again[i] ^ ct[i]);
  const std::uint32_t differ = (diff | (0u - diff)) >> 31;
  const auto pick = static_cast<std::uint8_t>(0u - differ);  // all ones: take the rejection key
  Key<32> out;
  for (std::size_t i = 0; i < 32; ++i) {
    out.v[i] = static_cast<std::uint8_t>((reject.v[i] & pick) | (g.v[i] & static_cast<std::uint8_t>(~pick)));
  }
  return out;
}

View encapsKeyOf(View dk) { return dk.subspan(kPkeKeyBytes, kEncapsKeyBytes); }

}  // namespace velmo::vs::mlkem
