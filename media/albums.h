#pragma once
// Albums: several pictures and videos sent together travel as separate
// messages, each with an album tag (the album's id, its number of members and
// the member's place). Here: the tag's row and wire forms with their checks,
// the planner that splits picked items into albums of at most ten, the index
// that groups a conversation's loaded messages into album runs, the grid of an
// album bubble, where the album viewer opens, and the album's shared burn clock
// and reactions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/message_rows.h"
#include "app/db/sql.h"

namespace velmo::media {

inline constexpr std::size_t kAlbumMax = 10;          // members of one planned album
inline constexpr std::int64_t kAlbumMinMembers = 2;   // a tag's n
inline constexpr std::int64_t kAlbumMaxMembers = 32;
inline constexpr std::int64_t kAlbumWindowMs = 600'000;
inline constexpr double kAlbumGap = 2;                // logical pixels between cells

// ---- the tag

// A tag of raw values: none unless the id is 16 to 32 lowercase hexadecimal
// digits, n and i are whole numbers (2.0 counts), 2 <= n <= 32 and 0 <= i < n.
std::optional<db::AlbumTag> albumTagOf(const db::Value& id, const db::Value& n, const db::Value& i);
bool albumTagValid(const db::AlbumTag& tag);
// The columns "album_id", "album_n" and "album_i" of a message row.
std::optional<db::AlbumTag> albumTagOfRow(const db::Row& row);
db::Row albumTagToRow(const db::AlbumTag& tag);
// The envelope's {"id", "n", "i"}; none unless the value is a map.
std::optional<db::AlbumTag> albumTagFromWire(const nlohmann::json& v);
nlohmann::json albumTagToWire(const db::AlbumTag& tag);
// "AlbumTag(<id>, <i> of <n>)".
std::string albumTagText(const db::AlbumTag& tag);
bool albumTagSame(const db::AlbumTag& a, const db::AlbumTag& b);
// A fresh album id: 16 lowercase hexadecimal digits from the secure source.
std::string freshAlbumId();

// ---- the planner

// The sizes of the batches of count items: as few batches of at most ten as
// will do, the first ones one larger when the count does not divide evenly.
std::vector<std::size_t> albumBatchSizes(std::size_t count);

template <class T>
std::vector<std::vector<T>> albumBatches(std::vector<T> items) {
  std::vector<std::vector<T>> out;
  std::size_t at = 0;
  for (std::size_t size : albumBatchSizes(items.size())) {
    std::vector<T> batch;
    for (std::size_t k = 0; k < size; ++k) batch.push_back(std::move(items[at++]));
    out.push_back(std::move(batch));
  }
  return out;
}

template <class T>
struct PlannedItem {
  std::optional<db::AlbumTag> album;
  std::string caption;
  T item;
};

// The items in order, each batch of two or more under a fresh album id; with
// alone every item stands by itself. The caption goes to the first item only.
template <class T>
std::vector<PlannedItem<T>> albumPlan(std::vector<T> items, const std::string& caption, bool alone = false) {
  std::vector<std::vector<T>> batches;
  if (alone) {
    for (auto& it : items) batches.push_back({std::move(it)});
  } else {
    batches = albumBatches(std::move(items));
  }
  std::vector<PlannedItem<T>> out;
  for (auto& batch : batches) {
    const std::string id = batch.size() >= 2 ? freshAlbumId() : std::string();
    const auto n = static_cast<std::int64_t>(batch.size());
    for (std::size_t k = 0; k < batch.size(); ++k) {
      PlannedItem<T> p{std::nullopt, out.empty() ? caption : std::string(), std::move(batch[k])};
      if (n >= 2) p.album = db::AlbumTag{id, n, static_cast<std::int64_t>(k)};
      out.push_back(std::move(p));
    }
  }
  return out;
}

// ---- runs of a conversation

// One album as found in a message list. M is a pointer-like message handle
// (a shared pointer or a plain pointer): runs know messages by identity.
template <class M>
struct AlbumRun {
  db::AlbumTag tag;
  std::vector<std::optional<M>> slots;  // n places
  std::int64_t at = 0;                  // the opening message's time, ms
  M first;                              // the first member met in list order

