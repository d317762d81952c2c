#include "meta/heif_items.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "meta/read_kit.h"

namespace velmo::meta {

namespace {

using ItemBytes = std::span<const std::uint8_t>;

template <std::size_t N>
bool itemAmong(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

constexpr std::array<std::string_view, 11> kPictureCoding = {"hvc1", "hev1", "av01", "avc1", "jpeg", "grid",
                                                             "iovl", "iden", "unci", "j2k1", "vvc1"};
constexpr std::array<std::string_view, 3> kDerivation = {"grid", "iovl", "iden"};
constexpr std::array<std::string_view, 2> kAlphaUrns = {"urn:mpeg:mpegB:cicp:systems:auxiliary:alpha",
                                                        "urn:mpeg:hevc:2015:auxid:1"};
constexpr std::array<std::string_view, 4> kDepthUrns = {"urn:mpeg:hevc:2015:auxid:2",
                                                        "urn:mpeg:mpegB:cicp:systems:auxiliary:depth",
                                                        "urn:com:apple:photo:2018:aux:depth",
                                                        "urn:com:apple:photo:2019:aux:depth"};

// A reader of one table payload: every read past its end raises the table's message.
class TableReader {
 public:
  TableReader(ItemBytes b, const char* message) : b_(b), message_(message) {}
  std::int64_t size() const { return static_cast<std::int64_t>(b_.size()); }
  void need(std::int64_t at, std::int64_t n) const {
    if (at < 0 || n < 0 || at + n > size()) throw IsoError(message_);
  }
  std::int64_t u8(std::int64_t at) const { return need(at, 1), b_[static_cast<std::size_t>(at)]; }
  std::int64_t u16(std::int64_t at) const { return need(at, 2), be16(b_, at); }
  std::int64_t u32(std::int64_t at) const { return need(at, 4), be32(b_, at); }
  // A field of 0, 4 or 8 bytes.
  std::int64_t field(std::int64_t at, int size) const {
    if (size == 0) return 0;
    if (size == 4) return u32(at);
    need(at, 8);
    return be64(b_, at);
  }

 private:
  ItemBytes b_;
  const char* message_;
};

void readIinf(ByteSource& source, const IsoBox& box, HeifMeta& m, BoxCounter& counter) {
  if (box.payloadLength() < 6) throw IsoError("short iinf");
  const Block head = source.read(box.payloadStart, 1);
  const std::int64_t skip = head[0] == 0 ? 6 : 8;
  for (const IsoBox& e : isoBoxes(source, box.payloadStart + skip, box.end, counter)) {
    if (e.type != "infe") continue;
    const Block p = isoPayload(source, e);
    const TableReader t(p.span(), "short infe");
    if (t.size() < 4) throw IsoError("short infe");
    const int version = p[0];
    HeifItem item;
    item.infe = e;
    if (version <= 1) {
      if (t.size() < 8) throw IsoError("short infe");
      item.id = t.u16(4);
    } else {
      const std::int64_t typeAt = version == 2 ? 8 : 10;
      if (t.size() < typeAt + 4) throw IsoError("short infe");
      item.id = version == 2 ? t.u16(4) : t.u32(4);
      item.type = fourcc(p.span(), typeAt);
      std::int64_t at = typeAt + 4;
      if (at < t.size()) {
        while (at < t.size() && p[static_cast<std::size_t>(at)] != 0) ++at;
        ++at;  // past the name's zero
        if (item.type == "mime" && at < t.size()) {
          std::int64_t end = at;
          while (end < t.size() && p[static_cast<std::size_t>(end)] != 0) ++end;
          item.contentType = kit::utf8Lenient(p.chars().substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)));
        }
      }
    }
    m.items[item.id] = item;
  }
}

void readIloc(ByteSource& source, const IsoBox& box, HeifMeta& m) {
  Block p = isoPayload(source, box);
  const TableReader t(p.span(), "short iloc");
  if (t.size() < 8) throw IsoError("short iloc");
  const int version = p[0];
  if (version > 2) throw IsoError("unknown location table");
  m.ilocVersion = version;
  m.ilocHead.assign(p.span().begin(), p.span().begin() + 6);
  const int offsetSize = p[4] >> 4;
  const int lengthSize = p[4] & 15;
  const int baseSize = p[5] >> 4;
  const int indexSize = version >= 1 ? p[5] & 15 : 0;
  for (const int s : {offsetSize, lengthSize, baseSize, indexSize})
    if (s != 0 && s != 4 && s != 8) throw IsoError("odd field size");
  std::int64_t at = 6;
  std::int64_t count = 0;
  if (version == 2) {
    if (t.size() < 10) throw IsoError("short iloc");
    count = t.u32(6);
    at = 10;
  } else {
    count = t.u16(6);
    at = 8;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    HeifPlace place;
    place.entryStart = at;
    const std::int64_t id = version == 2 ? t.u32(at) : t.u16(at);
    at += version == 2 ? 4 : 2;
    if (version >= 1) {
      place.method = static_cast<int>(t.u8(at + 1) & 15);
      at += 2;
    }
    t.need(at, 2);
    at += 2;  // data reference index
    const std::int64_t base = t.field(at, baseSize);
    at += baseSize;
    const std::int64_t extents = t.u16(at);
    at += 2;
    for (std::int64_t k = 0; k < extents; ++k) {
      t.field(at, indexSize);
      at += indexSize;
      const std::int64_t off = t.field(at, offsetSize);
      at += offsetSize;
      const std::int64_t len = t.field(at, lengthSize);
      at += lengthSize;
      place.extents.push_back(HeifExtent{base + off, len});
    }
    place.entryEnd = at;
    m.places[id] = place;
  }
  m.ilocPayload = std::move(p);
}

void readIref(ByteSource& source, const IsoBox& box, HeifMeta& m, BoxCounter& counter) {
  if (box.payloadLength() < 4) throw IsoError("short iref");
  const Block head = source.read(box.payloadStart, 1);
  m.irefVersion = head[0];
  const int idSize = m.irefVersion == 0 ? 2 : 4;
  for (const IsoBox& r : isoBoxes(source, box.payloadStart + 4, box.end, counter)) {
    const Block p = isoPayload(source, r);
    const TableReader t(p.span(), "short reference");
    HeifRef ref;
    ref.type = r.type;
    ref.from = idSize == 2 ? t.u16(0) : t.u32(0);
    const std::int64_t count = t.u16(idSize);
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t at = idSize + 2 + k * idSize;
      ref.to.push_back(idSize == 2 ? t.u16(at) : t.u32(at));
    }
    m.refs.push_back(std::move(ref));
  }
}

