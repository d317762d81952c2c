// The table of file waits and the automatic download rules.
#include "media/file_waits.h"

#include <algorithm>
#include <utility>

#include "app/db/container.h"
#include "app/db/message_rules.h"
#include "media/file_kinds.h"
#include "media/transfer_progress.h"
#include "runtime/clock.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::media {

namespace {

// Per uid: the pace of its running download and when it last moved.
struct WaitMotion {
  std::map<std::string, TransferPace> pace;
  std::map<std::string, std::int64_t> moving;
};
WaitMotion& waitMotion() {
  static auto* m = new WaitMotion();
  return *m;
}

void forgetMotion(const std::string& uid) {
  waitMotion().pace.erase(uid);
  waitMotion().moving.erase(uid);
}

}  // namespace

rt::ValueNotifier<FileWaits>& fileWaits() {
  static auto* table = new rt::ValueNotifier<FileWaits>(FileWaits{});
  return *table;
}

void setFileWait(const std::string& uid, std::optional<FileWait> wait) {
  FileWaits next = fileWaits().value();
  if (wait) {
    auto it = next.find(uid);
    if (it != next.end() && it->second == *wait) return;
    next[uid] = *wait;
  } else {
    forgetMotion(uid);
    if (next.erase(uid) == 0) return;
  }
  fileWaits().setValue(std::move(next));
}

std::optional<FileWait> fileWaitOf(const std::string& uid) {
  const auto& m = fileWaits().value();
  auto it = m.find(uid);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

void fileWaitFetching(const std::string& uid, bool on) {
  auto& moving = waitMotion().moving;
  if (on) {
    moving[uid] = rt::appClock().nowMs();
  } else if (moving.erase(uid) == 0) {
    return;
  }
  // The same table again: listeners look at the movement times.
  fileWaits().notifyListeners();
}

void fileWaitShare(const std::string& uid, double fraction) {
  auto wait = fileWaitOf(uid);
  if (!wait) return;
  const std::int64_t now = rt::appClock().nowMs();
  waitMotion().pace[uid].add(now, fraction);
  auto& moving = waitMotion().moving;
  if (fraction > wait->share && moving.count(uid)) moving[uid] = now;
  if (wait->state != WaitState::coming || wait->share != fraction)
    setFileWait(uid, wait->copyWith(WaitState::coming, fraction));
}

void keepOnlyWaits(const std::set<std::string>& keep, const std::set<std::string>& before) {
  std::optional<FileWaits> next;  // copied at the first wait to go
  for (const auto& uid : before) {
    if (keep.count(uid)) continue;
    forgetMotion(uid);
    if (!fileWaits().value().count(uid)) continue;
    if (!next) next = fileWaits().value();
    next->erase(uid);
  }
  if (next) fileWaits().setValue(std::move(*next));
}

std::optional<std::int64_t> fileWaitLeft(const std::string& uid) {
  auto& pace = waitMotion().pace;
  auto it = pace.find(uid);
  if (it == pace.end()) return std::nullopt;
  return it->second.secondsLeft();
}

std::optional<std::int64_t> fileWaitMovedAt(const std::string& uid) {
  auto& moving = waitMotion().moving;
  auto it = moving.find(uid);
  if (it == moving.end()) return std::nullopt;
  return it->second;
}

bool fileWaitMoving(const std::string& uid, std::int64_t now) {
  auto at = fileWaitMovedAt(uid);
  return at && now - *at < kWaitStillMs;
}

void resetFileWaitsForTest() {
  waitMotion().pace.clear();
  waitMotion().moving.clear();
  fileWaits().setValue(FileWaits{});
}

// ---- the rules

const char* autoGetName(AutoGet rule) {
  switch (rule) {
    case AutoGet::always:
      return "always";
    case AutoGet::wifi:
      return "wifi";
    case AutoGet::never:
      return "never";
  }
  return "always";
}

std::optional<AutoGet> autoGetNamed(const std::string& name) {
  for (AutoGet r : {AutoGet::always, AutoGet::wifi, AutoGet::never})
    if (name == autoGetName(r)) return r;
  return std::nullopt;
}

const char* autoGetKey(GetKind kind) {
  switch (kind) {
    case GetKind::photo:
      return "velmo.get.photo";
    case GetKind::video:
      return "velmo.get.video";
    case GetKind::file:
      return "velmo.get.file";
  }
  return "velmo.get.file";
}

AutoGet defaultAutoGet(GetKind kind) { return kind == GetKind::photo ? AutoGet::always : AutoGet::wifi; }

std::optional<GetKind> getKindOf(const std::optional<std::string>& fileName) {
  if (!fileName) return GetKind::photo;
  if (db::isVoiceName(*fileName)) return std::nullopt;
  if (nameSaysVideo(fileName)) return GetKind::video;
  return GetKind::file;
}

AutoGet ruleOf(const AutoGets& rules, std::optional<GetKind> kind) {
  if (!kind) return AutoGet::always;
  auto it = rules.find(*kind);
  return it == rules.end() ? defaultAutoGet(*kind) : it->second;
}

bool autoGets(const AutoGets& rules, std::optional<GetKind> kind, bool unmetered) {
  switch (ruleOf(rules, kind)) {
    case AutoGet::always:
      return true;
    case AutoGet::wifi:
      return unmetered;
    case AutoGet::never:
      return false;
  }
  return false;
}

rt::Task<AutoGets> loadAutoGet(const db::WremContainer& containerIn) {
  const db::WremContainer container = containerIn;
  rt::Preferences* prefs = co_await rt::Preferences::instance();
  AutoGets out;
  for (GetKind k : {GetKind::photo, GetKind::video, GetKind::file}) {
    std::optional<AutoGet> stored;
    if (auto name = prefs->getString(vault::settingKey(container, autoGetKey(k)))) stored = autoGetNamed(*name);
    out[k] = stored.value_or(defaultAutoGet(k));
  }
  co_return out;
}

rt::Task<void> saveAutoGet(GetKind kind, AutoGet rule, const db::WremContainer& containerIn) {
  const db::WremContainer container = containerIn;
  rt::Preferences* prefs = co_await rt::Preferences::instance();
  const std::string key = vault::settingKey(container, autoGetKey(kind));
  auto saving = prefs->setString(key, autoGetName(rule));
  co_await saving;
}

bool unmeteredIn(const std::vector<NetKind>& kinds, bool desktop) {
  auto has = [&](NetKind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
  if (has(NetKind::wifi) || has(NetKind::ethernet)) return true;
  if (!desktop) return false;
  if (has(NetKind::mobile)) return false;
  return has(NetKind::vpn) || has(NetKind::other);
}

}  // namespace velmo::media