  std::vector<M> present() const {
    std::vector<M> out;
    for (const auto& s : slots)
      if (s) out.push_back(*s);
    return out;
  }
  M anchor() const {
    for (const auto& s : slots)
      if (s) return *s;
    return first;
  }
  // Every place (empty ones as gaps) once place 0 is there; else the present
  // members closed up.
  std::vector<std::optional<M>> drawn() const {
    if (!slots.empty() && slots.front()) return slots;
    std::vector<std::optional<M>> out;
    for (const auto& s : slots)
      if (s) out.push_back(s);
    return out;
  }
  // The text of the first present member whose text is not blank, untrimmed.
  std::string caption(const std::function<std::string(const M&)>& textOf) const {
    for (const auto& s : slots) {
      if (!s) continue;
      std::string t = textOf(*s);
      if (t.find_first_not_of(" \t\n\r\f\v") != std::string::npos) return t;
    }
    return {};
  }
};

// A lone message whose picture is still being prepared, drawn as a one-cell
// grid (its tag stands outside the tag's rules).
template <class M>
AlbumRun<M> albumRunOfOne(const M& m, std::int64_t at) {
  return AlbumRun<M>{db::AlbumTag{"", 1, 0}, {std::optional<M>(m)}, at, m};
}

bool albumInWindow(std::int64_t a, std::int64_t b);

template <class M>
class AlbumIndex {
 public:
  using Run = AlbumRun<M>;
  AlbumIndex() = default;
  AlbumIndex(const std::vector<M>& messages, const std::function<bool(const M&)>& accept,
             const std::function<std::string(const M&)>& key,
             const std::function<std::optional<db::AlbumTag>(const M&)>& tag,
             const std::function<std::int64_t(const M&)>& time) {
    for (const M& m : messages) {
      const auto t = tag(m);
      if (!t || !accept(m)) continue;
      std::string k = key(m);
      k.push_back('\0');
      k += t->id;
      auto& run = runs_[k];
      if (!run) {
        run = std::make_shared<Run>();
        run->tag = *t;
        run->slots.resize(static_cast<std::size_t>(t->n));
        run->at = time(m);
        run->first = m;
      }
      if (t->n != run->tag.n || t->i < 0 || t->i >= t->n) continue;
      auto& slot = run->slots[static_cast<std::size_t>(t->i)];
      if (slot) continue;
      if (!albumInWindow(time(m), run->at)) continue;
      slot = m;
      byMessage_[idOf(m)] = run;
    }
  }
  // The run a message belongs to, or none.
  const Run* runOf(const M& m) const {
    auto it = byMessage_.find(idOf(m));
    return it == byMessage_.end() ? nullptr : it->second.get();
  }
  // True when the message's row folds into the row of its run's first member.
  bool hidden(const M& m) const {
    const Run* r = runOf(m);
    return r && idOf(r->first) != idOf(m);
  }
  const std::map<std::string, std::shared_ptr<Run>>& runs() const { return runs_; }

 private:
  static const void* idOf(const M& m) { return static_cast<const void*>(&*m); }
  std::map<std::string, std::shared_ptr<Run>> runs_;
  std::unordered_map<const void*, std::shared_ptr<Run>> byMessage_;
};

// ---- the grid

struct AlbumCell {
  std::size_t index = 0;  // position among the drawn items
  double left = 0, top = 0, right = 0, bottom = 0;
  std::size_t more = 0;   // items beyond the four drawn (fourth cell only)
  bool operator==(const AlbumCell&) const = default;
};

// What the conversation screens give the album grid for one item.
struct AlbumTile {
  std::optional<std::string> path;     // the picture or the video file; none while not stored
  bool video = false;
  bool lost = false;                   // no file, and none will come
  std::optional<std::string> sending;  // the uid of an own item still sending
  std::optional<std::string> waiting;  // the uid of an incoming item with a file wait
  bool operator==(const AlbumTile&) const = default;
};

// The grid's height for count drawn items at width w.
double albumGridHeight(std::size_t count, double width);
std::vector<AlbumCell> albumCells(std::size_t count, double width);

// Where the viewer opens when place t is tapped: the position, among the
// places with a path, of the first at or after t (else the last); none when
// no place has a path.
std::optional<std::size_t> albumOpenAt(std::size_t place, const std::vector<std::optional<std::string>>& paths);

// ---- the shared clock and reactions

// The earliest of the burn times, or none.
std::optional<std::int64_t> albumBurnAt(const std::vector<std::optional<std::int64_t>>& times);
// The burn time to store for a member that wants to burn at wanted: the album's
// time once a member's clock runs, never sooner than 10 s from now and never
// later than wanted.
std::int64_t albumItemBurnAt(std::int64_t wanted, const std::vector<std::optional<std::int64_t>>& members,
                             std::int64_t now);
// The members' reactions merged in member order: a person's first reaction wins.
std::map<std::string, std::string> albumReactions(const std::vector<std::map<std::string, std::string>>& maps);

// The uid that marks an album as gone: "al:" + id.
std::string albumGoneUid(std::string_view albumId);

}  // namespace velmo::media
