#include "contacts/scam_prefs.h"

#include "app/db/wrem_db.h"
#include "contacts/scam_shield.h"

#include "l10n/l10n.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::contacts {

rt::Task<bool> loadScamShieldOn(const db::WremContainer& container) {
  const std::string key = vault::settingKey(container, kScamShieldOnKey);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  co_return prefs->getBool(key).value_or(true);
}

rt::Task<void> saveScamShieldOn(bool on, const db::WremContainer& container) {
  const std::string key = vault::settingKey(container, kScamShieldOnKey);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  auto writing = prefs->setBool(key, on);
  co_await writing;
}

ShieldHit shieldHitFromJson(const nlohmann::json& j) {
  ShieldHit hit;
  const auto code = j.find("code");
  if (code == j.end()) {
    hit.code = "null";
  } else if (code->is_string()) {
    hit.code = code->get<std::string>();
  } else {
    hit.code = code->dump();
  }
  const auto who = j.find("who");
  if (who != j.end() && !who->is_null()) {
    if (!who->is_string()) throw nlohmann::json::type_error::create(302, "who is not a string", nullptr);
    hit.who = who->get<std::string>();
  }
  return hit;
}

std::optional<std::string> noticed(const ShieldHit& hit) {
  const auto& c = loc::l10n();
  const std::string who = hit.who.value_or("");
  if (hit.code == "name_match") return c.scamShieldNameMatchesYourContact(who);
  if (hit.code == "other_key") return c.scamShieldGivesUsedName(who);
  if (hit.code == "fake_support") return c.scamShieldClaimsSupport();
  if (hit.code == "asks_secret") return c.scamShieldAsksForSecret();
  if (hit.code == "lookalike_link") return c.scamShieldLinksToALookalike();
  if (hit.code == "pay_rush") return c.scamShieldAsksForMoneyFast();
  if (hit.code == "profit_promise") return c.scamShieldPromisesProfit();
  return std::nullopt;
}

std::string ShieldFlag::line() const { return loc::l10n().scamShieldWarning(noticed(hit).value_or("")); }

std::optional<ShieldFlag> ShieldFlag::fromRow(const std::optional<db::Row>& row) {
  if (!row || (*row)["dismissed"].intOr(0) == 1) return std::nullopt;
  try {
    const std::string headline = (*row)["headline"].text();
    if (!headline.empty() && headline.front() == '{') {
      const ShieldHit hit = shieldHitFromJson(nlohmann::json::parse(headline));
      if (noticed(hit)) return ShieldFlag{hit};
    }
    const db::Value& linesValue = (*row)["lines"];
    const std::string lines = linesValue.isNull() ? "[]" : linesValue.text();
    const nlohmann::json all = nlohmann::json::parse(lines);
    if (!all.is_array()) return std::nullopt;
    for (const auto& e : all) {
      if (!e.is_object()) continue;
      const ShieldHit hit = shieldHitFromJson(e);
      if (noticed(hit)) return ShieldFlag{hit};
    }
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

std::string requestTitle(std::string_view peerId) {
  bool own = peerId.size() == 16;
  for (char c : peerId) own = own && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  return own ? loc::l10n().requestsSomeoneNew() : std::string(peerId);
}

// The filing's port: the container's switch, and the scan's checks (scam_shield.cpp).
Task<bool> ContactScamShield::shieldOn(messaging::DbPtr db) {
  auto loading = loadScamShieldOn(db->container());
  const bool on = co_await loading;
  co_return on;
}

Task<ShieldResult> ContactScamShield::shieldCheck(std::vector<ShieldContact> contacts, std::string peer,
                                                  std::string text) {
  co_return contacts::shieldCheck(contacts, peer, text);
}

}  // namespace velmo::contacts