void readIprp(ByteSource& source, const IsoBox& box, HeifMeta& m, BoxCounter& counter) {
  const auto kids = isoBoxes(source, box.payloadStart, box.end, counter);
  if (const IsoBox* ipco = firstOf(kids, "ipco"))
    for (const IsoBox& p : isoBoxes(source, ipco->payloadStart, ipco->end, counter)) m.props.push_back(p);
  for (const IsoBox& b : kids) {
    if (b.type != "ipma") continue;
    const Block p = isoPayload(source, b);
    const TableReader t(p.span(), "short ipma");
    if (t.size() < 8) throw IsoError("short ipma");
    m.ipmaVersion = p[0];
    m.ipmaFlags = p[3];
    const std::int64_t count = t.u32(4);
    std::int64_t at = 8;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t id = m.ipmaVersion == 0 ? t.u16(at) : t.u32(at);
      at += m.ipmaVersion == 0 ? 2 : 4;
      const std::int64_t n = t.u8(at++);
      auto& list = m.assocs[id];
      for (std::int64_t k = 0; k < n; ++k) {
        if (m.ipmaFlags & 1) {
          const std::int64_t v = t.u16(at);
          at += 2;
          list.push_back(HeifAssoc{static_cast<int>(v & 0x7FFF), (v & 0x8000) != 0});
        } else {
          const std::int64_t v = t.u8(at++);
          list.push_back(HeifAssoc{static_cast<int>(v & 0x7F), (v & 0x80) != 0});
        }
      }
    }
  }
}

}  // namespace

