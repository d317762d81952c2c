#include "vault/containers.h"

#include <algorithm>
#include <cerrno>

#include "app/db/common.h"
#include "runtime/files.h"
#include "runtime/stores.h"
#include "vault/shredder.h"

namespace velmo::vault {

std::string bindingText(Binding b) {
  switch (b) {
    case Binding::live: return "Binding.live";
    case Binding::quiet: return "Binding.quiet";
    case Binding::extending: return "Binding.extending";
  }
  return "Binding.live";
}

const std::vector<const WremContainer*>& allContainers() {
  static const std::vector<const WremContainer*> all = {&WremContainer::everyday(), &WremContainer::quiet(),
                                                         &WremContainer::vault(), &WremContainer::decoyVault()};
  return all;
}

const WremContainer* containerById(std::string_view id) {
  for (const auto* c : allContainers()) {
    if (c->id == id) return c;
  }
  return nullptr;
}

Binding bindingOf(const WremContainer& c) {
  if (c.id == WremContainer::quiet().id) return Binding::quiet;
  if (c.id == WremContainer::vault().id || c.id == WremContainer::decoyVault().id) return Binding::extending;
  return Binding::live;
}

const WremContainer* extendedOf(const WremContainer& c) {
  if (c.id == WremContainer::vault().id) return &WremContainer::everyday();
  if (c.id == WremContainer::decoyVault().id) return &WremContainer::quiet();
  return nullptr;
}

bool isQuiet(const WremContainer& c) {
  if (bindingOf(c) == Binding::quiet) return true;
  const auto* e = extendedOf(c);
  return e && bindingOf(*e) == Binding::quiet;
}

bool keyGiven(const WremContainer& c) { return bindingOf(c) == Binding::extending; }

std::string settingPrefix(const WremContainer& c) { return isQuiet(c) ? "d." : ""; }

std::string oldFolderSuffix(const WremContainer& c) {
  return c.ownSuffix != c.folderSuffix() ? c.ownSuffix : std::string();
}

std::vector<std::string> folderNames(const WremContainer& c) {
  std::vector<std::string> out;
  const std::string old = oldFolderSuffix(c);
  for (const char* kind : {"media", "wallpapers"}) {
    out.push_back(std::string(kind) + c.folderSuffix());
    if (!old.empty()) out.push_back(std::string(kind) + old);
  }
  return out;
}

const std::vector<std::string>& perContainerKeys() {
  static const std::vector<std::string> keys = {
      "my_handle", "my_handle_bio", "my_handle_listed", "my_handle_name", "my_handle_claimed", "my_avatar",
      "ghost_on", "ghost_secs", "disguise_on", "supporter_tier", "supporter_show_self", "supporter_share_contacts",
      "badge_open_invoice", "tip_owed", "velmo.intro.accept", "velmo.intro.sent", "velmo.scamshield.on",
      "velmo.typing.on", "velmo.gif.on", "velmo.gif.asked", "velmo.update.on", "velmo.update.dismissed",
      "velmo.get.photo", "velmo.get.video", "velmo.get.file", "notif_hide_content", "sticker_recents",
      "notes_hold_told", "kept_drafts", "velmo.backup.last"};
  return keys;
}

const std::vector<std::string>& sharedKeys() {
  static const std::vector<std::string> keys = {
      "app_locale", "delivery_mode", "delivery_heartbeat", "delivery_kills", "delivery_nudge_shown",
      "delivery_last_check", "delivery_last_wake", "delivery_last_how", "delivery_last_tried", "delivery_last_relays",
      "notif_blocked_hint_dismissed", "miui_autostart_prompt_seen", "battery_opt_prompt_seen", "hb.listen",
      "hb.drain", "hb.gaps", "hb.jobs", "hb.jobAt", "auto_restart.at", "send_mode", "route_merge_note",
      "block_screenshots", "theme_light", "theme_accent", "wide_list_width", "desk_sound", "bridge_lines",
      "bridges_on", "bridge_hint_off", "bridge_source", "bridge_mode", "bridge_moat_lines", "bridge_consent",
      "bridge_skip_direct", "bridge_country", "bridge_offer_auto", "bridge_auto_mem", "bridge_cache", "bridge_fresh",
      "onboarding_done", "moved.at", "fc_counter", "peer_fc", "peer_fc_swept", "pair_read", "xpub_cache",
      "helper_slots", "helper_synced", "helper_forget", "helper_asked", "helper_quiet", "helper_forget_tried",
      "helper_relay_knocks", "helper_gone", "gpush_endpoints", "gpush_sealed_for", "gpush_on", "gpush_offer",
      "velmo.update.checked", "velmo.update.latest", "notif_plain", "icon_changed"};
  return keys;
}

std::string settingKey(const WremContainer& c, std::string_view name) {
  const auto& per = perContainerKeys();
  if (std::find(per.begin(), per.end(), name) != per.end()) return settingPrefix(c) + std::string(name);
  const auto& shared = sharedKeys();
  if (std::find(shared.begin(), shared.end(), name) != shared.end()) return std::string(name);
  throw db::ArgumentError("setting " + std::string(name) + " is on neither list");
}

namespace {

// Whether a folder holds a file anywhere below it (an error counts as yes).
bool holdsFiles(const std::string& folder) {
  try {
    auto dir = rt::directory(folder);
    if (!dir->exists()) return false;
    for (const auto& e : dir->list(true, false)) {
      if (e.type == rt::EntityType::file) return true;
    }
    return false;
  } catch (...) {
    return true;
  }
}

std::vector<std::string> dbFiles(const WremContainer& c) {
  const std::string db = c.dbPath();
  return {db, db + "-wal", db + "-shm", db + "-journal"};
}

}  // namespace

Task<bool> onDisk(const WremContainer& c) {
  for (const auto& f : dbFiles(c)) {
    if (rt::file(f)->exists()) co_return true;
  }
  for (const auto& name : folderNames(c)) {
    if (holdsFiles(rt::joinPath(db::documentsDir(), name))) co_return true;
  }
  co_return false;
}

Task<void> wipeFiles(const WremContainer& c) {
  if (c.id == WremContainer::everyday().id) co_return;
  for (const auto& f : dbFiles(c)) {
    try {
      auto file = rt::file(f);
      if (rt::typeOf(f, false) != rt::EntityType::notFound) file->remove();
    } catch (const rt::FileSystemError& e) {
      if (e.osError() != ENOENT) db::note("container: a file stayed (" + db::errorType(std::current_exception()) + ")");
    } catch (...) {
      db::note("container: a file stayed (" + db::errorType(std::current_exception()) + ")");
    }
  }
  for (const auto& name : folderNames(c)) {
    std::string folder = rt::joinPath(db::documentsDir(), name);
    std::exception_ptr err;
    try {
      co_await shredTree(std::move(folder));
    } catch (...) {
      err = std::current_exception();
    }
    if (err) db::note("container: a folder stayed (" + db::errorType(err) + ")");
  }
  if (keyGiven(c)) co_return;
  auto& store = rt::secureStorage();
  if (!c.keyItem.empty()) {
    auto removing = store.remove(c.keyItem);
    co_await removing;
  }
  auto* prefs = co_await rt::Preferences::instance();
  for (const auto& k : perContainerKeys()) {
    const std::string name = settingKey(c, k);
    auto removing = store.remove(name);
    co_await removing;
    auto dropping = prefs->remove(name);
    co_await dropping;
  }
}

Task<std::set<std::string>> listedContainers() {
  auto reading = rt::secureStorage().read(kContainersItem);
  auto text = co_await reading;
  std::set<std::string> out;
  if (!text || text->empty()) co_return out;
  const std::string_view v = text->view();
  std::size_t start = 0;
  for (;;) {
    const auto comma = v.find(',', start);
    const auto part = v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!part.empty()) out.insert(std::string(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  co_return out;
}

Task<void> listContainer(bool on) {
  auto ids = co_await listedContainers();
  if (on) {
    ids.insert(WremContainer::quiet().id);
  } else {
    ids.erase(WremContainer::quiet().id);
  }
  std::string joined;
  for (const auto& id : ids) {
    if (!joined.empty()) joined += ",";
    joined += id;
  }
  auto writing = rt::secureStorage().write(kContainersItem, rt::SecureString(joined));
  co_await writing;
}

Task<void> sweepContainers(std::set<std::string> listed, bool pinTableExists) {
  for (const auto* c : allContainers()) {
    if (c->id == WremContainer::everyday().id) continue;
    bool stale = false;
    if (!keyGiven(*c)) {
      stale = !listed.count(c->id);
    } else {
      const auto* base = extendedOf(*c);
      stale = !pinTableExists ||
              (base && base->id != WremContainer::everyday().id && !listed.count(base->id));
    }
    if (!stale) continue;
    if (co_await onDisk(*c)) co_await wipeFiles(*c);
  }
  if (auto& hook = afterSweepHook()) hook();
}

std::function<void()>& afterSweepHook() {
  static std::function<void()> h;
  return h;
}

}  // namespace velmo::vault
