#pragma once
// Byte fixtures of the HEIF tests: a "meta" box with its item tables built from
// item descriptions, the items' data in one "mdat" (or in "idat") after it.
#include <cstdint>
#include <string>
#include <vector>

#include "iso_bytes.h"

namespace velmo::metatest {

struct HeifItemSpec {
  std::uint32_t id = 1;
  std::string type = "hvc1";
  Bytes data;                      // no location when empty (unless inIdat)
  std::vector<int> props;          // property indexes, negative for essential
  std::string name;
  std::string contentType;         // of a "mime" item
  int infeVersion = 2;
  bool inIdat = false;
};

struct HeifRefSpec {
  std::string type;
  std::uint32_t from;
  std::vector<std::uint32_t> to;
};

struct HeifSpec {
  std::vector<std::string> brands = {"heic", "mif1"};
  std::uint32_t primary = 1;
  std::vector<HeifItemSpec> items;
  std::vector<HeifRefSpec> refs;
  std::vector<Bytes> props;        // property boxes, index from 1
  Bytes metaExtra;                 // further children of "meta"
  Bytes idatTail;                  // bytes of "idat" no item claims
  Bytes after;                     // top-level boxes after "mdat"
  Bytes mdatTail;                  // bytes of "mdat" no item claims
  std::string handlerName;
  bool withPitm = true;
  bool withHdlr = true;
};

inline Bytes auxC(std::string_view urn) { return fullBox("auxC", 0, 0, Bytes(urn) + '\0'); }
inline Bytes ispe() { return fullBox("ispe", 0, 0, be32(64) + be32(48)); }
inline Bytes hvcC() { return box("hvcC", Bytes(23, '\x01')); }

inline Bytes heifMeta(const HeifSpec& s, std::uint32_t mdatAt, std::uint32_t& dataLength) {
  Bytes infes;
  for (const auto& i : s.items) {
    if (i.infeVersion <= 1) {
      infes += fullBox("infe", static_cast<std::uint8_t>(i.infeVersion), 0, be16(i.id) + be16(0) + Bytes(i.name) + '\0' + '\0' + '\0');
    } else {
      Bytes p = (i.infeVersion == 2 ? be16(i.id) : be32(i.id)) + be16(0) + Bytes(i.type) + Bytes(i.name) + '\0';
      if (i.type == "mime") p += Bytes(i.contentType) + '\0';
      infes += fullBox("infe", static_cast<std::uint8_t>(i.infeVersion), 0, p);
    }
  }
  Bytes entries;
  std::uint16_t located = 0;
  std::uint32_t at = mdatAt;
  std::uint32_t idatAt = 0;
  Bytes idat;
  for (const auto& i : s.items) {
    if (i.data.empty() && !i.inIdat) continue;
    ++located;
    const std::uint32_t off = i.inIdat ? idatAt : at;
    entries += be16(i.id) + be16(i.inIdat ? 1 : 0) + be16(0) + be16(1) + be32(off) + be32(static_cast<std::uint32_t>(i.data.size()));
    if (i.inIdat) {
      idat += i.data;
      idatAt += static_cast<std::uint32_t>(i.data.size());
    } else {
      at += static_cast<std::uint32_t>(i.data.size());
    }
  }
  dataLength = at - mdatAt;
  Bytes refs;
  for (const auto& r : s.refs) {
    Bytes p = be16(r.from) + be16(static_cast<std::uint32_t>(r.to.size()));
    for (const auto t : r.to) p += be16(t);
    refs += box(r.type, p);
  }
  Bytes ipco;
  for (const auto& p : s.props) ipco += p;
  Bytes ipma;
  std::uint32_t assocItems = 0;
  for (const auto& i : s.items) {
    if (i.props.empty()) continue;
    ++assocItems;
    ipma += be16(i.id) + char(i.props.size());
    for (const int k : i.props) ipma += char(k < 0 ? 0x80 | -k : k);
  }
  Bytes meta = (s.withHdlr ? hdlr("pict", s.handlerName) : Bytes()) + (s.withPitm ? fullBox("pitm", 0, 0, be16(s.primary)) : "") +
               fullBox("iinf", 0, 0, be16(static_cast<std::uint32_t>(s.items.size())) + infes) +
               fullBox("iloc", 1, 0, Bytes{'\x44', '\x00'} + be16(located) + entries);
  if (!refs.empty()) meta += fullBox("iref", 0, 0, refs);
  meta += box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 0, be32(assocItems) + ipma));
  if (!idat.empty() || !s.idatTail.empty()) meta += box("idat", idat + s.idatTail);
  return fullBox("meta", 0, 0, meta + s.metaExtra);
}

inline Bytes heifFtyp(const std::vector<std::string>& brands) {
  Bytes p = Bytes(brands.front()) + be32(0);
  for (const auto& b : brands) p += b;
  return box("ftyp", p);
}

inline Bytes heif(const HeifSpec& s) {
  const Bytes head = heifFtyp(s.brands);
  std::uint32_t n = 0;
  const Bytes probe = heifMeta(s, 0, n);
  const auto mdatAt = static_cast<std::uint32_t>(head.size() + probe.size() + 8);
  const Bytes meta = heifMeta(s, mdatAt, n);
  Bytes data;
  for (const auto& i : s.items)
    if (!i.inIdat) data += i.data;
  return head + meta + box("mdat", data + s.mdatTail) + s.after;
}

}  // namespace velmo::metatest
