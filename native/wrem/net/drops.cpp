#include "native/wrem/net/drops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/wrem/identity_keys.h"

namespace velmo::wrem::net {

namespace {

constexpr int kMaxPreparing = 3;
constexpr int kMaxDropsServing = 8;
constexpr std::int64_t kOfferLifeMs = 8LL * 24 * 3600 * 1000;
constexpr std::size_t kMaxMembers = 2000;
constexpr unsigned char kOk = 0, kGone = 1, kDenied = 2, kBusy = 3, kBad = 4;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool lowerHex(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string hexOf(const unsigned char* p, std::size_t n) {
  return velmo::wrem::toHex(std::span<const std::uint8_t>(p, n));
}

bool bytesOf(const std::string& hexText, unsigned char* out, std::size_t n) {
  std::string raw;
  if (!velmo::wrem::fromHex(hexText, raw) || raw.size() != n) return false;
  std::memcpy(out, raw.data(), n);
  native::wipe(raw);
  return true;
}

std::string sha256Hex(const std::string& s) {
  unsigned char h[32];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return hexOf(h, 32);
}

std::string b64(const unsigned char* p, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> unb64(const std::string& s) {
  std::string out(s.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

bool writeFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<std::size_t>(n);
  }
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> readSmall(const std::string& path, std::size_t max = 1u << 20) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

void removeTree(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      ::unlink((dir + "/" + n).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

bool readFull(int fd, unsigned char* p, std::size_t n, std::size_t* got) {
  std::size_t off = 0;
  while (off < n) {
    ssize_t r = ::read(fd, p + off, n - off);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    off += static_cast<std::size_t>(r);
  }
  *got = off;
  return true;
}

bool writeFull(int fd, const unsigned char* p, std::size_t n) {
  std::size_t off = 0;
  while (off < n) {
    ssize_t w = ::write(fd, p + off, n - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    off += static_cast<std::size_t>(w);
  }
  return true;
}

void chunkNonce(const unsigned char id[16], std::uint64_t index, unsigned char nonce[24]) {
  std::memcpy(nonce, id, 16);
  for (int i = 0; i < 8; ++i) nonce[16 + i] = static_cast<unsigned char>(index >> (56 - 8 * i));
}

std::string chunkData(const unsigned char id[16], std::uint64_t index, std::uint64_t chunks) {
  std::string ad = "velmo/drop/v1";
  ad.append(reinterpret_cast<const char*>(id), 16);
  for (int i = 0; i < 4; ++i) ad.push_back(static_cast<char>((index >> (24 - 8 * i)) & 0xff));
  for (int i = 0; i < 4; ++i) ad.push_back(static_cast<char>((chunks >> (24 - 8 * i)) & 0xff));
  return ad;
}

bool uidOk(const std::string& u) {
  if (u.empty() || u.size() > 128) return false;
  for (char c : u)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.' || c == ':'))
      return false;
  return true;
}

struct Job {
  std::string path, uid;
  std::vector<std::string> members;
};

std::optional<Job> readSendJob(const std::string& text, std::string* why) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return *why = "error: bad job", std::nullopt;
  if (!j.contains("host") || j["host"] != "f1") return *why = "error: bad host", std::nullopt;
  Job job;
  if (!j.contains("path") || !j["path"].is_string() || !j.contains("uid") || !j["uid"].is_string())
    return *why = "error: bad job", std::nullopt;
  job.path = j["path"].get<std::string>();
  job.uid = j["uid"].get<std::string>();
  if (!uidOk(job.uid)) return *why = "error: bad job", std::nullopt;
  if (!j.contains("members") || !j["members"].is_array() || j["members"].empty() ||
      j["members"].size() > kMaxMembers)
    return *why = "error: bad job", std::nullopt;
  for (auto& m : j["members"]) {
    if (!m.is_string() || m.get<std::string>().empty() || m.get<std::string>().size() > 256)
      return *why = "error: bad job", std::nullopt;
    job.members.push_back(m.get<std::string>());
  }
  return job;
}

// One line of at most max bytes ended by "\n".
std::optional<std::string> readLine(int fd, std::size_t max, Deadline until) {
  std::string line;
  while (line.size() <= max) {
    char c;
    if (!readExact(fd, &c, 1, until)) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

// The SHA-256 of a whole file in hex ("" when it cannot be read).
std::string sumOfFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  crypto_hash_sha256_state hs;
  crypto_hash_sha256_init(&hs);
  std::vector<unsigned char> buf(1 << 16);
  bool good = true;
  for (;;) {
    std::size_t got = 0;
    if (!readFull(fd, buf.data(), buf.size(), &got)) {
      good = false;
      break;
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&hs, buf.data(), got);
  }
  ::close(fd);
  sodium_memzero(buf.data(), buf.size());
  unsigned char h[32];
  crypto_hash_sha256_final(&hs, h);
  return good ? hexOf(h, 32) : std::string();
}

}  // namespace

std::uint64_t padChunks(std::uint64_t n) {
  if (n <= 16) return n;
  int b = 0;
  for (std::uint64_t v = n; v; v >>= 1) ++b;
  std::uint64_t step = 1ull << (b - 4);
  return (n + step - 1) / step * step;
}

DropService::DropService(DropEnv env) : env_(std::move(env)) { sodiumReady(); }

std::string DropService::dropsDir() {
  std::string f = env_.folder ? env_.folder() : std::string();
  if (f.empty()) return {};
  std::string d = f + "/drops";
  ::mkdir(d.c_str(), 0700);
  return d;
}

bool DropService::derive(const std::string& uid, std::string* idHex, std::string* ownHex) {
  std::array<unsigned char, 32> s{};
  if (!env_.secret || !env_.secret(s)) return false;
  Key32 secret;
  std::memcpy(secret.data(), s.data(), 32);
  sodium_memzero(s.data(), s.size());
  *idHex = dropIdOf(secret, uid);
  if (ownHex) {
    unsigned char id[16];
    bytesOf(*idHex, id, 16);
    Key32 own = dropOwnOf(secret, std::span<const std::uint8_t>(id, 16));
    *ownHex = toHex(own.span());
  }
  return true;
}

std::string DropService::ownOf(const std::string& idHex) {
  std::array<unsigned char, 32> s{};
  if (!env_.secret || !env_.secret(s)) return {};
  Key32 secret;
  std::memcpy(secret.data(), s.data(), 32);
  sodium_memzero(s.data(), s.size());
  unsigned char id[16];
  if (!bytesOf(idHex, id, 16)) return {};
  return toHex(dropOwnOf(secret, std::span<const std::uint8_t>(id, 16)).span());
}

std::shared_ptr<DropService::Transfer> DropService::begin(const std::string& key) {
  auto t = std::make_shared<Transfer>();
  std::lock_guard<std::mutex> l(mu_);
  transfers_[key] = t;
  return t;
}

void DropService::end(const std::string& key, const std::shared_ptr<Transfer>& t) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = transfers_.find(key);
  if (it != transfers_.end() && it->second == t) transfers_.erase(it);
}

std::shared_ptr<std::mutex> DropService::keyLock(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  auto& w = keyLocks_[key];
  auto m = w.lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    w = m;
  }
  for (auto it = keyLocks_.begin(); it != keyLocks_.end();) {
    if (it->second.expired()) it = keyLocks_.erase(it);
    else ++it;
  }
  return m;
}

std::string DropService::progress(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = transfers_.find(key);
  if (it == transfers_.end()) return "";
  auto& t = *it->second;
  std::string s = std::to_string(t.done.load()) + " " + std::to_string(t.total.load());
  if (t.preparing.load()) s += " 1";
  return s;
}

std::string DropService::cancel(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = transfers_.find(key);
  if (it != transfers_.end()) it->second->cancelled = true;
  return "ok";
}

std::string DropService::hostTag(const std::string& idHex) {
  unsigned char id[16] = {0};
  bytesOf(idHex, id, 16);
  std::string m = "velmo/drop-host/v1";
  m.append(reinterpret_cast<const char*>(id), 16);
  return sha256Hex(m);
}

std::string DropService::sealHost(const std::string& idHex, const std::string& onion) {
  unsigned char id[16];
  if (!bytesOf(idHex, id, 16)) return {};
  Key32 k = dropHostSealKey(std::span<const std::uint8_t>(id, 16));
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + onion.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(o, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(o + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(onion.data()),
                        onion.size(), o, k.data());
  return b64(o, out.size());
}

std::optional<std::string> DropService::openHost(const std::string& idHex, const std::string& content) {
  unsigned char id[16];
  if (!bytesOf(idHex, id, 16)) return std::nullopt;
  auto raw = unb64(content);
  if (!raw || raw->size() <= crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES || raw->size() > 512)
    return std::nullopt;
  Key32 k = dropHostSealKey(std::span<const std::uint8_t>(id, 16));
  const auto* r = reinterpret_cast<const unsigned char*>(raw->data());
  std::string plain(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), r + crypto_secretbox_NONCEBYTES,
                                 raw->size() - crypto_secretbox_NONCEBYTES, r, k.data()) != 0)
    return std::nullopt;
  // An onion address of version 3, with ".onion".
  if (plain.size() != 62 || plain.compare(56, 6, ".onion") != 0) return std::nullopt;
  for (std::size_t i = 0; i < 56; ++i) {
    char c = plain[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return std::nullopt;
  }
  return plain;
}

void DropService::prune(const std::string& dir) {
  std::lock_guard<std::mutex> l(diskMu_);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> old;
  std::int64_t now = nowMs();
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (!lowerHex(n, 32)) continue;
    auto meta = readSmall(dir + "/" + n + "/offer.json");
    auto j = meta ? nlohmann::json::parse(*meta, nullptr, false) : nlohmann::json();
    bool stale = !j.is_object() || !j.contains("made") || !j["made"].is_number_integer() ||
                 now - j["made"].get<std::int64_t>() > kOfferLifeMs;
    // A folder without its offer is an offer still being made; leave it a day.
    struct stat st{};
    if (!meta && ::stat((dir + "/" + n).c_str(), &st) == 0 && now / 1000 - st.st_mtime < 86400) stale = false;
    if (stale) old.push_back(dir + "/" + n);
  }
  ::closedir(d);
  for (auto& o : old) removeTree(o);
}

std::string DropService::send(const std::string& jobJson) {
  std::string why;
  auto job = readSendJob(jobJson, &why);
  if (!job) return why;
  if (job->path.empty() || job->path[0] != '/') return "error: read";
  std::string dir = dropsDir();
  if (dir.empty()) return "error: tor";
  std::string idHex;
  if (!derive(job->uid, &idHex, nullptr)) return "error: no identity";
  const std::string key = "s:" + job->uid;
  if (preparing_.fetch_add(1) >= kMaxPreparing) {
    preparing_.fetch_sub(1);
    return "error: busy";
  }
  struct Release {
    std::atomic<int>& n;
    ~Release() { n.fetch_sub(1); }
  } release{preparing_};
  prune(dir);
  auto t = begin(key);
  struct End {
    DropService* s;
    const std::string& k;
    std::shared_ptr<Transfer> t;
    ~End() { s->end(k, t); }
  } endGuard{this, key, t};

  int in = ::open(job->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "error: read";
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeIn{in};
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return "error: read";
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > kDropMaxSize) return "error: limit";
  const std::uint64_t real = (size + kDropChunk - 1) / kDropChunk;
  const std::uint64_t chunks = padChunks(real);
  struct statvfs vs{};
  if (::statvfs(dir.c_str(), &vs) == 0 &&
      static_cast<std::uint64_t>(vs.f_bavail) * vs.f_frsize < chunks * kDropSealed + (16u << 20))
    return "error: full";
  t->total = size;
  t->preparing = true;

  const std::string odir = dir + "/" + idHex;
  {
    std::lock_guard<std::mutex> l(diskMu_);
    removeTree(odir);  // an earlier offer of the same message gives way
    if (::mkdir(odir.c_str(), 0700) != 0) return "error: full";
  }
  const std::string part = odir + "/sealed.part";
  int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return "error: full";
  unsigned char id[16];
  bytesOf(idHex, id, 16);
  unsigned char offerKey[32];
  randombytes_buf(offerKey, sizeof offerKey);
  std::vector<unsigned char> plain(kDropChunk), sealed(kDropSealed);
  crypto_hash_sha256_state hs;
  crypto_hash_sha256_init(&hs);
  std::uint64_t readTotal = 0;
  std::string fail;
  for (std::uint64_t i = 0; i < chunks && fail.empty(); ++i) {
    if (t->cancelled) {
      fail = "error: cancelled";
      break;
    }
    std::size_t got = 0;
    std::fill(plain.begin(), plain.end(), 0);
    if (i < real) {
      if (!readFull(in, plain.data(), kDropChunk, &got)) {
        fail = "error: read";
        break;
      }
      crypto_hash_sha256_update(&hs, plain.data(), got);
      readTotal += got;
    }
    unsigned char nonce[24];
    chunkNonce(id, i, nonce);
    std::string ad = chunkData(id, i, chunks);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &clen, plain.data(), kDropChunk,
                                               reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                               nonce, offerKey);
    if (!writeFull(out, sealed.data(), kDropSealed)) fail = "error: full";
    t->done = std::min<std::uint64_t>(readTotal, size);
  }
  sodium_memzero(plain.data(), plain.size());
  bool closed = ::fsync(out) == 0;
  closed = ::close(out) == 0 && closed;
  if (fail.empty() && readTotal != size) fail = "error: read";  // the file changed under us
  if (fail.empty() && !closed) fail = "error: full";
  if (!fail.empty()) {
    sodium_memzero(offerKey, sizeof offerKey);
    std::lock_guard<std::mutex> l(diskMu_);
    removeTree(odir);
    return fail;
  }
  unsigned char sum[32];
  crypto_hash_sha256_final(&hs, sum);

  nlohmann::json tokens = nlohmann::json::object();
  nlohmann::json stored = nlohmann::json::object();
  for (auto& m : job->members) {
    unsigned char tk[32];
    randombytes_buf(tk, sizeof tk);
    std::string th = hexOf(tk, 32);
    sodium_memzero(tk, sizeof tk);
    tokens[m] = th;
    stored[sha256Hex(th)] = false;
  }
  nlohmann::json offer = {{"id", idHex},       {"size", size},         {"chunks", chunks},
                          {"sum", hexOf(sum, 32)}, {"made", nowMs()}, {"tokens", stored},
                          {"published", false}};
  {
    std::lock_guard<std::mutex> l(diskMu_);
    if (::rename(part.c_str(), (odir + "/sealed").c_str()) != 0 ||
        !writeFileAtomic(odir + "/offer.json", offer.dump())) {
      removeTree(odir);
      sodium_memzero(offerKey, sizeof offerKey);
      return "error: full";
    }
  }
  t->preparing = false;
  t->done = size;
  bool sent = false;
  std::string onion = env_.onion ? env_.onion() : std::string();
  if (!onion.empty() && env_.publish && env_.publish(hostTag(idHex), sealHost(idHex, onion)) == "ok") {
    sent = true;
    offer["published"] = true;
    std::lock_guard<std::mutex> l(diskMu_);
    writeFileAtomic(odir + "/offer.json", offer.dump());
  }
  nlohmann::json answer = {{"id", idHex},     {"key", hexOf(offerKey, 32)}, {"size", size}, {"chunks", chunks},
                           {"sum", hexOf(sum, 32)}, {"tokens", tokens},  {"sent", sent}};
  sodium_memzero(offerKey, sizeof offerKey);
  std::string text = answer.dump();
  return text;
}

void DropService::publishPending() {
  std::string dir = dropsDir();
  std::string onion = env_.onion ? env_.onion() : std::string();
  if (dir.empty() || onion.empty() || !env_.publish) return;
  std::vector<std::string> ids;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (lowerHex(e->d_name, 32)) ids.push_back(e->d_name);
    ::closedir(d);
  }
  for (auto& id : ids) {
    std::string path = dir + "/" + id + "/offer.json";
    nlohmann::json offer;
    {
      std::lock_guard<std::mutex> l(diskMu_);
      auto meta = readSmall(path);
      offer = meta ? nlohmann::json::parse(*meta, nullptr, false) : nlohmann::json();
    }
    if (!offer.is_object() || offer.value("published", true)) continue;
    if (env_.publish(hostTag(id), sealHost(id, onion)) != "ok") continue;
    offer["published"] = true;
    std::lock_guard<std::mutex> l(diskMu_);
    writeFileAtomic(path, offer.dump());
  }
}

std::string DropService::values(const std::string& jobJson) {
  std::string why;
  auto job = readSendJob(jobJson, &why);
  if (!job) return why;
  std::string idHex, own;
  if (!derive(job->uid, &idHex, &own)) return "error: no identity";
  nlohmann::json j = {{"id", idHex}, {"own", own}};
  native::wipe(own);
  return j.dump();
}

std::string DropService::drop(const std::string& jobJson) {
  auto j = nlohmann::json::parse(jobJson, nullptr, false);
  if (!j.is_object() || !j.contains("host") || j["host"] != "f1") return "error: bad job";
  std::string idHex;
  if (j.contains("own")) {
    if (!j.contains("id") || !j["id"].is_string() || !j["own"].is_string()) return "error: bad job";
    idHex = j["id"].get<std::string>();
    std::string own = j["own"].get<std::string>();
    if (!lowerHex(idHex, 32) || !lowerHex(own, 64)) return "error: bad job";
    std::string mine = ownOf(idHex);
    if (mine.empty()) return "error: no identity";
    bool same = sodium_memcmp(mine.data(), own.data(), 64) == 0;
    native::wipe(mine);
    if (!same) return "error: denied";
  } else {
    std::string why;
    auto job = readSendJob(jobJson, &why);
    if (!job) return why;
    if (!derive(job->uid, &idHex, nullptr)) return "error: no identity";
  }
  std::string dir = dropsDir();
  if (dir.empty()) return "error: tor";
  std::lock_guard<std::mutex> l(diskMu_);
  removeTree(dir + "/" + idHex);
  return "ok";
}

void DropService::serve(int fd) {
  auto until = deadlineIn(20000);
  auto answer = [&](unsigned char b) { writeAll(fd, std::string_view(reinterpret_cast<char*>(&b), 1), until); };
  auto line = readLine(fd, 1024, until);
  if (!line) return;
  auto j = nlohmann::json::parse(*line, nullptr, false);
  if (!j.is_object() || !j.contains("op") || !j["op"].is_string() || !j.contains("id") || !j["id"].is_string() ||
      !j.contains("t") || !j["t"].is_string())
    return answer(kBad);
  std::string op = j["op"].get<std::string>();
  std::string idHex = j["id"].get<std::string>();
  std::string token = j["t"].get<std::string>();
  if ((op != "get" && op != "got") || !lowerHex(idHex, 32) || !lowerHex(token, 64)) return answer(kBad);
  std::string dir = dropsDir();
  if (dir.empty()) return answer(kGone);
  const std::string odir = dir + "/" + idHex;
  nlohmann::json offer;
  {
    std::lock_guard<std::mutex> l(diskMu_);
    auto meta = readSmall(odir + "/offer.json");
    offer = meta ? nlohmann::json::parse(*meta, nullptr, false) : nlohmann::json();
  }
  if (!offer.is_object() || !offer.contains("tokens") || !offer["tokens"].is_object() ||
      !offer.contains("chunks") || !offer["chunks"].is_number_unsigned() ||
      nowMs() - offer.value("made", std::int64_t(0)) > kOfferLifeMs)
    return answer(kGone);
  const std::string th = sha256Hex(token);
  if (!offer["tokens"].contains(th)) return answer(kDenied);
  if (op == "got") {
    std::lock_guard<std::mutex> l(diskMu_);
    auto meta = readSmall(odir + "/offer.json");
    auto cur = meta ? nlohmann::json::parse(*meta, nullptr, false) : nlohmann::json();
    if (cur.is_object() && cur.contains("tokens") && cur["tokens"].is_object()) {
      cur["tokens"][th] = true;
      bool all = true;
      for (auto& [k, v] : cur["tokens"].items())
        if (v != true) all = false;
      // Every member has the file: the offer has done its work.
      if (all) removeTree(odir);
      else writeFileAtomic(odir + "/offer.json", cur.dump());
    }
    return answer(kOk);
  }
  const std::uint64_t chunks = offer["chunks"].get<std::uint64_t>();
  std::uint64_t from = 0;
  if (!j.contains("from") || !j["from"].is_number_unsigned() || (from = j["from"].get<std::uint64_t>()) > chunks)
    return answer(kBad);
  if (serving_.fetch_add(1) >= kMaxDropsServing) {
    serving_.fetch_sub(1);
    return answer(kBusy);
  }
  struct Release {
    std::atomic<int>& n;
    ~Release() { n.fetch_sub(1); }
  } release{serving_};
  int in = ::open((odir + "/sealed").c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return answer(kGone);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeIn{in};
  answer(kOk);
  std::vector<unsigned char> buf(kDropSealed * 4);
  std::uint64_t i = from;
  while (i < chunks) {
    std::uint64_t n = std::min<std::uint64_t>(4, chunks - i);
    std::size_t want = static_cast<std::size_t>(n * kDropSealed);
    ssize_t r = ::pread(in, buf.data(), want, static_cast<off_t>(i * kDropSealed));
    if (r != static_cast<ssize_t>(want)) return;
    // A stalled reader gets 60 s for every few chunks.
    auto chunkUntil = deadlineIn(60000);
    if (!writeAll(fd, std::string_view(reinterpret_cast<char*>(buf.data()), want), chunkUntil)) return;
    i += n;
  }
}

std::optional<std::string> DropService::locate(const std::string& idHex) {
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = hosts_.find(idHex);
    if (it != hosts_.end()) return it->second;
  }
  if (!env_.lookup) return std::nullopt;
  for (auto& c : env_.lookup(hostTag(idHex), 20000)) {
    auto onion = openHost(idHex, c);
    if (!onion) continue;
    std::lock_guard<std::mutex> l(mu_);
    hosts_[idHex] = *onion;
    return onion;
  }
  return std::nullopt;
}

std::string DropService::fetch(const std::string& jobJson) {
  auto j = nlohmann::json::parse(jobJson, nullptr, false);
  if (!j.is_object() || !j.contains("host") || j["host"] != "f1") return "error: bad";
  auto str = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); };
  bool blind = j.contains("blind") && j["blind"] == true;
  std::string idHex = str("id"), keyHex = str("key"), path = str("path"), token = str("token"), sum = str("sum");
  std::uint64_t size = j.contains("size") && j["size"].is_number_unsigned() ? j["size"].get<std::uint64_t>() : 0;
  std::uint64_t chunks =
      j.contains("chunks") && j["chunks"].is_number_unsigned() ? j["chunks"].get<std::uint64_t>() : 0;
  const std::uint64_t real = (size + kDropChunk - 1) / kDropChunk;
  if (!lowerHex(idHex, 32) || size == 0 || size > kDropMaxSize || chunks != padChunks(real) || path.empty() ||
      path[0] != '/' || !(token.empty() || lowerHex(token, 64)) ||
      (!blind && (!lowerHex(keyHex, 64) || !lowerHex(sum, 64)))) {
    native::wipe(keyHex);
    return "error: bad";
  }
  if (token.empty()) {
    native::wipe(keyHex);
    return "error: denied";
  }
  const std::string tkey = "f:" + idHex;
  // A retried fetch waits for the one still writing the same file.
  auto lock = keyLock(tkey);
  std::lock_guard<std::mutex> one(*lock);
  auto t = begin(tkey);
  struct End {
    DropService* s;
    const std::string& k;
    std::shared_ptr<Transfer> t;
    ~End() { s->end(k, t); }
  } endGuard{this, tkey, t};
  t->total = size;

