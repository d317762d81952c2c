#pragma once
// Reactions on messages: the picker of six emoji and a reply button that opens
// above a held message, and the chip of one emoji with its count under a
// bubble. A chip pops when it is first shown in this process; shown again (it
// scrolled out and back) it just stands there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.h"

namespace velmo::controls {

// The emoji the picker offers, in order.
const std::vector<std::string>& reactionEmoji();

class ReactionPicker final : public ui::StatefulElement {
 public:
  struct Props {
    std::vector<std::string> emojis = reactionEmoji();
    std::optional<std::string> mine;  // the user's present reaction on the message
    std::function<void(const std::string&)> onPick;
    std::function<void()> onReply;
    std::string replyLabel;  // the reply button's screen-reader label
  };
  explicit ReactionPicker(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The scale of emoji i at picker clock t (moving) while it pops in.
  static double emojiScaleAt(int i, double t);
};

class ReactionChip final : public ui::StatefulElement {
 public:
  struct Props {
    std::string emoji;
    std::int64_t count = 0;
    bool mine = false;   // the user's own reaction is this emoji
    std::string popKey;  // names the chip for popping once (message uid, ":", emoji)
    std::function<void()> onTap;
  };
  explicit ReactionChip(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // The chip's opacity and (moving) scale at pop clock v.
  static double fadeAt(double v);
  static double popAt(double v);
  // Records a key as popped: true when it had not popped yet (the oldest key
  // is forgotten once more than 600 are kept).
  static bool notePopped(const std::string& key);
  static bool hasPopped(const std::string& key);
  static void forgetPopsForTesting();
};

}  // namespace velmo::controls
