#include "screens/archived_model.h"

#include "l10n/l10n.h"

namespace velmo::screens {

std::string ArchivedEntry::key() const { return contact ? contact->peerId : std::string("dev"); }

std::vector<ArchivedEntry> archivedEntries(const std::vector<ListContact>& contacts, const std::optional<ListDev>& dev) {
  std::vector<ListContact> archived;
  for (const ListContact& c : contacts) {
    if (c.archived) archived.push_back(c);
  }
  std::vector<ArchivedEntry> out;
  out.reserve(archived.size() + 1);
  for (const ListContact& c : archived) out.push_back({.contact = c});
  if (dev && dev->archived) {
    const std::size_t at = devSlot(*dev, archived);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), ArchivedEntry{.dev = *dev});
  }
  return out;
}

std::string archivedCountWord(std::int64_t n) {
  const auto& l = loc::l10n();
  switch (n) {
    case 0: return l.archivedCount0();
    case 1: return l.archivedCount1();
    case 2: return l.archivedCount2();
    case 3: return l.archivedCount3();
    case 4: return l.archivedCount4();
    case 5: return l.archivedCount5();
    case 6: return l.archivedCount6();
    case 7: return l.archivedCount7();
    case 8: return l.archivedCount8();
    case 9: return l.archivedCount9();
    case 10: return l.archivedCount10();
    default: return std::to_string(n);
  }
}

std::string archivedCountSentence(std::int64_t n) {
  const auto& l = loc::l10n();
  return n == 1 ? l.archivedChatRestingHereIt() : l.archivedChatsRestingHere();
}

const std::array<double, 20>& archivedSleepMatrix() {
  static const std::array<double, 20> m{0.5, 0.35, 0.15, 0, -10,  //
                                        0.5, 0.35, 0.15, 0, -10,  //
                                        0.5, 0.35, 0.15, 0, -10,  //
                                        0,   0,    0,    1, 0};
  return m;
}

}  // namespace velmo::screens