  // A fetch that waited for another may find the file already there.
  struct stat fin{};
  if (::stat(path.c_str(), &fin) == 0 && S_ISREG(fin.st_mode) &&
      static_cast<std::uint64_t>(fin.st_size) == (blind ? chunks * kDropSealed : size) &&
      (blind || sumOfFile(path) == sum)) {
    native::wipe(keyHex);
    t->done = size;
    return "ok";
  }

  unsigned char id[16];
  bytesOf(idHex, id, 16);
  unsigned char key[32] = {0};
  if (!blind) bytesOf(keyHex, key, 32);
  native::wipe(keyHex);
  struct WipeKey {
    unsigned char* k;
    ~WipeKey() { sodium_memzero(k, 32); }
  } wipeKey{key};

  const std::string part = path + ".part";
  int out = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return "error: write";
  struct Close {
    int fd;
    ~Close() {
      if (fd >= 0) ::close(fd);
    }
  } closeOut{out};
  struct stat st{};
  ::fstat(out, &st);
  std::uint64_t have = static_cast<std::uint64_t>(st.st_size);
  // Resume at the last whole chunk of the part file.
  std::uint64_t from = blind ? have / kDropSealed : (have >= size ? real : have / kDropChunk);
  if (blind) from = std::min(from, chunks);
  std::uint64_t keep = blind ? from * kDropSealed : std::min<std::uint64_t>(from * kDropChunk, size);
  if (::ftruncate(out, static_cast<off_t>(keep)) != 0 || ::lseek(out, static_cast<off_t>(keep), SEEK_SET) < 0)
    return "error: write";
  t->done = blind ? std::min<std::uint64_t>(from * kDropChunk, size) : keep;

