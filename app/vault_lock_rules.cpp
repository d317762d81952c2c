#include "app/vault_lock_rules.h"

#include "vault/pass_rules.h"
#include "vault/pin_engine.h"

namespace velmo::app {

namespace {

class VaultLockRules final : public controls::LockRules {
 public:
  std::string typed(std::string_view text) const override { return vault::passTyped(text); }
  bool usable(std::string_view text) const override { return vault::passUsable(text); }
  std::optional<bool> pinFits(std::string_view text) const override { return vault::enginePinFits(text); }
  int strength(std::string_view text) const override { return vault::passStrength(text); }
};

}  // namespace

std::shared_ptr<const controls::LockRules> vaultLockRules() { return std::make_shared<VaultLockRules>(); }

}  // namespace velmo::app
