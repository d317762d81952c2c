#pragma once
// The one-to-one chat page over its model: the head with the name (and a
// back button in the narrow layout), the reversed lazy list of the rows
// (bubbles with their time and status words, day chips, the unread divider
// and the line of a row that cannot be shown), and the bottom of the page:
// the composer (Enter sends, the quote of a reply above it) or the bar the
// standing asks for. Older pages are read as the list nears its oldest row;
// a given message is landed on. While the chat is in front (not covered by
// another page, the window active) it holds the messaging layer's claim and
// marks what arrives read; the burn beat and the read clocks of timed rows in
// view run on the chat's own clock. A secondary click, the Menu key or
// Shift+F10 on a bubble opens the desktop message menu. The model decides;
// the page draws it and passes the user's acts on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/chat_screen_model.h"
#include "screens/chat_screen_standing.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::screens::chat {

struct ChatScreenMetrics {
  static constexpr double headHeight = 52, headSide = 12, headName = 15, backSize = 40, backIcon = 22, headPress = 0.98;
  static constexpr double backStroke = 2, hairline = 0.5;
  static constexpr double listSide = 12, listEnd = 10, rowGap = 3, runGap = 10;
  static constexpr double bubbleMaxShare = 0.78, bubbleRadius = 16, bubblePadX = 12, bubblePadY = 8;
  static constexpr double metaAlpha = 0.7, metaSize = 10, metaGap = 3, eventSize = 12, eventPad = 6;
  static constexpr double composerSide = 12, composerPadY = 8, fieldRadius = 20, fieldPadX = 14, fieldPadY = 9;
  static constexpr double fieldText = 14.5, fieldBorder = 0.6, composerGap = 8, sendHeight = 38, sendPadX = 16;
  static constexpr double sendText = 13.5, sendRadius = 19;
  // The send button while the composer is empty and offers no microphone.
  static constexpr double sendIdle = 0.88, sendIdleAlpha = 0.5;
  static constexpr double barPad = 14, barText = 12.5, barTitle = 14, barGap = 6;
  static constexpr double quotePadY = 6, quoteGap = 2, quoteEdge = 3, quoteClose = 16;
  // The quote of the answered message inside a bubble: its box, its bar at
  // the start, the side's tint of it, its words and its pressed scale.
  static constexpr double bubbleQuoteRadius = 9, bubbleQuoteBar = 3, bubbleQuotePadX = 8, bubbleQuotePadY = 5;
  static constexpr double bubbleQuoteGap = 6, bubbleQuoteOwnTint = 0.10, bubbleQuoteTheirTint = 0.08;
  static constexpr double bubbleQuoteWho = 10, bubbleQuoteText = 12.5, bubbleQuoteLine = 1.25;
  static constexpr double bubbleQuotePressed = 0.97;
  // Reactions: the room kept under a bubble with chips, how far in from the
  // sender's side they hang over its lower edge, and the space between them.
  static constexpr double reactionRoom = 13, reactionIn = 10, reactionGap = 3;
  static constexpr double rowEstimate = 52;
  // The banners above the list: compact below this height, at most the larger
  // of the floor and this share of the height.
  static constexpr double compactBelow = 480, topPanelFloor = 48, topPanelShare = 0.3;
  static constexpr double emptyIcon = 25, heldMargin = 12;
  // The say-hi card comes at once and leaves over 380 ms (eased over the first
  // 70 %), fading and shrinking to 0.92.
  static constexpr ui::Duration sayHiOut{380};
  static constexpr double sayHiOutEase = 0.7, sayHiShrink = 0.92;
  // Within this far of the newest row the list counts as near it.
  static constexpr double nearNewest = 240;
};

// One entry of the list, newest first as the reversed list counts.
struct ChatItem {
  enum class Kind { bubble, day, divider, event };
  Kind kind = Kind::bubble;
  MsgPtr row;         // the row of a bubble or an event line
  std::string label;  // the chip's or the divider's words, the event line
  std::string key;    // the entry's identity in the list
  bool runStart = false;  // a bubble that starts a run of one direction
};

// The day label of a moment: "Today", "Yesterday", else the day and month
// (with the year when it is not this year).
std::string dayLabelOf(std::int64_t ms, std::int64_t nowMs);
// The list's entries, newest first: each bubble, a day chip above the first
// row of each day, the unread divider above the row with dividerKey, and
// the "can't be shown" line for a row that does not read. Leaving rows stay
// until they are taken out.
std::vector<ChatItem> chatItemsOf(const MsgList& rows, const std::optional<std::string>& dividerKey,
                                  std::int64_t nowMs);
// The entries of `rows` from `items`, the entries of all but its `added`
// oldest rows, without making the others again: only the entry of the
// oldest row held (its day chip and run start depend on the row before it)
// and what follows it are made again with the new rows'. Answers where the
// made entries start, the keys of the entries taken out in `removed`; none
// (items untouched) when that row has no entry.
std::optional<std::size_t> prependChatItems(std::vector<ChatItem>& items, const MsgList& rows, std::size_t added,
                                            const std::optional<std::string>& dividerKey, std::int64_t nowMs,
                                            std::vector<std::string>& removed);
// The words under a bubble: the time, then for an own row the delivery
// words ("Waiting to send", "✓", "✓ Delivered", the failure line), and
// "Edited" for an edited row.
std::string metaWordsOf(const Msg& row, bool looksFailed);

class ChatScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::string peerId;
    std::shared_ptr<ChatNeighbours> n;
    // Leaves the page (the back button of the narrow layout); pops the page when empty.
    std::function<void()> onBack;
    std::optional<std::string> jumpToUid;
    // Words handed in (a forward): they wait in the composer.
    std::optional<std::string> initialText;
  };
  explicit ChatScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The page of the chat with peerId over the application's neighbours.
ui::El chatScreenOf(const std::string& peerId, std::shared_ptr<ChatNeighbours> n);

}  // namespace velmo::screens::chat
