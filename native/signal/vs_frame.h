#pragma once
// Frames of length-prefixed fields, the one calling convention of the library.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::vs {

using Field = std::vector<std::uint8_t>;
using Fields = std::vector<Field>;

// Status codes the library answers.
enum Status : std::int32_t {
  kOk = 0,
  kBadSignature = 2,
  kBadSignatureKey = 3,
  kBadMessage = 4,
  kClassicRefused = 9,
  kBadFrame = 99,
};

// A failure with its status; every export turns it into its return value.
struct Failure : std::runtime_error {
  std::int32_t status;
  explicit Failure(std::int32_t s, const char* what = "signal failure") : std::runtime_error(what), status(s) {}
};

// Splits a request into fields; a truncated prefix or field fails with kBadFrame.
Fields unframe(const std::uint8_t* p, std::size_t n);
std::vector<std::uint8_t> frame(const Fields& fields);

// Field readers (fail with kBadFrame on the wrong width).
std::uint32_t u32(const Field& f);
std::uint64_t u64(const Field& f);
Field fieldU32(std::uint32_t v);
Field fieldU64(std::uint64_t v);
Field fieldText(std::string_view s);
std::string text(const Field& f);

// Reads the request, runs the operation and writes its result frame. Wipes the
// request copy and the result's intermediate bytes on every path.
template <class Op>
std::int32_t serve(const std::uint8_t* req, std::size_t reqLen, std::uint8_t** out, std::size_t* outLen, Op op) noexcept;

// Puts a frame into freshly allocated result memory.
std::int32_t answer(const Fields& fields, std::uint8_t** out, std::size_t* outLen) noexcept;
void wipeFields(Fields& fields);

}  // namespace velmo::vs

#include "native/signal/vs_frame_inl.h"