  auto finalFail = [&](const std::string& e) {
    ::close(out);
    closeOut.fd = -1;
    ::unlink(part.c_str());
    return e;
  };

  if (from < chunks) {
    auto onion = locate(idHex);
    if (!onion) return "error: unreached";
    if (t->cancelled) return "error: cancelled";
    std::string why;
    Fd fd = env_.connect ? env_.connect(*onion, deadlineIn(60000), &why) : Fd();
    if (!fd.valid()) {
      std::lock_guard<std::mutex> l(mu_);
      hosts_.erase(idHex);
      return "error: net (" + (why.empty() ? std::string("unreachable") : why) + ")";
    }
    auto until = deadlineIn(60000);
    std::string req = std::string(kDropMagic, 4) +
                      nlohmann::json{{"op", "get"}, {"id", idHex}, {"t", token}, {"from", from}}.dump() + "\n";
    unsigned char status = 0xff;
    if (!writeAll(fd.get(), req, until) || !readExact(fd.get(), &status, 1, until)) return "error: net (no answer)";
    if (status == kGone) return finalFail("error: gone");
    if (status == kDenied) return finalFail("error: denied");
    if (status == kBusy) return "error: busy";
    if (status != kOk) return "error: net (refused)";
    std::vector<unsigned char> sealed(kDropSealed), plain(kDropChunk);
    for (std::uint64_t i = from; i < chunks; ++i) {
      if (t->cancelled) {
        sodium_memzero(plain.data(), plain.size());
        return "error: cancelled";
      }
      if (!readExact(fd.get(), sealed.data(), kDropSealed, deadlineIn(60000))) {
        sodium_memzero(plain.data(), plain.size());
        return "error: net (cut short)";
      }
      if (blind) {
        if (!writeFull(out, sealed.data(), kDropSealed)) return "error: write";
        t->done = std::min<std::uint64_t>((i + 1) * kDropChunk, size);
        continue;
      }
      unsigned char nonce[24];
      chunkNonce(id, i, nonce);
      std::string ad = chunkData(id, i, chunks);
      unsigned long long plen = 0;
      if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plen, nullptr, sealed.data(), kDropSealed,
                                                     reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                     nonce, key) != 0) {
        sodium_memzero(plain.data(), plain.size());
        return finalFail("error: bad");
      }
      if (i < real) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kDropChunk, size - i * kDropChunk));
        if (!writeFull(out, plain.data(), n)) {
          sodium_memzero(plain.data(), plain.size());
          return "error: write";
        }
        t->done = i * kDropChunk + n;
      }
    }
    sodium_memzero(plain.data(), plain.size());
  }
  if (::fsync(out) != 0) return "error: write";
  if (!blind) {
    // The whole file must be the one offered.
    struct stat now{};
    if (::fstat(out, &now) != 0 || static_cast<std::uint64_t>(now.st_size) != size || sumOfFile(part) != sum)
      return finalFail("error: bad");
  }
  ::close(out);
  closeOut.fd = -1;
  if (::rename(part.c_str(), path.c_str()) != 0) return "error: write";
  t->done = size;
  return "ok";
}

std::string DropService::got(const std::string& host, const std::string& idHex, const std::string& token) {
  if (host != "f1") return "error: bad host";
  if (!lowerHex(idHex, 32) || !lowerHex(token, 64)) return "error: denied";
  auto onion = locate(idHex);
  if (!onion) return "error: unreached";
  std::string why;
  Fd fd = env_.connect ? env_.connect(*onion, deadlineIn(60000), &why) : Fd();
  if (!fd.valid()) {
    std::lock_guard<std::mutex> l(mu_);
    hosts_.erase(idHex);
    return "error: net (" + (why.empty() ? std::string("unreachable") : why) + ")";
  }
  auto until = deadlineIn(60000);
  std::string req =
      std::string(kDropMagic, 4) + nlohmann::json{{"op", "got"}, {"id", idHex}, {"t", token}}.dump() + "\n";
  unsigned char status = 0xff;
  if (!writeAll(fd.get(), req, until) || !readExact(fd.get(), &status, 1, until)) return "error: net (no answer)";
  if (status == kOk || status == kGone) return "ok";  // nothing left to tell a host without the offer
  if (status == kDenied) return "error: denied";
  return "error: busy";
}

}  // namespace velmo::wrem::net
