#include "contacts/link_kinds.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "runtime/error_type.h"

namespace velmo::contacts {
namespace {

bool kindsStartWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The length in bytes of the white-space character at i, 0 when there is none.
std::size_t kindsSpaceAt(std::string_view s, std::size_t i) {
  if (std::isspace(static_cast<unsigned char>(s[i]))) return 1;
  const std::string_view rest = s.substr(i);
  for (std::string_view sp : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                              "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"})
    if (kindsStartWith(rest, sp)) return sp.size();
  if (rest.size() >= 3 && kindsStartWith(rest, "\xE2\x80")) {
    const auto d = static_cast<unsigned char>(rest[2]);
    if (d >= 0x80 && d <= 0x8A) return 3;  // U+2000..U+200A
  }
  return 0;
}

std::string kindsLower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The row's trimmed nickname, or the id when it has none.
std::string kindsDisplay(const std::optional<db::Row>& row, const std::string& id) {
  if (!row) return id;
  const auto nick = row->textOf("nickname");
  if (!nick) return id;
  std::string t = kinTrimmed(*nick);
  return t.empty() ? id : t;
}

}  // namespace

const char* linkKinName(LinkKin kin) {
  switch (kin) {
    case LinkKin::stranger: return "stranger";
    case LinkKin::kept: return "kept";
    case LinkKin::otherKey: return "otherKey";
    case LinkKin::verified: return "verified";
    case LinkKin::claimed: return "claimed";
    case LinkKin::lookalike: return "lookalike";
  }
  return "stranger";
}

std::string kinTrimmed(std::string_view s) {
  std::size_t b = 0, i = 0;
  while (i < s.size()) {
    const std::size_t n = kindsSpaceAt(s, i);
    if (!n) break;
    i += n;
  }
  b = i;
  std::size_t end = b;
  while (i < s.size()) {
    const std::size_t n = kindsSpaceAt(s, i);
    if (n) {
      i += n;
    } else {
      end = ++i;
    }
  }
  return std::string(s.substr(b, end - b));
}

LinkKinds::LinkKinds(std::shared_ptr<IntakeNeeds> needs, std::shared_ptr<IntakeHost> host,
                     std::shared_ptr<KinRows> rows)
    : needs_(std::move(needs)), host_(std::move(host)), rows_(std::move(rows)) {}

std::optional<LinkFields> LinkKinds::linkPartsOf(const std::string& link) {
  try {
    if (auto older = parseWremUri(link, *needs_)) return older;
    if (!needs_->isV4Link(link)) return std::nullopt;
    auto read = v4OfLink(link, *needs_);
    const auto* invite = std::get_if<signal::LsInvite>(&read);
    if (!invite) return std::nullopt;  // refused
    if (auto fields = v4Parsed(*invite, *needs_)) return fields;
    if (!invite->block) return v4Parsed(*invite, *needs_, false);
    return std::nullopt;
  } catch (...) {
    host_->trace("link parts: " + rt::errorTypeName(std::current_exception()));
    return std::nullopt;
  }
}

rt::Task<KinAnswer> LinkKinds::linkKinOf(std::string link, HiddenTest hidden) {
  auto fields = linkPartsOf(link);
  if (!fields) co_return KinAnswer{LinkKin::stranger, ""};
  const std::string id = (*fields)["id"];
  try {
    if (!host_->quiet()) {
      auto closing = host_->afterClose();
      co_await closing;
      auto hiding = hidden ? hidden(id) : needs_->hiddenWhileShut(id);
      const bool isHidden = co_await hiding;
      if (isHidden) co_return KinAnswer{LinkKin::stranger, id};
    }
    auto kin = _linkKin(std::move(*fields), id);
    co_return co_await kin;
  } catch (...) {
    host_->trace("link kin: " + rt::errorTypeName(std::current_exception()));
  }
  co_return KinAnswer{LinkKin::stranger, id};
}

rt::Task<KinAnswer> LinkKinds::_linkKin(LinkFields fields, std::string id) {
  // The link's identity key: the bundle's when it carries one, else its xpub's.
  std::optional<Bytes> key;
  auto bundle = fields.find("bundle");
  if (bundle != fields.end()) {
    key = needs_->bundleIdentity(bundle->second);
  } else {
    auto xpub = fields.find("xpub");
    key = needs_->xIdentity(kindsLower(xpub == fields.end() ? std::string() : xpub->second));
  }

  auto rowTask = host_->contactRow(id);
  const std::optional<db::Row> row = co_await rowTask;
  auto boundTask = needs_->boundIdentity(id);
  const std::optional<Bytes> bound = co_await boundTask;
  const std::string display = kindsDisplay(row, id);

  if (!bound || (key && *bound == *key)) {
    if (!bound) {
      auto tombTask = needs_->tombed(id);
      const bool tomb = co_await tombTask;
      if (tomb) co_return KinAnswer{LinkKin::claimed, id};
    }
    if (row && (*row)["accepted"].intOr(0) == 1 && (*row)["blocked"].intOr(0) != 1)
      co_return KinAnswer{LinkKin::kept, display};
    auto allTask = rows_->contactsNamedWith(id);
    const db::Rows all = co_await allTask;
    for (const auto& other : all) {
      if (other["wrem_id"].text() == id) continue;
      const auto nick = other.textOf("nickname");
      if (nick && kinTrimmed(*nick) == id) co_return KinAnswer{LinkKin::lookalike, id};
    }
    co_return KinAnswer{LinkKin::stranger, id};
  }

  // A different key is bound, or the link gives none while one is bound.
  IntakeNameHold hold = IntakeNameHold::kept;
  if (key) {
    auto holdTask = needs_->nameHold(id, row);
    hold = co_await holdTask;
  }
  switch (hold) {
    case IntakeNameHold::kept:
      co_return KinAnswer{row && (*row)["verified"].intOr(0) == 1 ? LinkKin::verified : LinkKin::otherKey, display};
    case IntakeNameHold::ask:
      co_return KinAnswer{LinkKin::claimed, display};
    case IntakeNameHold::free:
      break;
  }
  co_return KinAnswer{LinkKin::stranger, id};
}

}  // namespace velmo::contacts