bool heifPictureCoding(const std::string& type) { return itemAmong(kPictureCoding, type); }

bool HeifItem::isXmp() const {
  if (type != "mime" || !contentType) return false;
  std::string lower = *contentType;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return kit::contains(lower, "rdf+xml") || kit::contains(lower, "xmp");
}

HeifMeta readHeifMeta(ByteSource& source, const IsoBox& meta, BoxCounter& counter) {
  HeifMeta m;
  m.metaBox = meta;
  if (meta.payloadLength() < 4) throw IsoError("short meta box");
  m.metaBoxes = isoBoxes(source, meta.payloadStart + 4, meta.end, counter);
  for (const IsoBox& b : m.metaBoxes) {
    if (b.type == "pitm") {
      const Block p = isoPayload(source, b);
      if (p.size() < 6) throw IsoError("short pitm");
      m.primary = p[0] == 0 ? std::int64_t{be16(p.span(), 4)} : std::int64_t{be32(p.span(), 4)};
    } else if (b.type == "iinf") {
      readIinf(source, b, m, counter);
    } else if (b.type == "iloc") {
      readIloc(source, b, m);
    } else if (b.type == "iref") {
      readIref(source, b, m, counter);
    } else if (b.type == "iprp") {
      readIprp(source, b, m, counter);
    } else if (b.type == "idat") {
      m.idat = b;
    } else if (b.type == "grpl") {
      for (const IsoBox& g : isoBoxes(source, b.payloadStart, b.end, counter)) {
        const Block p = isoPayload(source, g);
        const TableReader t(p.span(), "short group");
        if (t.size() < 12) throw IsoError("short group");
        const std::int64_t n = t.u32(8);
        t.need(12, 4 * n);
        HeifGroup group;
        group.box = g;
        for (std::int64_t k = 0; k < n; ++k) group.ids.push_back(t.u32(12 + 4 * k));
        m.groups.push_back(std::move(group));
      }
    }
  }
  return m;
}

void HeifMeta::index() const {
  if (indexed_) return;
  indexed_ = true;
  for (const HeifRef& r : refs) {
    refsFromIndex_[r.type][r.from].push_back(r);
    std::set<std::int64_t> seen;
    for (const std::int64_t t : r.to)
      if (seen.insert(t).second) refsToIndex_[r.type][t].push_back(r);
  }
}

namespace {
const std::vector<HeifRef>& noRefs() {
  static const std::vector<HeifRef> none;
  return none;
}
}  // namespace

const std::vector<HeifRef>& HeifMeta::refsFrom(const std::string& type, std::int64_t id) const {
  index();
  const auto t = refsFromIndex_.find(type);
  if (t == refsFromIndex_.end()) return noRefs();
  const auto i = t->second.find(id);
  return i == t->second.end() ? noRefs() : i->second;
}

const std::vector<HeifRef>& HeifMeta::refsTo(const std::string& type, std::int64_t id) const {
  index();
  const auto t = refsToIndex_.find(type);
  if (t == refsToIndex_.end()) return noRefs();
  const auto i = t->second.find(id);
  return i == t->second.end() ? noRefs() : i->second;
}

std::optional<std::vector<Ranges::Pair>> HeifMeta::fileRanges(std::int64_t id) const {
  const HeifPlace* p = places.find(id);
  if (!p) return std::vector<Ranges::Pair>{};
  if (p->method == 2) return std::nullopt;
  std::vector<Ranges::Pair> out;
  if (p->method == 1) {
    if (!idat) return std::nullopt;
    for (const auto& e : p->extents) out.emplace_back(idat->payloadStart + e.offset, idat->payloadStart + e.offset + e.length);
    return out;
  }
  for (const auto& e : p->extents) out.emplace_back(e.offset, e.offset + e.length);
  return out;
}

