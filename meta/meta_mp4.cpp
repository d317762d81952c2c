// The movie reader: MP4, MOV, 3GP and their kin, and the movie part of a
// picture sequence. It walks the box tree and reports where and when a video
// was recorded, with what, which boxes and tags carry data, which tracks it
// has, and how many non-zero bytes sit in filler boxes or in media data that
// belongs to no kept sample. It changes nothing.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

#include "l10n/l10n.h"
#include "meta/c2pa.h"
#include "meta/iso.h"
#include "meta/meta_reader_readers.h"
#include "meta/mp4_tracks.h"
#include "meta/pattern.h"
#include "meta/read_kit.h"
#include "meta/sef.h"

namespace velmo::meta {

namespace {

template <std::size_t N>
bool movieAmong(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

constexpr std::array<std::string_view, 3> kMovieFiller = {"free", "skip", "wide"};
constexpr std::array<std::string_view, 10> kMovieKnownTop = {"ftyp", "moov", "mdat", "free", "skip",
                                                             "wide", "moof", "mfra", "sidx", "styp"};
constexpr std::array<std::string_view, 5> kTrackChildren = {"tkhd", "edts", "mdia", "tref", "tapt"};
constexpr std::array<std::string_view, 4> kMediaChildren = {"mdhd", "hdlr", "minf", "elng"};
constexpr std::array<std::string_view, 9> kMediaInfoChildren = {"vmhd", "smhd", "nmhd", "gmhd", "hmhd",
                                                                "sthd", "dinf", "stbl", "hdlr"};
constexpr std::array<std::string_view, 3> kFragmentChildren = {"mfhd", "traf", "pssh"};
constexpr std::array<std::string_view, 9> kTrafChildren = {"tfhd", "tfdt", "trun", "sbgp", "sgpd",
                                                           "saiz", "saio", "senc", "subs"};

bool movieFiller(const std::string& t) { return movieAmong(kMovieFiller, t); }

// Every character outside A-Z, a-z and 0-9 becomes "?".
std::string sanitised(const std::string& type) {
  std::string out = type;
  for (char& c : out)
    if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) c = '?';
  return out;
}

// A name taken from the file as it stands, as a clean text (the sanitised form
// when nothing printable is left).
std::string asTag(std::string_view latin1) {
  if (auto t = kit::cleanLatin1(latin1)) return *t;
  return sanitised(std::string(latin1));
}

const Pattern& iso6709() {
  static const Pattern p(R"(([+-]\d{1,3}(?:\.\d+)?)([+-]\d{1,3}(?:\.\d+)?)([+-]\d+(?:\.\d+)?)?)");
  return p;
}

std::optional<double> movieNumber(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

class MovieReader {
 public:
  MovieReader(ByteSource& s, MetaReport& r, BoxCounter& c) : s_(s), r_(r), c_(c) {}

  std::vector<IsoBox> kids(const IsoBox& b, std::int64_t skip = 0) {
    return isoBoxes(s_, b.payloadStart + skip, b.end, c_);
  }
  bool filled(const IsoBox& b) { return payloadNonZero(s_, b); }

  void place(std::string_view text) {
    const auto m = iso6709().find(text);
    if (!m || !(*m)[1] || !(*m)[2]) return;
    const auto lat = movieNumber(*(*m)[1]);
    const auto lon = movieNumber(*(*m)[2]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return;
    std::optional<double> alt;
    if (m->size() > 3 && (*m)[3]) alt = movieNumber(*(*m)[3]);
    if (!r_.gps) r_.gps = GpsFix{*lat, *lon, alt};
  }

  void stamp(const IsoBox& header) {
    const Block p = s_.read(header.payloadStart, std::min<std::int64_t>(24, header.payloadLength()));
    if (p.size() < 12 || (p[0] == 1 && p.size() < 20)) throw Unreadable("short header box");
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    if (p[0] == 1) {
      created = static_cast<std::uint64_t>(be32(p.span(), 4)) << 32 | be32(p.span(), 8);
      modified = static_cast<std::uint64_t>(be32(p.span(), 12)) << 32 | be32(p.span(), 16);
    } else {
      created = be32(p.span(), 4);
      modified = be32(p.span(), 8);
    }
    if (created == 0 && modified == 0) return;
    r_.hasTimeStamps = true;
    if (header.type == "mvhd" && created >= 1 && created <= 8589934589ULL && !r_.created) {
      // The QuickTime epoch, 1904-01-01 00:00:00 UTC.
      using namespace std::chrono;
      const sys_seconds mac = sys_days{year{1904} / January / 1};
      r_.created = system_clock::time_point(mac + seconds(static_cast<std::int64_t>(created)));
    }
  }

  void uuid(const IsoBox& box, bool picture) {
    const Block p = s_.read(box.payloadStart, std::min<std::int64_t>(1048576, box.payloadLength()));
    if (kit::allZero(p.span())) return;
    const Credentials c = readCredentials(p.span());
    if (c.found) {
      r_.hasCredentials = true;
      takeCredentials(c, r_);
    } else if (picture) {
      r_.also.push_back(kit::lines().metaReaderUuidBox());
    } else {
      r_.videoTags.push_back("uuid");
    }
  }

  void udta(const IsoBox& box) {
    for (const IsoBox& c : kids(box)) {
      if (c.type == "free" || c.type == "skip") continue;
      const Block p = s_.read(c.payloadStart, std::min<std::int64_t>(4096, c.payloadLength()));
      if (kit::allZero(p.span())) continue;
      if (c.type == "meta") {
        qtMeta(c);
        continue;
      }
      r_.videoTags.push_back(asTag(c.type));
      const std::string_view t = p.chars();
      if (c.type == "\xA9xyz") {
        place(t);
      } else if ((c.type == "\xA9mak" || c.type == "\xA9mod" || c.type == "\xA9swr") && p.size() >= 5) {
        auto v = kit::cleanLatin1(t.substr(4));
        kit::fill(c.type == "\xA9mak" ? r_.make : c.type == "\xA9mod" ? r_.model : r_.software, v);
      } else if (c.type == "loci" && p.size() > 5) {
        std::size_t j = 6;
        while (j < p.size() && p[j] != 0) ++j;
        if (p.size() < j + 14) continue;
        const auto fixed = [&](std::size_t at) {
          return static_cast<std::int32_t>(be32(p.span(), static_cast<std::int64_t>(at))) / 65536.0;
        };
        const double lon = fixed(j + 2);
        const double lat = fixed(j + 6);
        const double alt = fixed(j + 10);
        if (std::fabs(lat) > 90 || std::fabs(lon) > 180) continue;
        if (!r_.gps) r_.gps = GpsFix{lat, lon, alt};
      }
    }
  }

  void qtMeta(const IsoBox& box) {
    if (box.payloadLength() <= 7) return;
    const Block head = s_.read(box.payloadStart, 8);
    if (kit::allZero(head.span())) return;
    const bool quickTime = head.chars().substr(4, 4) == "hdlr";
    const auto children = kids(box, quickTime ? 0 : 4);
    std::vector<std::string> keys;
    for (const IsoBox& k : children) {
      if (k.type != "keys") continue;
      const Block p = isoPayload(s_, k, kMetaValueMax);
      if (p.size() < 8) continue;
      const std::int64_t count = be32(p.span(), 4);
      std::int64_t at = 8;
      for (std::int64_t i = 0; i < count; ++i) {
        const auto len = static_cast<std::int64_t>(p.size());
        if (len - at < 8) break;
        const std::int64_t size = be32(p.span(), at);
        if (size < 8 || size > len - at) break;
        keys.emplace_back(p.chars().substr(static_cast<std::size_t>(at + 8), static_cast<std::size_t>(size - 8)));
        at += size;
      }
    }
    bool hasIlst = false;
    for (const IsoBox& list : children) {
      if (list.type != "ilst") continue;
      hasIlst = true;
      for (const IsoBox& item : kids(list)) {
        const std::uint32_t n = be32(kit::bytes(item.type), 0);
        const std::string name = n >= 1 && n <= keys.size() ? keys[n - 1] : item.type;
        std::optional<std::string> value;
        for (const IsoBox& d : kids(item)) {
          if (d.type != "data") continue;
          const Block p = isoPayload(s_, d, kMetaValueMax);
          if (p.size() <= 8) continue;
          if (auto v = kit::clean(kit::utf8Lenient(p.chars().substr(8)))) value = std::move(v);
        }
        r_.videoTags.push_back(asTag(name));
        if (!value) continue;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (kit::contains(lower, "location")) place(*value);
        else if (lower.ends_with(".make")) kit::fill(r_.make, value);
        else if (lower.ends_with(".model")) kit::fill(r_.model, value);
        else if (lower.ends_with(".software")) kit::fill(r_.software, value);
        else if (lower.ends_with("creationdate")) kit::fill(r_.taken, value);
        else if (lower.ends_with("content.identifier")) kit::fill(r_.liveId, value);
      }
    }
    if (keys.empty() && hasIlst) r_.videoTags.push_back("ilst");
  }

  void moof(const IsoBox& box) {
    for (const IsoBox& c : kids(box)) {
      if (c.type == "traf") {
        for (const IsoBox& t : kids(c))
          if (!movieAmong(kTrafChildren, t.type) && filled(t)) r_.videoTags.push_back(sanitised(t.type));
      } else if (!movieAmong(kFragmentChildren, c.type) && filled(c)) {
        r_.videoTags.push_back(sanitised(c.type));
      }
    }
  }

  template <std::size_t N>
  void trakWalk(const IsoBox& box, const std::array<std::string_view, N>& allowed, int depth) {
    for (const IsoBox& c : kids(box)) {
      if (c.type == "udta") {
        udta(c);
      } else if (c.type == "meta") {
        qtMeta(c);
      } else if (movieFiller(c.type)) {
        if (filled(c)) r_.hiddenBytes += c.payloadLength();
      } else if (!movieAmong(allowed, c.type)) {
        if (filled(c)) r_.videoTags.push_back(sanitised(c.type));
      } else if (depth < 3 && c.type == "mdia") {
        trakWalk(c, kMediaChildren, depth + 1);
      } else if (depth < 3 && c.type == "minf") {
        trakWalk(c, kMediaInfoChildren, depth + 1);
      }
    }
  }

  bool handlerNamed(const IsoBox& hdlr) {
    return hdlr.payloadLength() > 12 && nonZero(s_, hdlr.payloadStart + 12, hdlr.payloadLength() - 12);
  }

  void moovFindings(const Mp4Layout& layout) {
    for (const IsoBox& b : layout.moovBoxes) {
      if (b.type == "mvhd") stamp(b);
      else if (b.type == "trak" || b.type == "mvex" || b.type == "iods") continue;
      else if (b.type == "udta") udta(b);
      else if (b.type == "meta") qtMeta(b);
      else if (b.type == "uuid") uuid(b, false);
      else if (movieFiller(b.type)) {
        if (filled(b)) r_.hiddenBytes += b.payloadLength();
      } else if (filled(b)) {
        r_.videoTags.push_back(sanitised(b.type));
      }
    }
    for (const Mp4Track& t : layout.tracks) {
      r_.tracks.push_back(asTagOrEmpty(t.handler) + "/" + asTagOrEmpty(t.entryType));
      if (t.tkhd) stamp(*t.tkhd);
      if (t.mdhd) stamp(*t.mdhd);
      const TrackRole role = t.role();
      if (role == TrackRole::data) {
        ++r_.dataTracks;
        const TimedData d = timedData(s_, t);
        r_.gpsSamples += d.fixes;
        if (d.motion) r_.hasMotionSensors = true;
        continue;
      }
      if (role == TrackRole::timecode) {
        r_.hasTimecode = true;
        continue;
      }
      bool named = std::any_of(t.handlers.begin(), t.handlers.end(), [&](const IsoBox& h) { return handlerNamed(h); });
      if (!named)
        for (const auto& [from, to] : compressorNames(s_, t, c_))
          if (nonZero(s_, from, to - from)) named = true;
      if (named) r_.hasHandlerNames = true;
      trakWalk(t.trak, kTrackChildren, 0);
    }
  }

  static std::string asTagOrEmpty(const std::string& four) {
    if (four.empty()) return four;
    return asTag(four);
  }

  void whole() {
    std::int64_t length = s_.length();
    if (const auto sef = readSef(s_)) {
      length = sef->start;
      r_.also.push_back(kit::lines().metaReaderSamsungTrailer());
      sefFindings(s_, *sef, r_);
    }
    const auto boxes = isoBoxes(s_, 0, length, c_);
    const Mp4Layout layout = readMp4LayoutOf(s_, boxes, c_);
    for (const IsoBox& b : boxes) {
      if (b.type == "moov" || b.type == "mdat") continue;
      if (movieFiller(b.type)) {
        if (filled(b)) r_.hiddenBytes += b.payloadLength();
      } else if (b.type == "uuid") {
        uuid(b, false);
      } else if (b.type == "meta") {
        qtMeta(b);
      } else if (movieAmong(kMovieKnownTop, b.type)) {
        if (b.type == "moof") moof(b);
      } else if (filled(b)) {
        r_.also.push_back(kit::lines().metaReaderBox(sanitised(b.type)));
      }
    }
    // Without a movie box nothing can play the media data, and nothing tells
    // which of its bytes are media: such a file never reads as clean.
    if (!layout.moov) throw Unreadable("no movie box");
    moovFindings(layout);
    const auto kept = layout.keptSamples().merged();
    for (const IsoBox& m : layout.mdats())
      for (const auto& [from, to] : Ranges::gaps(kept, m.payloadStart, m.end))
        if (nonZero(s_, from, to - from)) r_.hiddenBytes += to - from;
  }

 private:
  ByteSource& s_;
  MetaReport& r_;
  BoxCounter& c_;
};

}  // namespace

void readMp4(ByteSource& source, MetaReport& report) {
  BoxCounter counter;
  MovieReader(source, report, counter).whole();
}

void mp4MoovFindings(ByteSource& source, const Mp4Layout& layout, MetaReport& report, BoxCounter& counter) {
  MovieReader(source, report, counter).moovFindings(layout);
}

void mp4Uuid(ByteSource& source, const IsoBox& box, MetaReport& report, bool picture) {
  BoxCounter counter;
  MovieReader(source, report, counter).uuid(box, picture);
}

void mp4QtMeta(ByteSource& source, const IsoBox& box, MetaReport& report, BoxCounter& counter) {
  MovieReader(source, report, counter).qtMeta(box);
}

}  // namespace velmo::meta
