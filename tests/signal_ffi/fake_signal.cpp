// A stand-in Signal library for the binding's tests: every operation answers
// what the test set up (a status, a result frame, or a result pointer and
// length of the test's choosing), and the releases are counted. Built in
// variants that differ in their version export, their build report and
// whether an operation is missing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "native/signal/vs_build.h"

namespace {
struct Next {
  std::int32_t status = 0;
  std::uintptr_t ptr = 0;
  std::size_t len = 0;
  std::vector<std::uint8_t> bytes;
  bool set = false;
} next;
int frees = 0;
int zeroFrees = 0;
std::vector<std::uint8_t> lastRequest;
std::size_t lastRequestLen = 0;

void put(std::vector<std::uint8_t>& out, const std::string& s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), s.begin(), s.end());
}

std::int32_t answer(const std::uint8_t* req, std::size_t len, std::uint8_t** out, std::size_t* outLen,
                    const std::vector<std::uint8_t>* fallback) {
  lastRequest.assign(req, req + len);
  lastRequestLen = len;
  *out = nullptr;
  *outLen = 0;
  if (!next.set && fallback) {
    *out = static_cast<std::uint8_t*>(std::malloc(fallback->size()));
    std::memcpy(*out, fallback->data(), fallback->size());
    *outLen = fallback->size();
    return 0;
  }
  Next n = next;
  next = Next{};
  if (n.status) return n.status;
  if (n.ptr) {
    *out = reinterpret_cast<std::uint8_t*>(n.ptr);
    *outLen = n.len;
    return 0;
  }
  if (!n.bytes.empty()) {
    *out = static_cast<std::uint8_t*>(std::malloc(n.bytes.size()));
    std::memcpy(*out, n.bytes.data(), n.bytes.size());
  }
  *outLen = n.bytes.size();
  return 0;
}
}  // namespace

extern "C" {
#ifndef FAKE_NO_ABI
#ifndef FAKE_ABI
#define FAKE_ABI 4
#endif
__attribute__((visibility("default"))) std::uint32_t vs_abi_version(void) { return FAKE_ABI; }
#endif

__attribute__((visibility("default"))) void vs_free(std::uint8_t* p, std::size_t len) {
  ++frees;
  if (len == 0) ++zeroFrees;
  std::free(p);
}

__attribute__((visibility("default"))) std::int32_t vs_build_info(const std::uint8_t* req, std::size_t len,
                                                                   std::uint8_t** out, std::size_t* outLen) {
  std::vector<std::uint8_t> info;
#ifdef FAKE_OTHER_BUILD
  put(info, "git+https://example.org/other?rev=v1#0000000000000000000000000000000000000000");
#else
  put(info, VELMO_SIGNAL_SOURCE_PROTOCOL);
#endif
  put(info, VELMO_SIGNAL_SOURCE_SPQR);
  return answer(req, len, out, outLen, &info);
}

#define FAKE_OP(name)                                                                                   \
  __attribute__((visibility("default"))) std::int32_t vs_##name(const std::uint8_t* req, std::size_t len, \
                                                                std::uint8_t** out, std::size_t* outLen) { \
    return answer(req, len, out, outLen, nullptr);                                                      \
  }
FAKE_OP(identity_generate)
FAKE_OP(identity_from_private)
FAKE_OP(prekey_generate)
FAKE_OP(signed_prekey_generate)
FAKE_OP(kyber_prekey_generate)
FAKE_OP(prekey_public)
FAKE_OP(verify)
FAKE_OP(bundle_build)
FAKE_OP(bundle_parse)
FAKE_OP(session_from_bundle)
FAKE_OP(encrypt)
FAKE_OP(prekey_message_info)
FAKE_OP(decrypt_prekey)
FAKE_OP(decrypt_signal)
FAKE_OP(session_info)
FAKE_OP(session_promote)
FAKE_OP(sign)
FAKE_OP(verify_ctx)
FAKE_OP(session_drop_below)
#ifndef FAKE_NO_PARSE
FAKE_OP(parse)
#endif

// Controls for the tests.
__attribute__((visibility("default"))) void fake_next_status(std::int32_t status) {
  next = Next{};
  next.status = status;
  next.set = true;
}
__attribute__((visibility("default"))) void fake_next_pointer(std::uintptr_t ptr, std::size_t len) {
  next = Next{};
  next.ptr = ptr;
  next.len = len;
  next.set = true;
}
__attribute__((visibility("default"))) void fake_next_bytes(const std::uint8_t* p, std::size_t n) {
  next = Next{};
  next.bytes.assign(p, p + n);
  next.set = true;
}
__attribute__((visibility("default"))) int fake_frees() { return frees; }
__attribute__((visibility("default"))) int fake_zero_frees() { return zeroFrees; }
__attribute__((visibility("default"))) std::size_t fake_last_request(std::uint8_t* out, std::size_t cap) {
  if (out) std::memcpy(out, lastRequest.data(), lastRequest.size() < cap ? lastRequest.size() : cap);
  return lastRequestLen;
}
}
