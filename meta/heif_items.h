#pragma once
// The item tables of a HEIF or AVIF "meta" box as one model: items, their
// locations (with the raw table versions, field sizes and each entry's byte
// span, so that a cleaner can write them again unchanged), references,
// properties and their associations, entity groups and the "idat" box. It
// answers which item is shown, which items make up the shown picture, what role
// every other item plays and where an item's bytes lie. Faults raise IsoError.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meta/iso.h"

namespace velmo::meta {

struct HeifItem {
  std::int64_t id = 0;
  std::string type;  // of an "infe" of version 2 or higher; empty for 0 and 1
  std::optional<std::string> contentType;  // of a "mime" item
  IsoBox infe;
  bool isXmp() const;
};

struct HeifExtent {
  std::int64_t offset = 0;  // base offset plus extent offset
  std::int64_t length = 0;  // 0 as stored
};

struct HeifPlace {
  int method = 0;  // 0 file offset, 1 offset in "idat", 2 offset in another item
  std::vector<HeifExtent> extents;
  std::int64_t entryStart = 0;  // the entry's span in the "iloc" payload
  std::int64_t entryEnd = 0;
};

struct HeifRef {
  std::string type;
  std::int64_t from = 0;
  std::vector<std::int64_t> to;
};

struct HeifAssoc {
  int index = 0;  // from 1; 0 means none
  bool essential = false;
};

struct HeifGroup {
  std::vector<std::int64_t> ids;
  IsoBox box;
};

enum class HeifRole { picture, another, exif, xmp, thumbnail, depth, matte, hdr, attached, other };

// A map that keeps the order in which keys first appeared.
template <class V>
class OrderedMap {
 public:
  V& operator[](std::int64_t key) {
    auto it = index_.find(key);
    if (it == index_.end()) {
      index_[key] = entries_.size();
      entries_.emplace_back(key, V{});
      return entries_.back().second;
    }
    return entries_[it->second].second;
  }
  const V* find(std::int64_t key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::int64_t key) const { return index_.count(key) > 0; }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<std::int64_t, V>> entries_;
  std::map<std::int64_t, std::size_t> index_;
};

// The picture set: insertion-ordered item IDs.
struct HeifIdSet {
  std::vector<std::int64_t> order;
  std::set<std::int64_t> has;
  bool insert(std::int64_t id) {
    if (!has.insert(id).second) return false;
    order.push_back(id);
    return true;
  }
  bool contains(std::int64_t id) const { return has.count(id) > 0; }
  bool empty() const { return order.empty(); }
};

struct HeifMeta {
  IsoBox metaBox;
  std::vector<IsoBox> metaBoxes;
  std::optional<std::int64_t> primary;
  OrderedMap<HeifItem> items;
  OrderedMap<HeifPlace> places;
  int ilocVersion = 0;
  std::vector<std::uint8_t> ilocHead;
  Block ilocPayload;  // the old location table, for copying entries
  std::vector<HeifRef> refs;
  int irefVersion = 0;
  std::vector<IsoBox> props;
  OrderedMap<std::vector<HeifAssoc>> assocs;
  int ipmaVersion = 0;
  int ipmaFlags = 0;
  std::vector<HeifGroup> groups;
  std::optional<IsoBox> idat;

  // Byte ranges of an item: empty without a place, none for method 2 or for
  // method 1 without an "idat".
  std::optional<std::vector<Ranges::Pair>> fileRanges(std::int64_t id) const;
  // Views into the model's indexes (empty when none); valid while it lives.
  const std::vector<HeifRef>& refsFrom(const std::string& type, std::int64_t id) const;
  const std::vector<HeifRef>& refsTo(const std::string& type, std::int64_t id) const;
  // The URN of the item's first "auxC" property.
  std::optional<std::string> auxType(ByteSource& source, std::int64_t id) const;
  // The first item outside the picture set that draws this one in.
  std::optional<std::int64_t> drawnIntoBeside(std::int64_t id, const HeifIdSet& pictures) const;

 private:
  void index() const;
  mutable bool indexed_ = false;
  mutable std::map<std::string, std::map<std::int64_t, std::vector<HeifRef>>> refsFromIndex_;
  mutable std::map<std::string, std::map<std::int64_t, std::vector<HeifRef>>> refsToIndex_;
  mutable const HeifIdSet* besideSet_ = nullptr;
  mutable std::map<std::int64_t, std::optional<std::int64_t>> besideCache_;
};

HeifMeta readHeifMeta(ByteSource& source, const IsoBox& meta, BoxCounter& counter);
std::optional<std::int64_t> heifShownItem(const HeifMeta& meta);
HeifIdSet heifPictureItems(ByteSource& source, const HeifMeta& meta);
HeifRole heifRole(ByteSource& source, const HeifMeta& meta, std::int64_t id, const HeifIdSet& pictures, int depth = 0);

bool heifPictureCoding(const std::string& type);

}  // namespace velmo::meta
