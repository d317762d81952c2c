#include "engine/tor_web.h"
#include "engine/decimal.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/ffi_paths.h"
#include "runtime/native_text.h"

namespace velmo::engine {

namespace {

constexpr const char* kRelayWeb = "https://relay.velmo.app";
constexpr const char* kDonation = "http://lzrz5mwy5fyv55smi2ddky2bmidem3aave5gidf7uatbx6yd7xsktcfv.onion";

constexpr std::int64_t kRegistryMs = 75'000;
constexpr std::int64_t kTorMs = 80'000;
constexpr std::int64_t kGifMs = 60'000;
constexpr std::int64_t kGifFileMs = 80'000;
constexpr std::int64_t kFilesLongMs = 7'200'000;
constexpr std::int64_t kFilesMidMs = 180'000;
constexpr std::int64_t kFilesShortMs = 60'000;

std::mutex g_bases_mu;
std::optional<std::string> g_relayWeb, g_donation;

bool lowerHex64(const std::string& s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool httpScheme(const std::string& url) {
  std::string head = url.substr(0, 8);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

std::optional<std::int64_t> integer(std::string_view w) { return decimalOf(w); }

}  // namespace

std::string relayWebBase() {
  std::lock_guard<std::mutex> l(g_bases_mu);
  if (g_relayWeb) return *g_relayWeb;
#ifdef VELMO_TEST_HOOKS
  // The end-to-end tests' registry on loopback (the core reads the same setting).
  if (const char* v = std::getenv("VELMO_RELAY_WEB"); v && *v) {
    std::string base = v;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
#endif
  return kRelayWeb;
}

std::string donationBase() {
  std::lock_guard<std::mutex> l(g_bases_mu);
  return g_donation.value_or(kDonation);
}

void setServiceBasesForTesting(std::optional<std::string> relayWeb, std::optional<std::string> donation) {
  std::lock_guard<std::mutex> l(g_bases_mu);
  g_relayWeb = std::move(relayWeb);
  g_donation = std::move(donation);
}

std::string handleRecordUrl(const std::string& handle) {
  return relayWebBase() + "/.well-known/velmo.json?name=" + handle;
}

// --- The handle registry ---

rt::Task<std::string> ownHandleGetJson(std::string url) {
  return coreCallOnWorker("WremOwnHandleGetJSON", {std::move(url)}, kTorMs, "tor");
}
rt::Task<std::string> handleClaim(std::string handle, std::string invite, std::string bio) {
  return coreCallOnWorker("WremHandleClaim", {std::move(handle), std::move(invite), std::move(bio)}, kRegistryMs);
}
rt::Task<std::string> handleRelease(std::string handle) {
  return coreCallOnWorker("WremHandleRelease", {std::move(handle)}, kRegistryMs);
}
rt::Task<std::string> handleCheck(std::string handle) {
  return coreCallOnWorker("WremHandleCheck", {std::move(handle)}, kRegistryMs);
}
rt::Task<std::string> decoyHandleCheck(std::string handle) {
  return coreCallOnWorker("WremDecoyHandleCheck", {std::move(handle)}, kRegistryMs);
}
rt::Task<std::string> handleListing(std::string handle, bool listed, std::string name) {
  return coreCallOnWorker("WremHandleListing", {std::move(handle), listed ? "1" : "0", std::move(name)}, kRegistryMs);
}

// --- Files ---

rt::Task<std::string> fileSend(std::string job) {
  return coreCallOnWorker("WremFileSend", {std::move(job)}, kFilesLongMs, "files");
}
rt::Task<std::string> fileValues(std::string job) {
  return coreCallOnWorker("WremFileValues", {std::move(job)}, kFilesShortMs, "files");
}
rt::Task<std::string> fileTakeBack(std::string job) {
  return coreCallOnWorker("WremFileDrop", {std::move(job)}, kFilesMidMs, "files");
}
rt::Task<std::string> fileFetch(std::string job) {
  return coreCallOnWorker("WremFileFetch", {std::move(job)}, kFilesLongMs, "files");
}
rt::Task<std::string> fileGot(std::string host, std::string id, std::string token) {
  return coreCallOnWorker("WremFileGot", {std::move(host), std::move(id), std::move(token)}, kFilesMidMs, "files");
}

std::optional<FileProgress> parseFileProgress(std::string_view text) {
  std::vector<std::string_view> w;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto sp = text.find(' ', start);
    w.push_back(text.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  if (w.size() < 2) return std::nullopt;
  auto done = integer(w[0]);
  auto total = integer(w[1]);
  if (!done || !total || *total <= 0) return std::nullopt;
  return FileProgress{*done, w.size() >= 3 && w[2] == "1", *total};
}

std::optional<FileProgress> fileProgressOf(WremEngine& e, const std::string& key) {
  NativeArgs a({key}, false);
  std::string text = engineTake(e.bound(e._fileProgress)(a[0]));
  return parseFileProgress(text);
}

std::optional<std::pair<std::int64_t, std::int64_t>> fileProgress(WremEngine& e, const std::string& key) {
  auto p = fileProgressOf(e, key);
  if (!p) return std::nullopt;
  return std::make_pair(p->done, p->total);
}

void fileCancel(WremEngine& e, const std::string& key) {
  NativeArgs a({key}, false);
  (void)engineTake(e.bound(e._fileCancel)(a[0]));
}

std::optional<FileOffer> parseFileOffer(const std::string& answer) {
  if (answer.rfind("error", 0) == 0) return std::nullopt;
  auto j = nlohmann::json::parse(answer, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  FileOffer o;
  auto text = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); };
  o.id = text("id");
  o.key = text("key");
  o.sum = text("sum");
  if (j.contains("size") && j["size"].is_number_integer()) o.size = j["size"].get<std::int64_t>();
  if (j.contains("chunks") && j["chunks"].is_number_integer()) o.chunks = j["chunks"].get<std::int64_t>();
  if (j.contains("tokens") && j["tokens"].is_object())
    for (auto& [member, tok] : j["tokens"].items())
      if (tok.is_string() && lowerHex64(tok.get<std::string>())) o.tokens[member] = tok.get<std::string>();
  o.sent = !(j.contains("sent") && j["sent"] == false);
  return o;
}

// --- Web requests over Tor ---

rt::Task<std::string> torGetJson(std::string url) {
  return coreCallOnWorker("WremTorGetJSON", {std::move(url)}, kTorMs, "tor");
}
rt::Task<std::string> handleLookupGet(std::string url) {
  return coreCallOnWorker("WremTorGetJSON", {std::move(url)}, kTorMs, "tor");
}
rt::Task<std::string> decoyTorGetJson(std::string url) {
  return coreCallOnWorker("WremDecoyTorGetJSON", {std::move(url)}, kTorMs, "tor");
}
rt::Task<std::string> torPost(std::string body) {
  return coreCallOnWorker("WremTorPost", {donationBase() + "/invoice", std::move(body)}, kTorMs, "tor");
}
rt::Task<std::string> searchPost(std::string url, std::string body) {
  return coreCallOnWorker("WremSearchPost", {std::move(url), std::move(body)}, kTorMs, "tor");
}
rt::Task<std::string> decoyTorPost(std::string url, std::string body) {
  return coreCallOnWorker("WremDecoyTorPost", {std::move(url), std::move(body)}, kTorMs, "tor");
}
rt::Task<std::string> torStrictGet(std::string url) {
  if (!httpScheme(url)) return rt::ready(std::string("error: req not http"));
  return coreCallOnWorker("WremTorGetStrict", {std::move(url)}, kTorMs, "tor");
}
rt::Task<std::string> gifPost(std::string body) {
  return coreCallOnWorker("WremGifPost", {relayWebBase() + "/gif/v1/search", std::move(body)}, kGifMs, "gif");
}
rt::Task<std::string> gifGet(std::string url) {
  return coreCallOnWorker("WremGifGet", {std::move(url)}, kGifMs, "gif");
}
rt::Task<std::string> gifGetFile(std::string url, std::string path) {
  return coreCallOnWorker("WremGifGetFile", {std::move(url), std::move(path)}, kGifFileMs, "gif");
}

// --- The crash file ---

bool traceCrash(WremEngine& e, const std::string& path) {
  using Fn = char*(const char*);
  Fn* fn = nullptr;
  try {
    fn = e.eachCall<Fn>("WremTraceCrash");
  } catch (const LookupError&) {
    return false;
  }
  NativeArgs a({path}, false);
  return engineTake(fn(a[0])) == "ok";
}

std::optional<std::string> setUpCrashFile(WremEngine& e, const std::optional<std::string>& traceFolder) {
  if (!traceFolder) return std::nullopt;
  bool on = traceCrash(e, *traceFolder + "/engine-crash.txt");
  return std::string(on ? "engine crash file on" : "engine crash file off");
}

}  // namespace velmo::engine
