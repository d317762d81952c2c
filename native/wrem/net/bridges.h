#pragma once
// Bridges: how the core's Tor reaches the Tor network where it is blocked. The
// application hands over a bridge mode (a word and a JSON object); the core
// checks every bridge line strictly before any of it reaches Tor's
// configuration, applies the mode to the running Tor (SETCONF) and to every
// later start (torrc lines), and reports what it is doing once a second.
//
// Modes: "direct" {} (no bridge); "own" and "moat" {"lines": [...]} (lines from
// a friend, lines from the Tor Project or the built-in ones); "snowflake" {};
// "auto" {"consent": "ask"|"yes"|"no", "skip_direct": true?, "webtunnel":
// [...]?}, which tries one way after another: Tor without a bridge (unless
// skipped), the lines that worked before (the bridge cache), the built-in
// obfs4 lines, the webtunnel lines, the Tor Project (only with consent: it is
// not reachable from this core, which says so with "moat_unreachable"), and
// Snowflake (when a Snowflake client is installed); then it is exhausted.
//
// Lines: "obfs4 <addr>:<port> <fingerprint> cert=<base64> iat-mode=<0-2>",
// "webtunnel <addr>:<port> <fingerprint> url=https://... [ver=...]",
// "snowflake <addr>:<port> <fingerprint> key=value...", or a plain
// "<addr>:<port> [fingerprint]". Only letters, digits and " .:/[]=+_,;-" pass;
// a transport whose client program is missing marks its lines broken.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::wrem::net {

struct BridgeLineVerdict {
  bool ok = false;
  std::string transport;    // "obfs4", "webtunnel", "snowflake", "vanilla"
  std::string fingerprint;  // 40 upper-case hex, or ""
  std::string why;          // the reason when not ok
  std::string line;         // the line as it goes to Tor
};
// Reads one line. `haveProgram` says whether a transport's client exists.
BridgeLineVerdict checkBridgeLine(const std::string& line, bool (*haveProgram)(const std::string& transport));
// The client program of a transport on this computer ("" when none).
std::string transportProgram(const std::string& transport);

// The exports' work.
std::string bridgeSetMode(const std::string& mode, const std::string& json);
std::string bridgeRestoreMode(const std::string& mode, const std::string& json);
std::string bridgeStatusJson();
std::string bridgeRetry();
std::string bridgeLineChecksJson();
std::string builtinBridgesJson(const std::string& kind);
std::string bridgeCacheGet();
std::string bridgeCacheSet(const std::string& json);
std::string autoMemoryGet();
std::string autoMemorySet(const std::string& json);
// Installs the torrc lines of the current mode for every Tor start.
void installBridgeConfig();
// The network's online flag (WremNetworkState) for the status phases.
void bridgeNoteOnline(bool online);

}  // namespace velmo::wrem::net
