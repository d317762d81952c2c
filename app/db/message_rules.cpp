#include "app/db/message_rules.h"

#include <algorithm>
#include <cctype>

namespace velmo::db {

bool isDevId(const std::string& id) {
  std::size_t a = 0, b = id.size();
  while (a < b && std::isspace(static_cast<unsigned char>(id[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(id[b - 1]))) --b;
  if (b - a < 4) return false;
  std::string head = id.substr(a, 4);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "dev:";
}

bool isVoiceName(const std::string& name) { return name == "voice.wav" || name == "voice.ogg"; }

std::set<std::string> capsOfText(const std::optional<std::string>& caps) {
  static const std::set<std::string> known = {"ty", "gs", "fb", "pp", "pq", "dv"};
  std::set<std::string> out;
  if (!caps) return out;
  std::size_t i = 0;
  while (i <= caps->size()) {
    std::size_t j = caps->find(',', i);
    if (j == std::string::npos) j = caps->size();
    std::string w = caps->substr(i, j - i);
    while (!w.empty() && std::isspace(static_cast<unsigned char>(w.back()))) w.pop_back();
    while (!w.empty() && std::isspace(static_cast<unsigned char>(w.front()))) w.erase(w.begin());
    if (known.count(w)) out.insert(w);
    i = j + 1;
  }
  return out;
}

std::int64_t burnStartBy(std::int64_t sentAt, std::int64_t now) { return std::min(sentAt, now) + 86'400'000; }

bool burnWaitsRow(const Row& row) {
  return row["direction"].text() == "in" && !row["burn_secs"].isNull() &&
         (row["burn_at"].isNull() || row["burn_unseen"].intOr(0) == 1);
}

std::int64_t rowWrittenAt(const Row& row) {
  if (auto w = row["written_at"].asInt()) return *w;
  if (auto s = row["sent_at"].asInt()) return *s;
  return 0;
}

int byWritten(std::int64_t aAt, std::int64_t aId, std::int64_t bAt, std::int64_t bId) {
  if (aAt != bAt) return aAt < bAt ? -1 : 1;
  const std::int64_t big = 4'611'686'018'427'387'904LL;
  std::int64_t x = aId < 1 ? big : aId, y = bId < 1 ? big : bId;
  return x < y ? -1 : x > y ? 1 : 0;
}

std::int64_t albumItemBurnAt(std::int64_t own, const std::vector<std::optional<std::int64_t>>& siblings,
                             std::int64_t now) {
  std::optional<std::int64_t> earliest;
  for (auto& s : siblings)
    if (s && (!earliest || *s < *earliest)) earliest = *s;
  if (!earliest) return own;
  return std::min(own, std::max(*earliest, now + 10'000));
}

}  // namespace velmo::db
