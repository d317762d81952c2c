#pragma once
// The three-bar strength meter under a passphrase being chosen: the lit bars
// and the word in the rating's colour (weak rose, fair amber, strong green),
// read by screen readers as one node "Strength: <word>".
#include <string>

#include "controls/lock_rules.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

struct StrengthMetrics {
  static constexpr int bars = 3;
  static constexpr double barWidth = 26;
  static constexpr double barHeight = 4;
  static constexpr double barRadius = 2;
  static constexpr double barGap = 2.5;  // on each side
  static constexpr double wordGap = 10;
  static constexpr double wordSize = 12;
};

class PassStrength final : public ui::StatelessElement {
 public:
  struct Props {
    std::string text;
    const LockRules* rules = nullptr;  // the installed rules when absent
  };
  explicit PassStrength(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;

  // The rating of a text, 0 to 2 (the rules' answer kept in range).
  static int rating(const std::string& text, const LockRules& rules);
  // The rating's colour and word.
  static ui::Color colour(int rating);
  static std::string word(int rating);
  // Bar i's colour at a rating.
  static ui::Color bar(int i, int rating);
};

}  // namespace velmo::controls
