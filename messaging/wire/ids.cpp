#include "messaging/wire/ids.h"

#include <sodium.h>

#include <algorithm>

#include "runtime/encoding.h"

namespace velmo::messaging {

std::string newMsgUid() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  out.reserve(kMsgUidLength);
  while (out.size() < kMsgUidLength) {
    std::uint8_t b = 0;
    randombytes_buf(&b, 1);
    // 252 = 7 × 36: a byte at or above it is drawn again, so every character is equally likely.
    if (b >= 252) continue;
    out += kAlphabet[b % 36];
  }
  return out;
}

namespace {
// Hostile stamps must not overflow: the difference held to the 64-bit range.
std::int64_t minus(std::int64_t a, std::int64_t b) {
  std::int64_t d = 0;
  if (__builtin_sub_overflow(a, b, &d)) return b > 0 ? INT64_MIN : INT64_MAX;
  return d;
}
}  // namespace

std::int64_t writtenAtOf(std::optional<std::int64_t> claimed, std::int64_t arrival, std::optional<ReachWindow> window,
                         std::optional<std::int64_t> joinedAt, std::optional<std::int64_t> wrappedAt) {
  const std::int64_t base = window ? window->until : arrival;
  std::int64_t lag = 0;
  if (claimed && wrappedAt) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(*wrappedAt, *claimed, &d)) d = *wrappedAt > *claimed ? kMaxLagMs : 0;
    lag = std::clamp<std::int64_t>(d, 0, kMaxLagMs);
  }
  const std::int64_t latest = minus(base, lag);
  std::int64_t floor = minus(base, kMaxBackMs);
  if (window && window->from > 0) floor = std::max(floor, minus(window->from, lag));
  const std::optional<std::int64_t> claim = claimed ? claimed : wrappedAt;
  std::int64_t result = latest;
  if (claim) result = std::clamp(*claim, std::min(floor, latest), latest);
  if (joinedAt) result = std::max(result, std::min(*joinedAt, base));
  return result;
}

namespace {
constexpr std::size_t kRatchetKey = 32;
constexpr std::size_t kMessageHeader = 1 + kRatchetKey + 4 + 4 + 4;

std::optional<std::uint64_t> varint(const std::uint8_t* p, std::size_t n, std::size_t& i) {
  std::uint64_t v = 0;
  for (int shift = 0; i < n; shift += 7) {
    const std::uint8_t b = p[i++];
    if (shift == 63 && (b & 0x7F) > 1) return std::nullopt;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
    if (shift >= 63) return std::nullopt;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::map<std::uint64_t, ProtoValue>> _fields(const std::uint8_t* p, std::size_t n) {
  std::map<std::uint64_t, ProtoValue> out;
  std::size_t i = 0;
  while (i < n) {
    const auto key = varint(p, n, i);
    if (!key) return std::nullopt;
    const std::uint64_t type = *key & 7, number = *key >> 3;
    if (type == 0) {
      const auto v = varint(p, n, i);
      if (!v) return std::nullopt;
      out[number] = *v;
    } else if (type == 2) {
      const auto len = varint(p, n, i);
      if (!len || *len > n - i) return std::nullopt;
      out[number] = std::vector<std::uint8_t>(p + i, p + i + *len);
      i += *len;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::pair<std::string, std::uint64_t>> _place(const std::string& sealedText) {
  const auto raw = rt::fromBase64(sealedText);
  if (!raw || raw->size() < 2) return std::nullopt;
  const std::uint8_t kind = (*raw)[0];
  std::vector<std::uint8_t> message;
  if (kind == 3) {
    const auto outer = _fields(raw->data() + 2, raw->size() - 2);
    if (!outer) return std::nullopt;
    const auto it = outer->find(4);
    if (it == outer->end() || !std::holds_alternative<std::vector<std::uint8_t>>(it->second)) return std::nullopt;
    message = std::get<std::vector<std::uint8_t>>(it->second);
  } else if (kind == 2) {
    message.assign(raw->begin() + 1, raw->end());
  } else {
    return std::nullopt;
  }
  // An ordinary message of our Signal library: the version byte, the sender's
  // ratchet key, the counter (big-endian), the previous chain's length, the
  // epoch, then the sealed body.
  if (message.size() <= kMessageHeader) return std::nullopt;
  const std::vector<std::uint8_t> ratchet(message.begin() + 1, message.begin() + 1 + kRatchetKey);
  std::uint64_t counter = 0;
  for (std::size_t k = 0; k < 4; ++k) counter = counter << 8 | message[1 + kRatchetKey + k];
  return std::make_pair(rt::toBase64(ratchet), counter);
}

bool keepsArrivalOrder(const std::string& tag) { return tag.starts_with("room:") || tag.starts_with("roomfc:"); }

namespace {
// Sorts each group by its key (then input position) and writes it back into
// the group's positions in ascending order.
template <class Key>
void regroup(std::vector<std::size_t>& order, std::map<std::string, std::vector<std::pair<Key, std::size_t>>>& groups) {
  for (auto& [name, members] : groups) {
    if (members.size() < 2) continue;
    std::vector<std::size_t> slots;
    for (auto& m : members) slots.push_back(m.second);
    std::sort(members.begin(), members.end());
    std::sort(slots.begin(), slots.end());
    for (std::size_t k = 0; k < slots.size(); ++k) order[slots[k]] = members[k].second;
  }
}
}  // namespace

std::vector<std::size_t> sendOrderOf(std::size_t count, const std::function<std::string(std::size_t)>& tagOf,
                                     const std::function<std::string(std::size_t)>& sealedOf) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::size_t>>> groups;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string tag = tagOf(i);
    if (keepsArrivalOrder(tag)) continue;
    const auto place = _place(sealedOf(i));
    if (!place) continue;
    groups[tag + " " + place->first].emplace_back(place->second, i);
  }
  regroup(order, groups);
  return order;
}

std::vector<std::size_t> roomOrderOf(std::size_t count, const std::function<std::string(std::size_t)>& tagOf,
                                     const std::function<RoomPlace(std::size_t)>& placeOf) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::vector<bool> last(count, false);
  std::vector<RoomPlace> places(count);
  std::map<std::string, std::vector<std::pair<std::int64_t, std::size_t>>> groups;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string tag = tagOf(i);
    if (!tag.starts_with("room:")) continue;
    places[i] = placeOf(i);
    if (places[i].number)
      groups[tag].emplace_back(*places[i].number, i);
    else if (places[i].shrinks)
      last[i] = true;
  }
  for (auto& [tag, members] : groups) {
    std::vector<std::size_t> slots;
    for (auto& m : members) slots.push_back(m.second);
    std::sort(members.begin(), members.end());
    std::sort(slots.begin(), slots.end());
    for (std::size_t k = 0; k < slots.size(); ++k) {
      order[slots[k]] = members[k].second;
      if (places[members[k].second].shrinks) last[slots[k]] = true;
    }
  }
  std::vector<std::size_t> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k)
    if (!last[k]) out.push_back(order[k]);
  for (std::size_t k = 0; k < count; ++k)
    if (last[k]) out.push_back(order[k]);
  return out;
}

}  // namespace velmo::messaging
