// Vault sealing: a sealed box (crypto_box_seal: an ephemeral X25519 key and
// XSalsa20-Poly1305) to the vault's public key, in standard base64. Only the
// holder of the private key opens it; the sealer keeps nothing.
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/common/utf8.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/wrem.h"

namespace {

using velmo::native::arg;
using velmo::native::error;
using velmo::native::guarded;
using velmo::wrem::Key32;

// Sealed texts larger than this are refused (the application's inbox keeps
// entries of at most 100 MiB).
constexpr std::size_t kMaxPlain = std::size_t{128} << 20;

// A wiping byte buffer for plaintexts.
struct PlainBuf {
  std::vector<unsigned char> b;
  explicit PlainBuf(std::size_t n) : b(n) {}
  ~PlainBuf() { sodium_memzero(b.data(), b.size()); }
};

// An answer text that holds plaintext: when it must grow, the old buffer is
// zeroed before it is let go, so that no copy stays behind in freed memory.
class WipingText {
 public:
  explicit WipingText(std::size_t capacity) { s_.reserve(capacity); }
  ~WipingText() { sodium_memzero(s_.data(), s_.capacity()); }
  WipingText(const WipingText&) = delete;
  WipingText& operator=(const WipingText&) = delete;
  void append(const char* p, std::size_t n) {
    if (s_.size() + n > s_.capacity()) {
      std::string bigger;
      bigger.reserve(std::max(s_.capacity() * 2, s_.size() + n));
      bigger.append(s_);
      sodium_memzero(s_.data(), s_.capacity());
      s_.swap(bigger);
    }
    s_.append(p, n);
  }
  void append(std::string_view v) { append(v.data(), v.size()); }
  void append(char c) { append(&c, 1); }
  std::string& text() { return s_; }

 private:
  std::string s_;
};

// Appends the text as a JSON string (valid UTF-8 given).
void quoteInto(WipingText& out, const unsigned char* p, std::size_t n) {
  static const char* const hex = "0123456789abcdef";
  out.append('"');
  std::size_t run = 0;  // bytes copied as they are, appended in one piece
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c != '"' && c != '\\' && c >= 0x20) {
      ++run;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p + i - run), run);
    run = 0;
    if (c == '"' || c == '\\') {
      const char esc[2] = {'\\', static_cast<char>(c)};
      out.append(esc, 2);
    } else {
      const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(esc, 6);
    }
  }
  out.append(reinterpret_cast<const char*>(p + n - run), run);
  out.append('"');
}

}  // namespace

extern "C" {

char* WremVaultKeys(void) {
  return guarded([]() -> char* {
    velmo::wrem::sodiumReady();
    Key32 pk;
    Key32 sk;
    crypto_box_keypair(pk.data(), sk.data());
    std::string priv = velmo::wrem::toHex(sk.span());
    std::string out = std::string("{\"pub\":\"") + velmo::wrem::toHex(pk.span()) + "\",\"priv\":\"" + priv + "\"}";
    sodium_memzero(priv.data(), priv.size());
    return velmo::native::secretOut(out);
  });
}

char* WremVaultSeal(const char* pub, const char* plain) {
  return guarded([&]() -> char* {
    velmo::wrem::sodiumReady();
    Key32 pk;
    if (!velmo::wrem::fromHex32(arg(pub), pk)) return error("bad key");
    const std::string_view text = arg(plain);
    if (text.size() > kMaxPlain) return error("too large");
    std::vector<unsigned char> sealed(text.size() + crypto_box_SEALBYTES);
    if (crypto_box_seal(sealed.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), pk.data()) !=
        0) {
      return error("not sealed");
    }
    std::string out(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return velmo::native::textOut(out);
  });
}

char* WremVaultOpenMany(const char* priv, const char* sealedJson) {
  return guarded([&]() -> char* {
    velmo::wrem::sodiumReady();
    Key32 sk;
    if (!velmo::wrem::fromHex32(arg(priv), sk)) return error("bad key");
    Key32 pk;
    crypto_scalarmult_base(pk.data(), sk.data());
    const std::string_view list = arg(sealedJson);
    const auto items = nlohmann::json::parse(list.begin(), list.end(), nullptr, false);
    if (items.is_discarded() || !items.is_array()) return error("not a list");
    // Sized for the usual answer (opened texts are shorter than their sealed
    // base64); it grows, wiping as it goes, when escapes make it longer.
    WipingText out(list.size() + 64);
    out.append('[');
    bool first = true;
    for (const auto& item : items) {
      if (!first) out.append(',');
      first = false;
      if (!item.is_string()) {
        out.append("null");
        continue;
      }
      const auto& text = item.get_ref<const std::string&>();
      if (text.empty()) {
        out.append("null");
        continue;
      }
      std::vector<unsigned char> box(text.size());
      std::size_t len = 0;
      if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &len, nullptr,
                            sodium_base64_VARIANT_ORIGINAL) != 0 ||
          len < crypto_box_SEALBYTES) {
        out.append("null");
        continue;
      }
      PlainBuf plain(len - crypto_box_SEALBYTES);
      if (crypto_box_seal_open(plain.b.data(), box.data(), len, pk.data(), sk.data()) != 0 ||
          !velmo::native::validUtf8(plain.b.data(), plain.b.size())) {
        out.append("null");
        continue;
      }
      quoteInto(out, plain.b.data(), plain.b.size());
    }
    out.append(']');
    return velmo::native::secretOut(out.text());
  });
}

}  // extern "C"
