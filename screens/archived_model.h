#pragma once
// The archived page's decisions, apart from its elements: its entries (the
// archived one-to-one chats in the application state's order, with the
// developers chat slotted among them), their keys, the count word and the
// sentence of the count line, and the sleeping look of an archived face.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screens/chat_list_model.h"

namespace velmo::screens {

struct ArchivedLook {
  static constexpr double avatar = 44, rowPadX = 16, rowPadY = 10, numberGap = 12, avatarGap = 12;
  static constexpr double number = 10, name = 14, line = 12, lineGap = 2, button = 9, buttonPad = 8;
  static constexpr double buttonPress = 0.9, countText = 15, countPadX = 16, countPadY = 10;
  static constexpr double nothing = 18, footer = 10, footerPadY = 12, footerBorder = 0.5;
  static constexpr double sleepOpacity = 0.6;
  static constexpr int opacityMs = 200, washMs = 160, countMs = 240, countStillMs = 120;
  static constexpr int entranceMs = 400;  // rows first built this soon after the page enter at their slots
  static constexpr double estimatedRow = 64;
};

// One entry: exactly one of a contact and the developers row.
struct ArchivedEntry {
  std::optional<ListContact> contact;
  std::optional<ListDev> dev;
  // The contact's peer id, or "dev".
  std::string key() const;
  bool operator==(const ArchivedEntry&) const = default;
};

// The archived contacts (the archived ones of `contacts`, in order) with the
// developers row, when it is there and archived, at its slot among them.
std::vector<ArchivedEntry> archivedEntries(const std::vector<ListContact>& contacts, const std::optional<ListDev>& dev);

// "No" to "Ten" for 0 to 10, then the number in digits.
std::string archivedCountWord(std::int64_t n);
// The sentence after the count word: the one-chat sentence for 1, else the many-chats one.
std::string archivedCountSentence(std::int64_t n);

// The grey colour matrix of a sleeping face: each of red, green and blue
// becomes 0.5 R + 0.35 G + 0.15 B − 10; alpha unchanged.
const std::array<double, 20>& archivedSleepMatrix();

}  // namespace velmo::screens
