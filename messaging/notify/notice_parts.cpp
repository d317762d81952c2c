#include "messaging/notify/notice_parts.h"

#include "app/db/session.h"
#include "runtime/stores.h"

namespace velmo::messaging::notify {

Task<std::optional<bool>> PrefsNoticeSettings::readBool(std::string key) {
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  co_return prefs->getBool(key);
}

Task<void> PrefsNoticeSettings::writeBool(std::string key, bool value) {
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  auto writing = prefs->setBool(key, value);
  co_await writing;
}

Task<void> PrefsNoticeSettings::remove(std::string key) {
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  auto removing = prefs->remove(key);
  co_await removing;
}

Task<std::optional<std::string>> SessionNoticeRows::chatOfTag(std::string tag) {
  auto s = db::currentSession();
  auto reading = s->chatOfNotifTag(tag);
  co_return co_await reading;
}

Task<std::optional<std::string>> SessionNoticeRows::ringOf(std::int64_t id, std::string chat) {
  auto s = db::currentSession();
  auto reading = s->ringOf(id, chat);
  co_return co_await reading;
}

Task<bool> SessionNoticeRows::groupExists(std::string group) {
  auto s = db::currentSession();
  auto reading = s->groupExists(group);
  co_return co_await reading;
}

Task<std::optional<Row>> SessionNoticeRows::listedContact(std::string peer) {
  auto s = db::currentSession();
  auto reading = s->contacts();
  const db::Rows rows = co_await reading;
  for (const auto& r : rows)
    if (r.textOf("wrem_id") == peer) co_return r;
  co_return std::nullopt;
}

Task<std::optional<Row>> SessionNoticeRows::contactRow(std::string peer) {
  auto s = db::currentSession();
  auto reading = s->getContact(peer);
  co_return co_await reading;
}

}  // namespace velmo::messaging::notify
