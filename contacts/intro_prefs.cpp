#include "contacts/intro_prefs.h"

#include <string>

#include "app/db/container.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::contacts {

namespace {
std::string introAcceptKey(const db::WremContainer* container) {
  return vault::settingKey(container ? *container : db::WremContainer::everyday(), kIntroAcceptKey);
}
}  // namespace

rt::Task<bool> loadAcceptIntros(const db::WremContainer* container) {
  const std::string key = introAcceptKey(container);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  co_return prefs->getBool(key).value_or(true);
}

rt::Task<void> saveAcceptIntros(bool on, const db::WremContainer* container) {
  const std::string key = introAcceptKey(container);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  auto writing = prefs->setBool(key, on);
  co_await writing;
}

}  // namespace velmo::contacts