std::optional<std::string> HeifMeta::auxType(ByteSource& source, std::int64_t id) const {
  const auto* list = assocs.find(id);
  if (!list) return std::nullopt;
  for (const HeifAssoc& a : *list) {
    if (a.index < 1 || a.index > static_cast<int>(props.size())) continue;
    const IsoBox& p = props[static_cast<std::size_t>(a.index - 1)];
    if (p.type != "auxC" || p.payloadLength() <= 4) continue;
    const Block b = source.read(p.payloadStart + 4, std::min<std::int64_t>(256, p.payloadLength() - 4));
    std::string urn;
    for (const std::uint8_t c : b.span()) {
      if (c == 0) break;
      urn += static_cast<char>(c);
    }
    return kit::latin1(urn);
  }
  return std::nullopt;
}

std::optional<std::int64_t> HeifMeta::drawnIntoBeside(std::int64_t id, const HeifIdSet& pictures) const {
  if (besideSet_ != &pictures) {
    besideCache_.clear();
    besideSet_ = &pictures;
  }
  if (const auto c = besideCache_.find(id); c != besideCache_.end()) return c->second;
  std::optional<std::int64_t> out;
  for (const HeifRef& r : refsTo("dimg", id)) {
    if (items.contains(r.from) && !pictures.contains(r.from)) {
      out = r.from;
      break;
    }
  }
  besideCache_[id] = out;
  return out;
}

std::optional<std::int64_t> heifShownItem(const HeifMeta& meta) {
  if (!meta.primary) return std::nullopt;
  const HeifItem* p = meta.items.find(*meta.primary);
  if (p && p->type == "tmap") {
    for (const HeifRef& r : meta.refsFrom("dimg", *meta.primary))
      if (!r.to.empty()) return r.to.front();
    return std::nullopt;
  }
  return meta.primary;
}

HeifIdSet heifPictureItems(ByteSource& source, const HeifMeta& meta) {
  HeifIdSet set;
  const auto shown = heifShownItem(meta);
  if (!shown || !meta.items.contains(*shown)) return set;
  std::vector<std::int64_t> stack{*shown};
  set.insert(*shown);
  while (!stack.empty()) {
    const std::int64_t id = stack.back();
    stack.pop_back();
    const HeifItem* item = meta.items.find(id);
    if (item && itemAmong(kDerivation, item->type))
      for (const HeifRef& r : meta.refsFrom("dimg", id))
        for (const std::int64_t t : r.to)
          if (set.insert(t)) stack.push_back(t);
    for (const HeifRef& r : meta.refsTo("auxl", id)) {
      if (set.contains(r.from)) continue;
      const auto urn = meta.auxType(source, r.from);
      if (urn && itemAmong(kAlphaUrns, *urn)) {
        set.insert(r.from);
        stack.push_back(r.from);
      }
    }
  }
  return set;
}

HeifRole heifRole(ByteSource& source, const HeifMeta& meta, std::int64_t id, const HeifIdSet& pictures, int depth) {
  if (pictures.contains(id)) return HeifRole::picture;
  const HeifItem* item = meta.items.find(id);
  if (!item) return HeifRole::other;
  if (item->type == "Exif") return HeifRole::exif;
  if (item->isXmp()) return HeifRole::xmp;
  if (item->type == "tmap") return HeifRole::hdr;
  if (!meta.refsFrom("thmb", id).empty()) return HeifRole::thumbnail;
  if (const auto urn = meta.auxType(source, id)) {
    std::string lower = *urn;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (kit::contains(lower, "hdrgainmap")) return HeifRole::hdr;
    if (itemAmong(kDepthUrns, *urn) || kit::contains(lower, "depth")) return HeifRole::depth;
    if (kit::contains(lower, "matte")) return HeifRole::matte;
    return HeifRole::other;
  }
  for (const HeifRef& r : meta.refsTo("dimg", id)) {
    const HeifItem* from = meta.items.find(r.from);
    if (from && from->type == "tmap") return HeifRole::hdr;
  }
  if (depth < 8)
    if (const auto into = meta.drawnIntoBeside(id, pictures)) return heifRole(source, meta, *into, pictures, depth + 1);
  if (item->type == "mime" || item->type == "uri ") return HeifRole::attached;
  if (heifPictureCoding(item->type)) return HeifRole::another;
  return HeifRole::other;
}

}  // namespace velmo::meta
