#pragma once
// The e2e label's one network as its fixture (e2e_net.sh) wrote it: the
// client torrc lines of the private Tor network, the relay and the handle
// registry, read from the file that VELMO_E2E_NET names.
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace velmo::e2e {

// The label's network, or the reason there is none.
struct Net {
  std::string torrc;
  std::string relay;
  std::string web;  // the handle registry (the relay service's web endpoint)
  std::string failure;
};

inline Net readNet() {
  Net n;
  const char* named = std::getenv("VELMO_E2E_NET");
  const std::string file = named ? named : "";
  std::ifstream in(file);
  if (!in) {
    n.failure = "no e2e network at \"" + file + "\" (the e2e_net fixture starts it: ctest -L e2e)";
    return n;
  }
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object() || !j.contains("torrc") || !j.contains("relay")) {
    n.failure = "the e2e network file does not read";
    return n;
  }
  n.torrc = j["torrc"].get<std::string>();
  n.relay = j["relay"].get<std::string>();
  n.web = j.value("web", "");
  return n;
}

}  // namespace velmo::e2e
