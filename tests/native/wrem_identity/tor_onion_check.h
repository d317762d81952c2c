#pragma once
// Asks the system's tor for the onion addresses of Ed25519 keys: a private tor
// without network (DisableNetwork 1, control port on a Unix socket in a
// temporary folder) adds each key as an onion service and answers its address.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo::testing {

// The tor program (VELMO_TOR, else /usr/sbin/tor, else tor on the PATH).
std::string torProgram();

// For each 32-byte Ed25519 seed, the onion address tor computes for its key
// (56 letters, without ".onion"). Throws with tor's log on any failure.
std::vector<std::string> torOnionAddresses(const std::vector<std::array<std::uint8_t, 32>>& seeds);

}  // namespace velmo::testing
