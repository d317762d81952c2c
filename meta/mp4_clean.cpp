#include "meta/mp4_clean.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

namespace velmo::meta {

namespace {

using KeepList = std::vector<std::string_view>;

const KeepList& moovTrakKeep() {
  static const KeepList k = {"tkhd", "edts", "mdia", "tref", "tapt"};
  return k;
}
const KeepList& mdiaKeep() {
  static const KeepList k = {"mdhd", "hdlr", "minf", "elng"};
  return k;
}
const KeepList& minfKeep() {
  static const KeepList k = {"vmhd", "smhd", "nmhd", "gmhd", "hmhd", "sthd", "dinf", "stbl", "hdlr"};
  return k;
}
const KeepList& trafKeep() {
  static const KeepList k = {"tfhd", "tfdt", "trun", "sbgp", "sgpd", "saiz", "saio", "senc", "subs"};
  return k;
}

bool cleanFiller(const std::string& t) { return t == "free" || t == "skip" || t == "wide"; }
bool onList(const KeepList& k, const std::string& t) { return std::find(k.begin(), k.end(), t) != k.end(); }

class MoovCleaner {
 public:
  MoovCleaner(ByteSource& source, Mp4Patch& patch, const Mp4Layout& layout)
      : source_(source), patch_(patch), layout_(layout) {
    for (const auto& t : layout.tracks) {
      if (!t.kept()) dropped_.insert(t.trackId);
      byStart_[t.trak.start] = &t;
    }
  }

  void run() {
    for (const IsoBox& b : layout_.moovBoxes) {
      if (b.type == "mvhd") {
        stamps(b);
      } else if (b.type == "trak") {
        const auto t = byStart_.find(b.start);
        if (t != byStart_.end() && t->second->kept()) {
          trak(b);
          for (const auto& [from, to] : compressorNames(source_, *t->second, counter_)) patch_.zero(from, to);
        } else {
          patch_.neuter(b);
        }
      } else if (b.type == "mvex") {
        dropById(b, "trex");
      } else if (b.type == "iods") {
      } else {
        drop(b);
      }
    }
    for (const IsoBox& b : layout_.boxes) {
      if (b.type == "moof") moof(b);
      else if (b.type == "mfra") dropById(b, "tfra");
    }
  }

 private:
  std::vector<IsoBox> kids(const IsoBox& b) { return isoBoxes(source_, b.payloadStart, b.end, counter_); }

  // The 32-bit track ID at payload offset 4 of a box, when its payload holds 8 bytes.
  std::optional<std::int64_t> idOf(const IsoBox& b) {
    if (b.payloadLength() < 8) return std::nullopt;
    return be32(source_.read(b.payloadStart + 4, 4).span(), 0);
  }
  bool droppedId(const IsoBox& b) {
    const auto id = idOf(b);
    return id && dropped_.count(*id);
  }

  void dropById(const IsoBox& parent, std::string_view type) {
    for (const IsoBox& c : kids(parent))
      if (c.type == type && droppedId(c)) patch_.neuter(c);
  }

  void drop(const IsoBox& b) {
    if (cleanFiller(b.type)) patch_.zero(b.payloadStart, b.end);
    else patch_.neuter(b);
  }

  void stamps(const IsoBox& b) {
    const std::int64_t len = b.payloadLength();
    if (len <= 3) throw IsoError("short header box");
    const std::int64_t n = source_.read(b.payloadStart, 1)[0] == 1 ? 16 : 8;
    if (len < n + 4) throw IsoError("short header box");
    patch_.zero(b.payloadStart + 4, b.payloadStart + 4 + n);
  }

  void trak(const IsoBox& box) {
    for (const IsoBox& c : kids(box)) {
      if (!onList(moovTrakKeep(), c.type)) {
        drop(c);
      } else if (c.type == "tkhd") {
        stamps(c);
      } else if (c.type == "tref") {
        for (const IsoBox& ref : kids(c)) {
          const Block p = isoPayload(source_, ref);
          bool other = false;
          for (std::int64_t at = 0; at + 4 <= static_cast<std::int64_t>(p.size()); at += 4)
            if (!dropped_.count(be32(p.span(), at))) other = true;
          if (!other) patch_.neuter(ref);
        }
      } else if (c.type == "mdia") {
        within(c, mdiaKeep());
      }
    }
  }

  void within(const IsoBox& box, const KeepList& keep) {
    for (const IsoBox& c : kids(box)) {
      if (!onList(keep, c.type)) {
        drop(c);
      } else if (c.type == "mvhd" || c.type == "tkhd" || c.type == "mdhd") {
        stamps(c);
      } else if (c.type == "hdlr") {
        if (c.payloadLength() > 12) patch_.zero(c.payloadStart + 12, c.end);
      } else if (c.type == "minf") {
        within(c, minfKeep());
      }
    }
  }

  void moof(const IsoBox& box) {
    for (const IsoBox& c : kids(box)) {
      if (c.type == "traf") {
        const auto parts = kids(c);
        const IsoBox* tfhd = firstOf(parts, "tfhd");
        if (tfhd && droppedId(*tfhd)) {
          patch_.neuter(c);
          continue;
        }
        for (const IsoBox& p : parts)
          if (!onList(trafKeep(), p.type)) drop(p);
      } else if (c.type == "mfhd" || c.type == "pssh") {
      } else {
        drop(c);
      }
    }
  }

  ByteSource& source_;
  Mp4Patch& patch_;
  const Mp4Layout& layout_;
  BoxCounter counter_;
  std::set<std::int64_t> dropped_;
  std::map<std::int64_t, const Mp4Track*> byStart_;
};

}  // namespace

void MemoryPatch::zero(std::int64_t from, std::int64_t to) {
  checkRange(from, to - from, static_cast<std::int64_t>(bytes_.size()));
  std::memset(bytes_.data() + from, 0, static_cast<std::size_t>(to - from));
}

void MemoryPatch::neuter(const IsoBox& box) {
  checkRange(box.start, box.end - box.start, static_cast<std::int64_t>(bytes_.size()));
  std::memcpy(bytes_.data() + box.start + 4, "free", 4);
  zero(box.payloadStart, box.end);
}

void cleanMoov(ByteSource& source, Mp4Patch& patch, const Mp4Layout& layout) {
  if (!layout.moov) return;
  MoovCleaner(source, patch, layout).run();
}

}  // namespace velmo::meta
