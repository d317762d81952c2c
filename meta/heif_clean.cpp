#include "meta/heif_clean.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "meta/heif_items.h"
#include "meta/icc.h"
#include "meta/iso.h"
#include "meta/meta_reader_readers.h"
#include "meta/mp4_clean.h"
#include "meta/mp4_tracks.h"

namespace velmo::meta {

namespace {

using CleanBytes = std::vector<std::uint8_t>;

struct Refused {};

void cleanPut(CleanBytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
void cleanBe16(CleanBytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
void cleanBe32(CleanBytes& out, std::uint32_t v) {
  cleanBe16(out, v >> 16);
  cleanBe16(out, v & 0xFFFF);
}
void cleanId(CleanBytes& out, std::int64_t id, bool wide) {
  if (wide) cleanBe32(out, static_cast<std::uint32_t>(id));
  else cleanBe16(out, static_cast<std::uint32_t>(id));
}
CleanBytes cleanBox(std::string_view type, const CleanBytes& payload) {
  CleanBytes out;
  cleanBe32(out, static_cast<std::uint32_t>(8 + payload.size()));
  cleanPut(out, type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
void cleanAppend(CleanBytes& out, std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }

bool overlaps(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) { return a < d && c < b; }

class HeifCleaner {
 public:
  explicit HeifCleaner(const CleanBytes& in) : in_(in), src_(in) {}

  Picture run(const Picture& input) {
    const auto boxes = isoBoxes(src_, 0, src_.length(), counter_);
    if (boxes.empty() || boxes.front().type != "ftyp" || firstOf(boxes, "mini")) return nullptr;
    const IsoBox* metaBox = firstOf(boxes, "meta");
    if (!metaBox) return nullptr;
    meta_ = readHeifMeta(src_, *metaBox, counter_);
    pictures_ = heifPictureItems(src_, meta_);
    if (pictures_.empty()) return nullptr;
    // A picture item of no known coding (or without a type) is what a reader
    // reports as an unknown item; it cannot be made clean here.
    // A picture made from an item the item table does not list is a broken
    // file: nothing would claim that item's data once the tables are rewritten.
    for (const std::int64_t id : pictures_.order) {
      const HeifItem* it = meta_.items.find(id);
      if (!it || !heifPictureCoding(it->type)) return nullptr;
    }
    const std::int64_t length = src_.length();

    std::int64_t dataEnd = metaBox->end;
    for (const std::int64_t id : pictures_.order) {
      const HeifPlace* place = meta_.places.find(id);
      if (!place) continue;
      // 2: data taken from another item; above 2: no method this cleaner knows.
      if (place->method >= 2) return nullptr;
      if (place->method == 1) {
        if (!meta_.idat) return nullptr;
        for (const auto& e : place->extents)
          idatRanges_.add(e.offset, e.length == 0 ? meta_.idat->payloadLength() : e.offset + e.length);
        continue;
      }
      for (const auto& e : place->extents) {
        const std::int64_t end = e.length == 0 ? length : e.offset + e.length;
        if (e.offset < 0 || end > length || overlaps(e.offset, end, metaBox->start, metaBox->end)) return nullptr;
        fileRanges_.add(e.offset, end);
        dataEnd = std::max(dataEnd, end);
      }
    }
    const bool sequence = heifIsSequence(src_, boxes);

    // Which top-level boxes go.
    std::vector<bool> goes(boxes.size(), false);
    bool appended = false;
    bool firstMeta = true;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      const IsoBox& b = boxes[i];
      const bool late = b.start >= dataEnd;
      if (late && b.type == "ftyp") appended = true;
      if (appended) {
        goes[i] = true;
        continue;
      }
      static constexpr std::array<std::string_view, 6> kStay = {"ftyp", "meta", "mdat", "free", "skip", "moov"};
      bool stay = std::find(kStay.begin(), kStay.end(), b.type) != kStay.end();
      if (late && (b.type == "moov" || b.type == "mdat") && !sequence) stay = false;
      if (b.type == "moov" && !sequence) stay = false;
      // A second file-type box starts an appended file: it never stays (a
      // reader takes it for a motion video wherever it lies).
      if (b.type == "ftyp") stay = false;
      if (b.type == "meta") {
        if (b.start != metaBox->start) stay = false;
      }
      goes[i] = !stay;
    }
    (void)firstMeta;
    std::optional<Mp4Layout> layout;
    if (sequence) {
      for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].type == "moov" && !goes[i]) {
          layout = readMp4LayoutOf(src_, boxes, counter_);
          fileRanges_.addAll(layout->keptSamples());
          break;
        }
    }
    const auto files = fileRanges_.merged();
    // Picture data and kept samples lie in media data: anywhere else (a filler
    // box, a header) the cleaning would zero or overwrite them.
    for (const Ranges::Pair& f : files)
      if (std::none_of(boxes.begin(), boxes.end(), [&](const IsoBox& m) {
            return m.type == "mdat" && m.payloadStart <= f.first && f.second <= m.end;
          }))
        return nullptr;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (!goes[i]) continue;
      for (const auto& [a, b] : files)
        if (overlaps(a, b, boxes[i].start, boxes[i].end)) return nullptr;
    }

    CleanBytes body;
    try {
      body = metaBody(*metaBox);
    } catch (const Refused&) {
      return nullptr;
    }
    CleanBytes out = in_;
    std::copy(body.begin(), body.end(), out.begin() + metaBox->payloadStart);

    bool tmapPicture = false;
    for (const std::int64_t id : pictures_.order)
      if (const HeifItem* it = meta_.items.find(id); it && it->type == "tmap") tmapPicture = true;
    const IsoBox& ftyp = boxes.front();
    if (!tmapPicture && ftyp.payloadLength() >= 8) {
      for (std::int64_t at = ftyp.payloadStart + 8; at + 4 <= ftyp.end; at += 4)
        if (std::memcmp(out.data() + at, "tmap", 4) == 0) std::memcpy(out.data() + at, out.data() + ftyp.payloadStart, 4);
    }
    std::span<std::uint8_t> view(out);
    MemoryPatch patch(view);
    if (layout) cleanMoov(src_, patch, *layout);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const IsoBox& b = boxes[i];
      if (goes[i]) continue;
      if (b.type == "mdat")
        for (const auto& [a, e] : Ranges::gaps(files, b.payloadStart, b.end)) patch.zero(a, e);
      if (b.type == "free" || b.type == "skip") patch.zero(b.payloadStart, b.end);
    }
    for (const auto& [id, item] : meta_.items) {
      if (pictures_.contains(id)) continue;
      const HeifPlace* place = meta_.places.find(id);
      if (!place || place->method != 0) continue;
      for (const auto& e : place->extents) {
        if (e.length == 0) continue;
        const std::int64_t a = std::clamp<std::int64_t>(e.offset, 0, length);
        const std::int64_t b = std::clamp<std::int64_t>(e.offset + e.length, 0, length);
        if (a >= b || overlaps(a, b, metaBox->start, metaBox->end)) continue;
        // Only media data is zeroed: an extent that reaches into a box header
        // or the file-type box would break the file it is meant to clean.
        const bool inMedia = std::any_of(boxes.begin(), boxes.end(), [&](const IsoBox& m) {
          return m.type == "mdat" && m.payloadStart <= a && b <= m.end;
        });
        if (!inMedia) continue;
        if (std::any_of(files.begin(), files.end(), [&](const Ranges::Pair& f) { return overlaps(a, b, f.first, f.second); }))
          continue;
        patch.zero(a, b);
      }
    }
    std::int64_t cut = length;
    for (std::size_t i = boxes.size(); i-- > 0 && goes[i];) cut = boxes[i].start;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (goes[i] && boxes[i].start < cut) patch.neuter(boxes[i]);
    out.resize(static_cast<std::size_t>(cut));
    if (out == in_) return input;
    return pictureOf(std::move(out));
  }

