#include "tests/native/wrem_voice/voice_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

namespace velmo::testkit {

int runTool(const std::string& command, std::string* output) {
  std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (output) *output = out;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool haveTool(const std::string& name) { return runTool("command -v " + name + " >/dev/null") == 0; }

std::string voiceScratch(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  std::string base = std::string(t && *t ? t : "/tmp") + "/velmo_voice_" + std::to_string(::getpid()) + "_" + name;
  runTool("rm -rf '" + base + "' && mkdir -p '" + base + "'");
  return base;
}

std::string toneWav(const std::string& folder, const std::string& name, double seconds, double hz, double vol) {
  const std::string path = folder + "/" + name;
  // sox's sine is 3 dB below full scale; a volume of 1 is normalised to -0.1 dBFS.
  const std::string level = vol >= 1.0 ? " gain -n -0.1" : " vol " + std::to_string(vol);
  runTool("sox -D -n -r 16000 -c 1 -b 16 -e signed-integer '" + path + "' synth " + std::to_string(seconds) +
          " sine " + std::to_string(hz) + level);
  return path;
}

std::string speechWav(const std::string& folder, const std::string& name, const std::string& words) {
  const std::string raw = folder + "/espeak_" + name;
  const std::string path = folder + "/" + name;
  runTool("espeak-ng -w '" + raw + "' '" + words + "' && sox -D '" + raw + "' -r 16000 -c 1 -b 16 -e signed-integer '" +
          path + "'");
  return path;
}

std::optional<std::int64_t> opusinfoMs(const std::string& path) {
  std::string out;
  if (runTool("opusinfo '" + path + "'", &out) != 0) return std::nullopt;
  std::smatch m;
  static const std::regex length(R"(Playback length: (\d+)m:(\d+)\.(\d{3})s)");
  if (!std::regex_search(out, m, length)) return std::nullopt;
  return std::stoll(m[1]) * 60000 + std::stoll(m[2]) * 1000 + std::stoll(m[3]);
}

std::optional<std::int64_t> discovererMs(const std::string& path) {
  std::string out;
  if (runTool("gst-discoverer-1.0 '" + path + "'", &out) != 0) return std::nullopt;
  std::smatch m;
  static const std::regex duration(R"(Duration: (\d+):(\d+):(\d+)\.(\d{3}))");
  if (!std::regex_search(out, m, duration)) return std::nullopt;
  return std::stoll(m[1]) * 3600000 + std::stoll(m[2]) * 60000 + std::stoll(m[3]) * 1000 + std::stoll(m[4]);
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace velmo::testkit
