#pragma once
// The words sheet: picking a chat to hand a text to (the Forward of a
// message among others). Blocked contacts are never offered; a chat whose
// contact's key changed and holds its messages asks through the held-key
// sheet first, and the words go nowhere unless the hold is lifted there.
// Nothing is sent: the chosen chat opens (or, when it is open on top, takes
// the words) with the text in its composer.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "screens/chat_screen_tools_ports.h"
#include "ui/element.h"

namespace velmo::screens {

struct ForwardMetrics {
  static constexpr double title = 18, empty = 13, name = 14, avatar = 32, rowPadX = 16, rowPadY = 8, rowGap = 12;
  static constexpr double rowRadius = 12, pressed = 0.98, sheetShare = 0.9, padY = 12;
  static constexpr double wordsBar = 2, wordsText = 13, wordsRadius = 12, wordsPad = 10;
  static constexpr int wordsLines = 3;
};

// The contacts words may be handed to, in their order: the blocked ones left out.
std::vector<chat::WordsContact> wordsTargets(const std::vector<chat::WordsContact>& contacts);

// The steps of a pick around its sheet: the sheet answers the tapped chat
// id (none when dismissed); a held chat then asks to lift its hold.
struct WordsPick {
  std::function<rt::Task<std::optional<std::string>>(std::vector<chat::WordsContact> shown, std::set<std::string> held)>
      sheet;
  std::function<rt::Task<bool>(std::string chat, std::string name)> liftHold;
  std::function<bool()> still = [] { return true; };
};
rt::Task<std::optional<std::string>> pickWordsChatWith(chat::ChatToolNeighbours& n,
                                                       rt::Task<std::set<std::string>> held, WordsPick pick);

// The sheet itself: the title, the quoted words when given, and one row per
// contact (its face, its name, the held-key mark), or the empty text.
rt::Task<std::optional<std::string>> showWordsSheet(ui::BuildContext& ctx, std::string title, std::string emptyText,
                                                    std::optional<std::string> words,
                                                    std::vector<chat::WordsContact> shown, std::set<std::string> held);

}  // namespace velmo::screens
