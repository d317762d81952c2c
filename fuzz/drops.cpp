// The file service's readers of outside bytes: a host's request line on its
// stream ("get" and "got" with id, token and start), a fetcher's answer from
// a host (the status byte and the sealed chunks, cut anywhere), and the host
// frames found on the relays. The host's offer lives in a temporary folder
// that each run writes afresh; the fetcher's part file goes there too.
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_kit.h"
#include "native/wrem/net/drops.h"

using namespace velmo::wrem::net;

namespace {
const std::string kId(32, 'a');
const std::string kToken(64, 'c');
const std::string kOnion(56, 'b');

std::string sha256Hex(const std::string& s) {
  unsigned char h[32];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : h) out += {d[c >> 4], d[c & 15]};
  return out;
}

// The host's folder with one offer of one chunk for the token.
void writeOffer(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string odir = folder + "/drops/" + kId;
  fs::create_directories(odir);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::json offer = {{"chunks", 1u}, {"made", static_cast<std::int64_t>(now)},
                          {"tokens", {{sha256Hex(kToken), false}, {sha256Hex(std::string(64, 'd')), false}}}};
  std::ofstream(odir + "/offer.json") << offer.dump();
  std::ofstream(odir + "/sealed", std::ios::binary) << std::string(kDropSealed, '\x5a');
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = velmo::fuzz::tempDir();
  velmo::fuzz::emptyFolder(folder);
  velmo::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  std::string hostFrame = in.part();
  const std::string rest = in.rest();
  DropEnv env;
  env.folder = [folder] { return folder; };
  env.secret = [](std::array<unsigned char, 32>& out) {
    out.fill(0x44);
    return true;
  };
  env.onion = [] { return kOnion; };
  env.publish = [](const std::string&, const std::string&) { return std::string("ok"); };
  env.lookup = [&](const std::string&, int) {
    return std::vector<std::string>{hostFrame, DropService::sealHost(kId, kOnion)};
  };
  env.connect = [&](const std::string&, Deadline, std::string*) {
    velmo::fuzz::Stream s(rest);
    return Fd(s.release());
  };
  DropService service(env);
  switch (mode % 3) {
    case 0: {  // a request on the host's stream
      writeOffer(folder);
      velmo::fuzz::Stream s(rest);
      service.serve(s.near());
      break;
    }
    case 1: {  // a host's answer to a fetch
      const std::uint64_t sizeBytes = 1 + (mode >> 2) * 4096;
      nlohmann::json job = {{"host", "f1"}, {"id", kId}, {"key", std::string(64, '1')},
                            {"path", folder + "/fetched"}, {"token", kToken}, {"sum", std::string(64, '2')},
                            {"size", sizeBytes}, {"chunks", padChunks((sizeBytes + kDropChunk - 1) / kDropChunk)},
                            {"blind", (mode & 2) != 0}};
      const std::string answer = service.fetch(job.dump());
      if (answer != "ok" && answer.rfind("error", 0) != 0) std::abort();
      break;
    }
    default:
      if (auto onion = DropService::openHost(kId, hostFrame); onion && onion->empty()) std::abort();
      break;
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  using velmo::fuzz::part;
  const std::string frame = DropService::sealHost(kId, kOnion);
  auto req = [](const nlohmann::json& j) { return j.dump() + "\n"; };
  writeSeed(dir, "get", std::string(1, 0) + part("") + req({{"op", "get"}, {"id", kId}, {"t", kToken}, {"from", 0}}));
  writeSeed(dir, "get_late", std::string(1, 0) + part("") + req({{"op", "get"}, {"id", kId}, {"t", kToken}, {"from", 1}}));
  writeSeed(dir, "got", std::string(1, 0) + part("") + req({{"op", "got"}, {"id", kId}, {"t", kToken}}));
  writeSeed(dir, "denied", std::string(1, 0) + part("") + req({{"op", "get"}, {"id", kId}, {"t", std::string(64, 'e')}, {"from", 0}}));
  writeSeed(dir, "fetch_cut", std::string(1, 1) + part(frame) + std::string(1, '\0') + std::string(100, 'z'));
  writeSeed(dir, "fetch_gone", std::string(1, 1) + part(frame) + std::string(1, '\x01'));
  writeSeed(dir, "fetch_blind", std::string(1, 3) + part("") + std::string(1, '\0') + std::string(64, 'y'));
  writeSeed(dir, "host_frame", std::string(1, 2) + part(frame));
}
