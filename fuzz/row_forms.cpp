// The stored row forms: packed slice sets with the row's total, the group
// lane rows and controls, poll rows, screenshot words and vote numbers, as a
// damaged or hostile row holds them. Unpacked slices always lie below the
// total, and packing them again gives a text that unpacks to the same set.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/db/row_forms.h"
#include "fuzz/fuzz_kit.h"

using namespace velmo::db;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::fuzz::Input in(data, size);
  const std::uint8_t kind = in.byte();
  switch (kind % 4) {
    case 0: {
      // The total as stored: any 64-bit number, or a small one.
      const std::int64_t total =
          (kind & 0x80) ? static_cast<std::int64_t>(in.u64()) : static_cast<std::int64_t>(in.u16());
      const std::string packed = in.rest();
      auto set = unpackSlices(packed, total);
      if (!set.empty() && (*set.begin() < 0 || *set.rbegin() >= total)) std::abort();
      if (unpackSlices(packSlices(set), total) != set) std::abort();
      Row row;
      row.set("msg_uid", "m");
      row.set("group_id", "g");
      row.set("member", "x");
      row.set("total", total);
      row.set("have", packed);
      auto owed = GroupOwed::fromRow(row);
      if (owed.have != set) std::abort();
      break;
    }
    case 1: {
      const std::string row = in.rest();
      groupUnsendOf(row);
      groupWrappedOf(row);
      groupFrameOf(row);
      groupControlKind(row);
      groupEndOut(row);
      groupRemoveOut(row);
      envelopeEndsGroup(row);
      identityKeyHex(row);
      lowerTrimmed(row);
      break;
    }
    case 2: {
      const std::string text = in.rest();
      if (auto p = PollSpec::parse(text)) {
        auto again = PollSpec::parse(p->toRow());
        if (!again || again->options != p->options || again->multi != p->multi) std::abort();
        p->closedNow().toRow();
      }
      break;
    }
    default: {
      auto j = nlohmann::json::parse(in.rest(), nullptr, false);
      if (j.is_discarded()) break;
      ShotsWord::fromWire(j);
      GroupShotsWord::fromWire(j);
      if (auto v = voteSeqOf(j); v && (*v < 0 || *v > kMaxVoteSeq)) std::abort();
      break;
    }
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  auto le64 = [](std::int64_t v) {
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return s;
  };
  writeSeed(dir, "slices", std::string("\x00\x0a\x00", 3) + packSlices({0, 1, 2, 3, 5, 7, 8}));
  writeSeed(dir, "slices_big_total", std::string("\x80", 1) + le64(1'000'000) + "0-2,5,7-8,x,4-,9-1-3");
  // A damaged row's total of the smallest number with a wide range.
  writeSeed(dir, "regress_min_total", std::string("\x80", 1) + le64(std::numeric_limits<std::int64_t>::min()) +
                                          "0-999999999999999999");
  writeSeed(dir, "lane_wrapped", "\x01" + groupWrappedRow("wrem/1:{\"ge\":1}"));
  writeSeed(dir, "lane_edit", "\x01" + groupEditRow("u1", "new text"));
  writeSeed(dir, "lane_react", "\x01" + groupReactRow("u1", "+1"));
  GroupControl c;
  c.kind = "create";
  c.name = "N";
  c.members = std::vector<std::string>{"a", "b"};
  c.stamp = 7;
  writeSeed(dir, "lane_control", "\x01" + c.toWire());
  PollSpec p;
  p.options = {"yes", "no"};
  p.multi = true;
  writeSeed(dir, "poll", "\x02" + p.toRow());
  writeSeed(dir, "shots_word", "\x03" + ShotsWord{true, 1'700'000'000'000}.toWire().dump());
  writeSeed(dir, "group_shots_word", "\x03" + GroupShotsWord{true, false, 1'700'000'000'000}.toWire().dump());
  writeSeed(dir, "vote_seq", "\x03" "4503599627370497.5");
}
