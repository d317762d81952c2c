// Drops, the sending half: which chats take drops, the day budget, the offer
// with its progress and cancel, the offer's reading, the group members'
// tokens and taking an offer back; and the folders the fetcher works in.
#include <sodium.h>

#include <ctime>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/db/message_rules.h"
#include "app/db/wrem_db.h"
#include "media/drops.h"
#include "media/slice_send.h"
#include "media/transfer_progress.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "runtime/secure.h"

namespace velmo::media {

namespace {

bool lowerHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::int64_t> wholeNumber(const std::string& s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::vector<std::string> splitSpaces(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t sp = s.find(' ', at);
    out.push_back(s.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  return out;
}

bool isFileEntry(rt::EntityType t) { return t == rt::EntityType::file || t == rt::EntityType::link; }

std::string stripEnd(std::string s, std::string_view end) {
  if (s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0) s.resize(s.size() - end.size());
  return s;
}

// The held file's name: the first 32 digits of SHA-256("velmo-held:" + token).
std::string heldLeaf(const std::string& token) {
  const std::string text = "velmo-held:" + token;
  std::vector<std::uint8_t> h(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(h.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return rt::toHex(h).substr(0, 32);
}

}  // namespace

// ---- offers

Drop DropSent::frameFor(const std::string& member) const {
  Drop d = frame;
  auto it = tokens.find(member);
  if (it != tokens.end()) {
    d.token = it->second;
  } else {
    d.token.reset();
  }
  return d;
}

std::string dropSendJob(const std::vector<std::string>& members, const std::string& path, const std::string& uid) {
  nlohmann::ordered_json j;
  j["path"] = path;
  j["uid"] = uid;
  j["members"] = members;
  j["host"] = "f1";
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<DropSent> dropSentOf(const std::string& answer, DropWire& wire) {
  if (answer.rfind("error", 0) == 0) return std::nullopt;
  try {
    const auto j = nlohmann::json::parse(answer, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto field = [&](const char* k) { return j.contains(k) ? j[k] : nlohmann::json(); };
    nlohmann::ordered_json f;
    f["h"] = "f1";
    f["i"] = field("id");
    f["k"] = field("key");
    f["s"] = field("size");
    f["c"] = field("chunks");
    f["d"] = field("sum");
    std::optional<Drop> frame = wire.readOffer(f.dump());
    if (!frame || !j.contains("tokens") || !j["tokens"].is_object()) return std::nullopt;
    DropSent s;
    s.frame = *frame;
    s.frame.token.reset();
    for (const auto& [member, token] : j["tokens"].items())
      if (token.is_string() && lowerHex64(token.get<std::string>())) s.tokens[member] = token.get<std::string>();
    s.sent = !(j.contains("sent") && j["sent"].is_boolean() && !j["sent"].get<bool>());
    return s;
  } catch (...) {
    return std::nullopt;
  }
}

std::string utcDayOf(std::int64_t nowMs) {
  const std::time_t secs = static_cast<std::time_t>(nowMs / 1000 - (nowMs % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

DropDay dropDayOf(const std::optional<std::string>& stored, std::int64_t nowMs) {
  DropDay d;
  d.day = utcDayOf(nowMs);
  if (!stored) return d;
  const auto fields = splitSpaces(*stored);
  if (fields.size() != 3 || fields[0] != d.day) return d;
  d.bytes = wholeNumber(fields[1]).value_or(0);
  d.drops = wholeNumber(fields[2]).value_or(0);
  return d;
}

std::optional<std::string> withMemberToken(const std::string& envelope, const std::string& placeholder,
                                           const std::string& token) {
  const std::string needle = "\"t\":\"" + placeholder + "\"";
  const std::size_t at = envelope.find(needle);
  if (placeholder.empty() || at == std::string::npos) return std::nullopt;
  std::string out = envelope;
  if (lowerHex64(token)) {
    out.replace(at + 5, placeholder.size(), token);
  } else if (at > 0 && out[at - 1] == ',') {
    out.erase(at - 1, needle.size() + 1);
  } else if (at + needle.size() < out.size() && out[at + needle.size()] == ',') {
    out.erase(at, needle.size() + 1);
  } else {
    out.erase(at, needle.size());
  }
  return out;
}

bool dropDayDone(const std::string& result) { return result == "error: drop limit"; }
bool dropTryLater(const std::string& result) { return result == "error: drop full" || result == "error: drop busy"; }

// ---- folders

std::string fetchPathIn(const std::string& mediaDir) {
  const std::string dir = rt::joinPath(mediaDir, "fetch");
  rt::directory(dir)->create(true);
  return rt::joinPath(dir, rt::toHex(rt::randomBytes(16)));
}

std::string gotPathFor(const std::string& path) {
  return rt::joinPath(rt::joinPath(rt::dirName(rt::dirName(path)), "got"), rt::baseName(path));
}

bool inFetchFolder(const std::string& path) { return rt::baseName(rt::dirName(path)) == "fetch"; }

std::string heldPathIn(const std::string& mediaDir, const std::string& token) {
  const std::string dir = rt::joinPath(mediaDir, "held");
  rt::directory(dir)->create(true);
  return rt::joinPath(dir, heldLeaf(token));
}

bool takeHeld(const std::string& mediaDir, const std::string& token, const std::string& path) {
  const std::string part = path + ".part";
  const std::string held = rt::joinPath(rt::joinPath(mediaDir, "held"), heldLeaf(token)) + ".part";
  try {
    if (rt::typeOf(part, false) != rt::EntityType::notFound) return false;
    if (rt::typeOf(held, false) != rt::EntityType::file) return false;
    rt::file(held)->rename(part);
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<std::string> strayFetchFiles(const std::string& mediaDir, const std::set<std::string>& known) {
  std::vector<std::string> out;
  for (const char* folder : {"fetch", "got"}) {
    auto dir = rt::directory(rt::joinPath(mediaDir, folder));
    if (!dir->exists()) continue;
    for (const auto& e : dir->list(false, false)) {
      if (!isFileEntry(e.type)) continue;
      if (!known.count(stripEnd(stripEnd(e.path, ".part"), ".open"))) out.push_back(e.path);
    }
  }
  return out;
}

std::vector<std::string> staleHeldFiles(const std::string& mediaDir, std::int64_t now) {
  std::vector<std::string> out;
  auto dir = rt::directory(rt::joinPath(mediaDir, "held"));
  if (!dir->exists()) return out;
  for (const auto& e : dir->list(false, false)) {
    if (!isFileEntry(e.type)) continue;
    const rt::FileStat st = rt::file(e.path)->stat();
    if (st.modifiedMs < now - db::kFetchSeenKeepMs) out.push_back(e.path);
  }
  return out;
}

// ---- whether a chat takes drops

Drops::Drops(std::shared_ptr<DropCore> core, std::shared_ptr<DropWire> wire, std::shared_ptr<DropWorld> world)
    : core_(std::move(core)), wire_(std::move(wire)), world_(std::move(world)) {}

bool Drops::dropsRoute() { return world_->routePrivate() || world_->servicesReady(); }

Task<bool> Drops::capsTakeDrops(DbPtr db, std::string peer) {
  auto reading = db->getContact(peer);
  std::optional<db::Row> row = co_await reading;
  if (!row) co_return false;
  co_return db::capsOfText((*row)["caps"].asText()).count("fb") > 0;
}

Task<bool> Drops::dropsFor(std::string peer) {
  if (db::isDevId(peer)) co_return false;
  try {
    DbPtr db = world_->chatDb(peer, false);
    if (!db) co_return false;
    auto asking = capsTakeDrops(db, peer);
    co_return co_await asking;
  } catch (...) {
    note("files: word not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  co_return false;
}

Task<bool> Drops::dropsForGroup(std::string group) {
  try {
    DbPtr db = world_->chatDb(group, true);
    if (!db) co_return false;
    auto reading = db->getGroupMembers(group);
    std::vector<std::string> members = co_await reading;
    const std::string own = world_->ownId();
    bool any = false;
    for (const auto& m : members) {
      if (m == own) continue;
      any = true;
      auto asking = capsTakeDrops(db, m);
      if (!co_await asking) co_return false;
    }
    co_return any;
  } catch (...) {
    note("files: group word not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  co_return false;
}

Task<std::int64_t> Drops::fileLimitFor(std::string peer) {
  if (!dropsRoute()) co_return kDropFallbackMaxBytes;
  auto asking = dropsFor(std::move(peer));
  co_return co_await asking ? kDropMaxBytes : kDropFallbackMaxBytes;
}

Task<std::int64_t> Drops::fileLimitForGroup(std::string group) {
  if (!dropsRoute()) co_return kDropFallbackMaxBytes;
  auto asking = dropsForGroup(std::move(group));
  co_return co_await asking ? kDropMaxBytes : kDropFallbackMaxBytes;
}

// ---- the offer

Task<DropOffered> Drops::sendDrop(std::vector<std::string> members, std::string path, std::string uid,
                                  bool progress) {
  DbPtr main = world_->mainDb();
  const std::string container = main ? main->container().id : std::string();
  const std::int64_t now = rt::appClock().nowMs();
  std::optional<std::string> stored;
  if (auto it = dropDays_.find(container); it != dropDays_.end()) stored = it->second;
  const DropDay day = dropDayOf(stored, now);

  std::int64_t length = 0;
  try {
    length = rt::file(path)->length();
  } catch (...) {
    co_return DropOffered{std::nullopt, "error: read"};
  }
  if (length + day.bytes > kDropDayBytes || day.drops + 1 > kDropDayCount) co_return DropOffered{std::nullopt, "error: limit"};

  const std::string key = "s:" + uid;
  rt::Timer ticks = rt::Timer::periodic(kOfferTickMs, [this, key, uid, progress] {
    if (mediaCancelled(uid)) core_->fileCancel(key);
    std::optional<DropProgress> p = core_->fileProgress(key);
    if (!p || !progress || p->total <= 0) return;
    mediaPreparingSet(uid, p->preparing);
    mediaProgressUpdate(uid, static_cast<double>(p->done) * 0.97 / static_cast<double>(p->total));
  });
  std::exception_ptr err;
  DropOffered out;
  try {
    std::function<Task<std::string>(std::vector<std::string>, std::vector<std::string>)> step =
        [core = core_, members, uid](std::vector<std::string> reads, std::vector<std::string>) {
          return core->fileSend(dropSendJob(members, reads.at(0), uid));
        };
    auto offering = rt::withNativeFiles<std::string>({path}, {}, std::move(step));
    std::string answer = co_await offering;
    std::optional<DropSent> sent = dropSentOf(answer, *wire_);
    if (sent && sent->sent) {
      dropDays_[container] =
          day.day + " " + std::to_string(day.bytes + length) + " " + std::to_string(day.drops + 1);
    }
    if (sent && mediaCancelled(uid)) {
      rt::detach(takeDropBack(path, uid), "files: a cancelled offer taken back");
      out = DropOffered{std::nullopt, "error: cancelled"};
    } else if (sent) {
      out = DropOffered{std::move(sent), "ok"};
    } else {
      out = DropOffered{std::nullopt, answer};
    }
  } catch (...) {
    err = std::current_exception();
  }
  ticks.cancel();
  mediaPreparingSet(uid, false);
  if (err) std::rethrow_exception(err);
  co_return out;
}

// ---- taking back

Task<void> Drops::takeDropBack(std::string path, std::string uid) {
  try {
    std::function<Task<std::string>(std::vector<std::string>, std::vector<std::string>)> step =
        [core = core_, uid](std::vector<std::string> reads, std::vector<std::string>) {
          return core->fileTakeBack(dropSendJob({"-"}, reads.at(0), uid));
        };
    auto taking = rt::withNativeFiles<std::string>({path}, {}, std::move(step));
    const std::string answer = co_await taking;
    if (answer != "ok") note("files: not taken back (" + answer + ")");
  } catch (...) {
    note("files: not taken back (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

Task<void> Drops::takeDropBackOf(std::string uid) {
  try {
    std::vector<DbPtr> dbs;
    if (DbPtr v = world_->vaultDb(); v && !world_->mainQuiet()) dbs.push_back(v);
    if (DbPtr m = world_->mainDb()) dbs.push_back(m);
    std::optional<db::Row> row;
    for (const auto& d : dbs) {
      auto reading = d->sentMediaRow(uid);
      row = co_await reading;
      if (row) break;
    }
    if (!row) co_return;
    if ((*row)["direction"].text() != "out" && (*row)["peer_id"].text() != kNotesSelf) co_return;
    std::optional<std::string> file = (*row)["file_path"].asText();
    if (!file) file = (*row)["media_path"].asText();
    if (!file || file->empty()) co_return;
    const std::int64_t length = rt::file(*file)->length();
    if (length <= kSliceBytes || length > kDropMaxBytes) co_return;
    std::function<Task<std::string>(std::vector<std::string>, std::vector<std::string>)> step =
        [core = core_, uid](std::vector<std::string> reads, std::vector<std::string>) {
          return core->fileValues(dropSendJob({"-"}, reads.at(0), uid));
        };
    auto asking = rt::withNativeFiles<std::string>({*file}, {}, std::move(step));
    const std::string values = co_await asking;
    const auto j = nlohmann::json::parse(values, nullptr, false);
    if (!j.is_object()) co_return;
    nlohmann::ordered_json job;
    job["host"] = "f1";
    job["id"] = j.contains("id") ? j["id"] : nlohmann::json();
    job["own"] = j.contains("own") ? j["own"] : nlohmann::json();
    rt::detach(
        [](std::shared_ptr<DropCore> core, std::shared_ptr<DropWorld> world, std::string text) -> Task<void> {
          std::string answer;
          try {
            auto taking = core->fileTakeBack(std::move(text));
            answer = co_await taking;
          } catch (...) {
            answer = rt::errorTypeName(std::current_exception());
          }
          if (answer != "ok") world->note("files: not taken back (" + answer + ")");
        }(core_, world_, job.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
        "files: take-back");
  } catch (...) {
    note("files: not taken back (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

}  // namespace velmo::media
