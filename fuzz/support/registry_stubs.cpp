// What the registry's readers reach outside themselves, for the fuzz target
// that links them alone: the registry's address and the Tor calls, which the
// target never makes (it only reads answers).
#include <string>

#include "engine/tor_web.h"

namespace velmo::engine {
std::string relayWebBase() { return "https://registry.example"; }
std::string handleRecordUrl(const std::string& handle) { return relayWebBase() + "/.well-known/velmo.json?name=" + handle; }
rt::Task<std::string> handleLookupGet(std::string) { return rt::ready(std::string("error: not in the fuzz target")); }
rt::Task<std::string> decoyTorGetJson(std::string) { return rt::ready(std::string("error: not in the fuzz target")); }
rt::Task<std::string> searchPost(std::string, std::string) {
  return rt::ready(std::string("error: not in the fuzz target"));
}
rt::Task<std::string> decoyTorPost(std::string, std::string) {
  return rt::ready(std::string("error: not in the fuzz target"));
}
}  // namespace velmo::engine
