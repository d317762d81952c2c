#include "groups/polls.h"

#include <algorithm>

#include "l10n/icu_text.h"
#include "runtime/utf8.h"

namespace velmo::groups {

namespace {

bool pollSpaceAt(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// A text in lower case, for telling repeats apart.
std::string pollLower(const std::string& s) {
  icu::UnicodeString u = loc::fromUtf8(s);
  u.toLower();
  return loc::toUtf8(u);
}

}  // namespace

std::string trimPollText(std::string_view text) {
  const std::u32string cps = rt::toUtf32(text);
  std::size_t a = 0, b = cps.size();
  while (a < b && pollSpaceAt(cps[a])) ++a;
  while (b > a && pollSpaceAt(cps[b - 1])) --b;
  return rt::toUtf8(std::u32string_view(cps).substr(a, b - a));
}

std::set<std::int64_t> PollTally::leaders() const {
  std::int64_t most = 0;
  for (std::int64_t c : counts) most = std::max(most, c);
  std::set<std::int64_t> out;
  if (most == 0) return out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == most) out.insert(std::int64_t(i));
  }
  return out;
}

double PollTally::share(std::size_t option) const {
  if (total <= 0 || option >= counts.size()) return 0;
  return double(counts[option]) / double(total);
}

std::vector<std::int64_t> cleanChoices(const std::vector<std::int64_t>& raw, const db::PollSpec& spec) {
  const auto n = std::int64_t(spec.options.size());
  std::vector<std::int64_t> out;
  for (std::int64_t c : raw) {
    if (c >= 0 && c < n) out.push_back(c);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (!spec.multi && out.size() > 1) out.resize(1);
  return out;
}

std::vector<std::int64_t> cleanChoices(const nlohmann::json& raw, const db::PollSpec& spec) {
  if (!raw.is_array()) return {};
  const auto n = std::uint64_t(spec.options.size());
  std::vector<std::int64_t> ints;
  for (const auto& e : raw) {
    if (e.is_number_unsigned()) {
      const auto u = e.get<std::uint64_t>();
      if (u < n) ints.push_back(std::int64_t(u));
    } else if (e.is_number_integer()) {
      ints.push_back(e.get<std::int64_t>());
    }
  }
  return cleanChoices(ints, spec);
}

std::map<std::string, std::vector<std::int64_t>> cleanFinal(const nlohmann::json& raw, const db::PollSpec& spec) {
  std::map<std::string, std::vector<std::int64_t>> out;
  if (!raw.is_object()) return out;
  for (const auto& [key, value] : raw.items()) {
    if (key.empty() || !value.is_array()) continue;
    auto c = cleanChoices(value, spec);
    if (!c.empty()) out.emplace(key, std::move(c));
  }
  return out;
}

PollTally tallyPoll(const db::PollSpec& spec, const PollVotes& votes, std::string_view me) {
  PollTally t;
  t.counts.assign(spec.options.size(), 0);
  t.voters.assign(spec.options.size(), {});
  for (const auto& [voter, vote] : votes) {
    const auto chosen = cleanChoices(vote.choices, spec);
    if (chosen.empty()) continue;
    for (std::int64_t i : chosen) {
      ++t.counts[std::size_t(i)];
      t.voters[std::size_t(i)].push_back(voter);
    }
    if (voter == me) t.mine = chosen;
    ++t.total;
  }
  return t;
}

PollTally tallyPoll(const db::PollSpec& spec, const std::map<std::string, db::PollVote>& votes, std::string_view me) {
  return tallyPoll(spec, PollVotes(votes.begin(), votes.end()), me);
}

std::optional<PollDraft> tidyDraft(std::string_view question, const std::vector<std::string>& options) {
  PollDraft d;
  d.question = trimPollText(question);
  const std::size_t q = rt::utf16Length(d.question);
  if (q == 0 || q > kPollQuestionLongest) return std::nullopt;
  std::set<std::string> seen;
  for (const std::string& raw : options) {
    std::string o = trimPollText(raw);
    const std::size_t n = rt::utf16Length(o);
    if (n == 0) continue;
    if (n > kPollOptionLongest) return std::nullopt;
    if (!seen.insert(pollLower(o)).second) continue;
    d.options.push_back(std::move(o));
  }
  if (d.options.size() < kPollOptionsLeast || d.options.size() > kPollOptionsMost) return std::nullopt;
  return d;
}

}  // namespace velmo::groups