 private:
  bool picture(std::int64_t id) const { return pictures_.contains(id); }

  CleanBytes metaBody(const IsoBox& metaBox) {
    const std::int64_t oldLength = metaBox.payloadLength();
    // Each table is written once from the model; a meta box that holds one
    // twice (the model keeps the last) cannot be written again faithfully.
    for (const std::string_view table : {"hdlr", "pitm", "iinf", "iloc", "iref", "iprp", "idat", "grpl", "dinf"})
      if (std::count_if(meta_.metaBoxes.begin(), meta_.metaBoxes.end(), [&](const IsoBox& b) { return b.type == table; }) > 1)
        throw Refused{};
    CleanBytes out;
    cleanAppend(out, src_.read(metaBox.payloadStart, 4).span());
    // The kept properties and their new indexes.
    const int propCount = static_cast<int>(meta_.props.size());
    std::vector<int> kept;
    for (const std::int64_t id : pictures_.order) {
      const auto* list = meta_.assocs.find(id);
      if (!list) continue;
      for (const HeifAssoc& a : *list) {
        if (a.index < 1 || a.index > propCount) continue;
        const bool known = heifKnownProperty(meta_.props[static_cast<std::size_t>(a.index - 1)].type);
        if (a.essential && !known) throw Refused{};
        if (known && std::find(kept.begin(), kept.end(), a.index) == kept.end()) kept.push_back(a.index);
      }
    }
    std::sort(kept.begin(), kept.end());
    const auto newIndex = [&](int old) {
      return static_cast<int>(std::lower_bound(kept.begin(), kept.end(), old) - kept.begin()) + 1;
    };
    std::optional<std::size_t> hdlrAt;
    for (const IsoBox& b : meta_.metaBoxes) {
      if (b.type == "hdlr") {
        if (b.payloadLength() < 24) throw Refused{};
        CleanBytes p;
        cleanAppend(p, src_.read(b.payloadStart, 12).span());
        p.resize(static_cast<std::size_t>(b.payloadLength()), 0);
        hdlrAt = out.size();
        cleanAppend(out, cleanBox("hdlr", p));
      } else if (b.type == "dinf") {
        cleanAppend(out, src_.read(b.start, b.end - b.start).span());
      } else if (b.type == "pitm") {
        const auto shown = heifShownItem(meta_);
        if (!shown) throw Refused{};
        const int version = src_.read(b.payloadStart, 1)[0];
        if (version == 0 && *shown > 65535) throw Refused{};
        CleanBytes p{std::uint8_t(version), 0, 0, 0};
        cleanId(p, *shown, version != 0);
        cleanAppend(out, cleanBox("pitm", p));
      } else if (b.type == "iinf") {
        const int version = src_.read(b.payloadStart, 1)[0];
        CleanBytes p{std::uint8_t(version), 0, 0, 0};
        std::int64_t n = 0;
        CleanBytes entries;
        for (const auto& [id, item] : meta_.items) {
          if (!picture(id)) continue;
          ++n;
          cleanAppend(entries, infe(item));
        }
        cleanId(p, n, version != 0);
        cleanAppend(p, entries);
        cleanAppend(out, cleanBox("iinf", p));
      } else if (b.type == "iloc") {
        CleanBytes p(meta_.ilocHead.begin(), meta_.ilocHead.end());
        std::int64_t n = 0;
        CleanBytes entries;
        for (const auto& [id, place] : meta_.places) {
          if (!picture(id)) continue;
          ++n;
          cleanAppend(entries, meta_.ilocPayload.span().subspan(static_cast<std::size_t>(place.entryStart),
                                                               static_cast<std::size_t>(place.entryEnd - place.entryStart)));
        }
        cleanId(p, n, meta_.ilocVersion == 2);
        cleanAppend(p, entries);
        cleanAppend(out, cleanBox("iloc", p));
      } else if (b.type == "iref") {
        CleanBytes refs;
        const bool wide = meta_.irefVersion != 0;
        for (const HeifRef& r : meta_.refs) {
          if (!picture(r.from)) continue;
          std::vector<std::int64_t> to;
          for (const std::int64_t t : r.to)
            if (picture(t)) to.push_back(t);
          if (to.empty()) continue;
          CleanBytes p;
          cleanId(p, r.from, wide);
          cleanBe16(p, static_cast<std::uint32_t>(to.size()));
          for (const std::int64_t t : to) cleanId(p, t, wide);
          cleanAppend(refs, cleanBox(r.type, p));
        }
        if (refs.empty()) continue;
        CleanBytes p{std::uint8_t(meta_.irefVersion), 0, 0, 0};
        cleanAppend(p, refs);
        cleanAppend(out, cleanBox("iref", p));
      } else if (b.type == "iprp") {
        CleanBytes ipco;
        for (const int k : kept) cleanAppend(ipco, prop(meta_.props[static_cast<std::size_t>(k - 1)]));
        CleanBytes ipma{std::uint8_t(meta_.ipmaVersion), 0, 0, std::uint8_t(meta_.ipmaFlags)};
        std::vector<std::int64_t> ids = pictures_.order;
        std::sort(ids.begin(), ids.end());
        std::int64_t entries = 0;
        CleanBytes list;
        for (const std::int64_t id : ids) {
          const auto* assocs = meta_.assocs.find(id);
          if (!assocs) continue;
          std::vector<HeifAssoc> keep;
          for (const HeifAssoc& a : *assocs)
            if (std::binary_search(kept.begin(), kept.end(), a.index)) keep.push_back(a);
          if (keep.empty()) continue;
          if (keep.size() > 255) throw Refused{};
          ++entries;
          cleanId(list, id, meta_.ipmaVersion > 0);
          list.push_back(std::uint8_t(keep.size()));
          for (const HeifAssoc& a : keep) {
            const int k = newIndex(a.index);
            if (meta_.ipmaFlags & 1) cleanBe16(list, (a.essential ? 0x8000u : 0u) | static_cast<std::uint32_t>(k & 0x7FFF));
            else {
              if (k > 127) throw Refused{};
              list.push_back(std::uint8_t((a.essential ? 0x80 : 0) | k));
            }
          }
        }
        cleanBe32(ipma, static_cast<std::uint32_t>(entries));
        cleanAppend(ipma, list);
        CleanBytes p = cleanBox("ipco", ipco);
        cleanAppend(p, cleanBox("ipma", ipma));
        cleanAppend(out, cleanBox("iprp", p));
      } else if (b.type == "idat") {
        const Block old = src_.read(b.payloadStart, b.payloadLength());
        CleanBytes p(old.span().begin(), old.span().end());
        for (const auto& [a, e] : Ranges::gaps(idatRanges_.merged(), 0, b.payloadLength()))
          std::fill(p.begin() + a, p.begin() + e, 0);
        cleanAppend(out, cleanBox("idat", p));
      } else if (b.type == "grpl") {
        CleanBytes p;
        for (const HeifGroup& g : meta_.groups) {
          if (g.ids.size() < 2 || !std::all_of(g.ids.begin(), g.ids.end(), [&](std::int64_t id) { return picture(id); }))
            continue;
          cleanAppend(p, src_.read(g.box.start, g.box.end - g.box.start).span());
        }
        if (!p.empty()) cleanAppend(out, cleanBox("grpl", p));
      }
    }
    const std::int64_t slack = oldLength - static_cast<std::int64_t>(out.size());
    if (slack < 0) throw Refused{};
    if (slack >= 8) {
      CleanBytes pad(static_cast<std::size_t>(slack - 8), 0);
      cleanAppend(out, cleanBox("free", pad));
    } else if (slack > 0) {
      if (!hdlrAt) throw Refused{};
      const std::size_t at = *hdlrAt;
      const std::uint32_t size = be32(out, static_cast<std::int64_t>(at)) + static_cast<std::uint32_t>(slack);
      out[at] = std::uint8_t(size >> 24);
      out[at + 1] = std::uint8_t(size >> 16);
      out[at + 2] = std::uint8_t(size >> 8);
      out[at + 3] = std::uint8_t(size);
      const std::size_t end = at + size - static_cast<std::size_t>(slack);
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(end), static_cast<std::size_t>(slack), 0);
    }
    return out;
  }

