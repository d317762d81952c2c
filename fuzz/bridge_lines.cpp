// Bridge lines as a friend or a pasted text hands them over, checked before
// any of it reaches Tor's configuration. A line that passes carries only the
// characters Tor's configuration may take, and passes again as it goes to Tor.
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_kit.h"
#include "native/wrem/net/bridges.h"

using namespace velmo::wrem::net;

namespace {
bool all(const std::string&) { return true; }
bool none(const std::string&) { return false; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool (*have)(const std::string&) = data[0] % 3 == 0 ? all : data[0] % 3 == 1 ? none : nullptr;
  auto v = checkBridgeLine(line, have);
  if (!v.ok) return 0;
  for (char ch : v.line) {
    const bool good = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      std::string_view(" .:/[]=+_,;-").find(ch) != std::string_view::npos;
    if (!good) std::abort();
  }
  auto again = checkBridgeLine(v.line, have);
  if (!again.ok || again.line != v.line || again.transport != v.transport || again.fingerprint != v.fingerprint)
    std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  const std::string fp = "0123456789ABCDEF0123456789ABCDEF01234567";
  writeSeed(dir, "obfs4", "\x00obfs4 192.0.2.3:443 " + fp + " cert=ssH+9rP8dG2NLDN2XuFw63hIO/9MNNinLmxQDpVa+7kTOa9/m+tGWT1SmSYpQ9uTBGa6Hw iat-mode=0");
  writeSeed(dir, "webtunnel", "\x00webtunnel [2001:db8::3]:443 " + fp + " url=https://example.com/path ver=0.0.1");
  writeSeed(dir, "snowflake", "\x02snowflake 192.0.2.4:80 " + fp + " fingerprint=" + fp + " url=https://snowflake.example/ ice=stun:stun.example:3478");
  writeSeed(dir, "vanilla", std::string("\x01", 1) + "Bridge 198.51.100.7:9001 " + fp);
  writeSeed(dir, "quotes", std::string("\x00", 1) + "obfs4 1.2.3.4:5 " + fp + " cert=\"x\"\nControlPort 9051");
}
