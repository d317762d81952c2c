#pragma once
// Proof of work on messages: a nonce such that SHA-256 of the seed's UTF-8
// bytes followed by the nonce in decimal has at least 20 leading zero bits.
// Grinding takes about a million hashes and runs on a worker thread.
#include <cstdint>
#include <span>
#include <string>

#include "runtime/task.h"

namespace velmo::messaging {

inline constexpr int kPowBits = 20;

// The zero bits before the first one bit, from the first byte's top bit.
int _leadingZeroBits(std::span<const std::uint8_t> digest);
// The smallest nonce that holds for the seed (blocking: call it on a worker).
std::int64_t grindPow(const std::string& seed);
bool verifyPow(const std::string& seed, std::int64_t nonce);
// grindPow on a worker thread of its own; the interface thread only awaits it.
rt::Task<std::int64_t> grindPowOnWorker(std::string seed);

}  // namespace velmo::messaging