  CleanBytes infe(const HeifItem& item) {
    const Block p = isoPayload(src_, item.infe);
    const int version = p[0];
    if (version <= 1) {
      CleanBytes whole;
      cleanAppend(whole, src_.read(item.infe.start, item.infe.end - item.infe.start).span());
      return whole;
    }
    CleanBytes q;
    cleanAppend(q, p.span().subspan(0, version == 2 ? 12 : 14));
    q.push_back(0);
    if (item.type == "mime") {
      cleanPut(q, item.contentType.value_or(""));
      q.push_back(0);
    }
    return cleanBox("infe", q);
  }

  CleanBytes prop(const IsoBox& b) {
    const Block whole = src_.read(b.start, b.end - b.start);
    CleanBytes out(whole.span().begin(), whole.span().end());
    if (b.type == "colr" && b.payloadLength() > 4) {
      const std::int64_t head = b.payloadStart - b.start;
      const std::string_view kind(reinterpret_cast<const char*>(out.data() + head), 4);
      if (kind == "prof" || kind == "rICC") {
        const std::span<const std::uint8_t> profile(out.data() + head + 4, out.size() - static_cast<std::size_t>(head) - 4);
        if (auto scrubbed = scrubIcc(profile); scrubbed && scrubbed->size() == profile.size())
          std::copy(scrubbed->begin(), scrubbed->end(), out.begin() + head + 4);
      }
    }
    return out;
  }

  const CleanBytes& in_;
  MemorySource src_;
  BoxCounter counter_;
  HeifMeta meta_;
  HeifIdSet pictures_;
  Ranges fileRanges_;
  Ranges idatRanges_;
};

}  // namespace

Picture cleanHeif(const Picture& bytes) {
  if (!bytes) return nullptr;
  try {
    return HeifCleaner(*bytes).run(bytes);
  } catch (const IsoError&) {
    return nullptr;
  } catch (const ByteRangeError&) {
    return nullptr;
  } catch (const Unreadable&) {
    return nullptr;
  }
}

}  // namespace velmo::meta
