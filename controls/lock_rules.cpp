#include "controls/lock_rules.h"

#include "runtime/not_yet.h"

namespace velmo::controls {

namespace {

class NotYetLockRules final : public LockRules, public rt::NotYet {
 public:
  NotYetLockRules() : rt::NotYet("LockRules") {}
  std::string typed(std::string_view text) const override {
    asked("typed");
    // Keeps nothing that could be a control character.
    std::string out;
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u != 0x7f) out.push_back(c);
    }
    return out;
  }
  bool usable(std::string_view) const override {
    asked("usable");
    return false;
  }
  std::optional<bool> pinFits(std::string_view) const override {
    asked("pinFits");
    return false;
  }
  int strength(std::string_view) const override {
    asked("strength");
    return 0;
  }
};

std::shared_ptr<const LockRules>& slot() {
  static std::shared_ptr<const LockRules> rules = std::make_shared<NotYetLockRules>();
  return rules;
}

}  // namespace

const LockRules& lockRules() { return *slot(); }

void installLockRules(std::shared_ptr<const LockRules> rules) {
  slot() = rules ? std::move(rules) : std::make_shared<NotYetLockRules>();
}

}  // namespace velmo::controls
