#include "contacts/link_intake.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "l10n/l10n.h"
#include "runtime/encoding.h"
#include "signal_ffi/ls_error.h"

namespace velmo::contacts {
namespace {

bool linkStartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool linkContains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The length in bytes of the whitespace character at i (ASCII or one of the
// Unicode spaces a pasted text carries), 0 when there is none.
std::size_t linkSpaceAt(std::string_view s, std::size_t i) {
  if (std::isspace(static_cast<unsigned char>(s[i]))) return 1;
  const std::string_view rest = s.substr(i);
  for (std::string_view sp : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                              "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"})
    if (linkStartsWith(rest, sp)) return sp.size();
  if (rest.size() >= 3 && linkStartsWith(rest, "\xE2\x80")) {
    const auto d = static_cast<unsigned char>(rest[2]);
    if (d >= 0x80 && d <= 0x8A) return 3;  // U+2000..U+200A
  }
  return 0;
}

std::string linkTrimmed(std::string_view s) {
  std::size_t b = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = linkSpaceAt(s, i);
    if (n) {
      i += n;
      continue;
    }
    if (!seen) b = i;
    seen = true;
    end = ++i;
  }
  return seen ? std::string(s.substr(b, end - b)) : std::string();
}

std::string linkLower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool linkHasSpace(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (linkSpaceAt(s, i)) return true;
  return false;
}

int linkHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> linkPercentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = linkHexDigit(s[i + 1]), lo = linkHexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string linkErrorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

const std::string* linkField(const LinkFields& f, const std::string& key) {
  auto it = f.find(key);
  return it == f.end() ? nullptr : &it->second;
}

// The text of an xpub-form key (the identity key without its type byte).
std::string linkXpubOf(const Bytes& key) {
  if (key.empty()) return "";
  return rt::toHex(ByteView(key).subspan(1));
}

}  // namespace

// ---- Readers ------------------------------------------------------------------------------------------------------

bool threeWordId(std::string_view id) {
  int words = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= id.size(); ++i) {
    if (i == id.size() || id[i] == '-') {
      if (run < 1 || run > 16) return false;
      ++words;
      run = 0;
      continue;
    }
    if (id[i] < 'a' || id[i] > 'z') return false;
    ++run;
  }
  return words == 3;
}

std::optional<std::multimap<std::string, std::string>> shareQuery(std::string_view link) {
  const auto q = link.find('?');
  std::multimap<std::string, std::string> out;
  if (q == std::string_view::npos) return out;
  std::string_view query = link.substr(q + 1);
  if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  if (query.empty()) return out;
  std::size_t at = 0;
  while (at <= query.size()) {
    const auto amp = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, amp - at);
    at = amp + 1;
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto key = linkPercentDecoded(pair.substr(0, eq));
    auto value = eq == std::string_view::npos ? std::optional<std::string>("") : linkPercentDecoded(pair.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    if (out.count(*key)) return std::nullopt;
    out.emplace(std::move(*key), std::move(*value));
  }
  return out;
}

std::optional<LinkFields> parseWremUri(const std::string& text, IntakeNeeds& readers) {
  try {
    const std::string t = linkTrimmed(readers.velmoInviteOf(text));
    if (!linkStartsWith(t, "velmo://share") || linkHasSpace(t)) return std::nullopt;
    auto query = shareQuery(t);
    if (!query) return std::nullopt;
    auto get = [&](const char* k) -> const std::string* {
      auto it = query->find(k);
      return it == query->end() ? nullptr : &it->second;
    };
    const std::string* id = get("id");
    const std::string* onion = get("onion");
    if (!id || !onion || !threeWordId(*id)) return std::nullopt;
    const std::string* v = get("v");
    const std::string version = v ? *v : "1";
    LinkFields f{{"id", *id}, {"onion", *onion}};
    if (version == "3" || version == "2") {
      const std::string* bundle = get("bundle");
      if (!bundle) return std::nullopt;
      f["bundle"] = *bundle;
      f["v"] = version;
      if (version == "3") {
        const std::string* fc = get("fc");
        if (fc && fc->size() == 64) f["fc"] = *fc;
      }
      return f;
    }
    const std::string* xpub = get("xpub");
    if (!xpub) return std::nullopt;
    f["xpub"] = *xpub;
    f["v"] = "1";
    return f;
  } catch (...) {
    return std::nullopt;
  }
}

std::variant<signal::LsInvite, InviteFault> v4OfLink(const std::string& link, IntakeNeeds& readers) {
  auto bytes = readers.inviteOfLink(link);
  if (!bytes) return InviteFault::damaged;
  try {
    return readers.readInviteFrame(*bytes,
                                   [&readers](const signal::LsInvite& i) { return readers.devInviteTimeless(i); });
  } catch (const InviteRefused& r) {
    return r.fault;
  }
}

std::optional<LinkFields> v4Parsed(const signal::LsInvite& invite, IntakeNeeds& ids, bool bundle) {
  if (!invite.edPublic || !invite.onionKey) return std::nullopt;
  if (bundle && !invite.block) return std::nullopt;
  if (invite.identityKey.size() < 2 || invite.firstContactKey.empty()) return std::nullopt;
  const std::string id = ids.idFromEdPub(rt::toHex(*invite.edPublic));
  if (!threeWordId(id)) return std::nullopt;
  const std::string onion = ids.onionOfKey(rt::toHex(*invite.onionKey));
  if (onion.size() <= 6 || onion.substr(onion.size() - 6) != ".onion") return std::nullopt;
  return LinkFields{{"id", id},
                    {"onion", onion},
                    {"xpub", linkXpubOf(invite.identityKey)},
                    {"fc", rt::toHex(invite.firstContactKey)},
                    {"v", "4"}};
}

std::string inviteFaultLine(InviteFault fault) {
  const auto& l = loc::l10n();
  switch (fault) {
    case InviteFault::expired:
      return l.inviteExpired();
    case InviteFault::notYet:
      return l.inviteNotYetShown();
    case InviteFault::damaged:
      break;
  }
  return l.inviteDamaged();
}

std::optional<BundleFault> bundleFault(const std::string& bundle, IntakeNeeds& cards) {
  try {
    cards.cardBundle(bundle);
    return std::nullopt;
  } catch (const signal::ClassicRefused& e) {
    return BundleFault{true, e.what()};
  } catch (const std::exception& e) {
    return BundleFault{false, e.what()};
  }
}

bool classicCard(const std::optional<std::string>& bundle, IntakeNeeds& cards) {
  if (!bundle) return false;
  auto f = bundleFault(*bundle, cards);
  return f && f->classic;
}

// ---- The intake ---------------------------------------------------------------------------------------------------

LinkIntake::LinkIntake(std::shared_ptr<IntakeNeeds> needs, std::shared_ptr<IntakeHost> host)
    : needs_(needs ? std::move(needs) : notYetIntakeNeeds()), host_(std::move(host)) {}

rt::Task<std::string> LinkIntake::handleWremUri(std::string text, bool scanned) {
  IntakeOptions o;
  o.scanned = scanned;
  auto t = handleWremUriAdded(std::move(text), std::move(o));
  LinkAnswer a = co_await t;
  co_return a.message;
}

rt::Task<LinkAnswer> LinkIntake::handleWremUriAdded(std::string text, IntakeOptions options) {
  IntakeNeeds& n = *needs_;
  IntakeHost& h = *host_;
  const auto& l = loc::l10n();
  const LinkAnswer invalid{l.appInvalidUri(), false};

  // 1. A public handle.
  std::string t = n.velmoInviteOf(text);
  bool fromHandle = false;
  if (auto handle = n.handleFromInput(t)) {
    fromHandle = true;
    if (!h.servicesReady()) co_return LinkAnswer{l.handleSearchNeedsTor(), false};
    auto resolving = n.resolveHandle(*handle, h.quiet());
    std::string answer = co_await resolving;
    if (linkStartsWith(answer, "error:")) {
      if (linkContains(answer, "nobody has claimed")) co_return LinkAnswer{l.handleNobodyHasClaimed("@" + *handle), false};
      if (linkContains(answer, "not a handle")) co_return invalid;
      co_return LinkAnswer{l.handleRegistryFailed(), false};
    }
    t = std::move(answer);
  }

  // 2. The first app link in the text, else the whole text.
  const std::string link = n.firstVelmoLink(t).value_or(t);

  // 3. A room link.
  if (auto room = n.roomIdOf(link)) {
    auto joining = n.joinRoom(link);
    std::string joined = co_await joining;
    if (joined.empty() || joined == l.appYouAreAlreadyIn()) h.openRoomSoon(*room);
    co_return LinkAnswer{joined, false};
  }

  // 4. and 5. The older share links, then a version 4 invite.
  Read read;
  read.fromHandle = fromHandle;
  read.options = std::move(options);
  auto fields = parseWremUri(link, n);
  if (!fields && n.isV4Link(link)) {
    auto got = v4OfLink(link, n);
    if (auto* fault = std::get_if<InviteFault>(&got)) co_return LinkAnswer{inviteFaultLine(*fault), false};
    signal::LsInvite invite = std::get<signal::LsInvite>(std::move(got));
    fields = v4Parsed(invite, n);
    if (!fields && !invite.block) {
      fields = v4Parsed(invite, n, false);
      read.bundleLess = fields.has_value();
    }
    if (!fields) co_return invalid;
    read.invite = std::move(invite);
  }
  if (!fields) co_return invalid;
  read.fields = std::move(*fields);

  // The rest reads and writes the id's rows: one intake of an id at a time.
  const std::string id = read.fields["id"];
  auto job = perId_.run(id, [this, r = std::move(read)]() mutable { return decide(std::move(r)); });
  co_return co_await job;
}

rt::Task<LinkAnswer> LinkIntake::decide(Read read) {
  IntakeNeeds& n = *needs_;
  IntakeHost& h = *host_;
  const auto& l = loc::l10n();
  const LinkAnswer invalid{l.appInvalidUri(), false};
  const LinkFields& f = read.fields;
  const std::string id = f.at("id");
  const std::string v = f.count("v") ? f.at("v") : "1";
  const std::string* bundle = linkField(f, "bundle");
  const std::string* xpubField = linkField(f, "xpub");
  const bool quiet = h.quiet();

  // 6. One's own invite.
  if (id == h.sessionId()) co_return LinkAnswer{l.appYourOwnInvite(), false};

  // 7. The pinned developers' card.
  switch (n.devCardOf(bundle ? *bundle : "", id, xpubField ? *xpubField : "")) {
    case DevCard::refused:
      co_return invalid;
    case DevCard::mismatch:
      co_return LinkAnswer{l.devLinkMismatch(), false};
    case DevCard::dev: {
      std::optional<DevChatSeen> row;
      std::exception_ptr failed;
      try {
        auto loading = n.devChatLoad();
        row = co_await loading;
      } catch (...) {
        failed = std::current_exception();
      }
      if (failed) h.trace("dev link: " + linkErrorText(failed));
      if (row && row->gone) co_return LinkAnswer{l.devLinkGone(), false};
      h.openDevChatLater(row ? row->chatId : n.firstDevChatId());
      co_return LinkAnswer{"", true};
    }
    case DevCard::none:
      break;
  }

  // 8. The peer's identity key.
  std::optional<Bytes> key = bundle ? n.bundleIdentity(*bundle) : n.xIdentity(linkLower(xpubField ? *xpubField : ""));
  if (!key || key->empty()) co_return invalid;
  const std::string xpub = linkXpubOf(*key);

  // 9. A blocked key.
  {
    auto blocked = h.keyBlocked(xpub);
    const bool isBlocked = co_await blocked;
    if (isBlocked) co_return LinkAnswer{l.appKeyBlocked(), false};
  }

  // 10. A classic bundle without a first-contact key.
  const std::optional<std::string> fc =
      v == "3" && f.count("fc") ? std::optional<std::string>(f.at("fc")) : std::nullopt;
  std::optional<BundleFault> fault;
  if (bundle) fault = bundleFault(*bundle, n);
  if (bundle && !fc && fault && fault->classic) {
    if (read.fromHandle) co_return LinkAnswer{l.handleOlderVelmo(), false};
    co_return LinkAnswer{l.appLinkNeedsUpdate(id), false};
  }

  // 11. From a handle, a classic card is refused unless the contact stands already.
  if (read.fromHandle && bundle && fault && fault->classic) {
    auto acc = h.isAccepted(id);
    bool stands = co_await acc;
    if (stands && !quiet) {
      auto has = n.hasSessionWith(id);
      stands = co_await has;
    }
    if (!stands) co_return LinkAnswer{l.handleOlderVelmo(), false};
  }

  // 12. What the shut vault hides reads as a malformed link (or a registry failure).
  if (!quiet) {
    auto closing = h.afterClose();
    co_await closing;
    auto hidden = n.hiddenWhileShut(id);
    bool hides = co_await hidden;
    if (!hides) {
      auto keyShut = n.keyBlockedWhileShut(id);
      hides = co_await keyShut;
    }
    if (hides) co_return read.fromHandle ? LinkAnswer{l.handleRegistryFailed(), false} : invalid;
  }

  // 13. Names and keys.
  bool tookTomb = false, tookName = false;
  auto boundRead = n.boundIdentity(id);
  std::optional<Bytes> bound = co_await boundRead;
  auto wordsAnswer = [&](const std::optional<db::Row>& row) {
    const bool verified = row && (*row)["verified"].intOr(0) == 1;
    return LinkAnswer{verified ? l.appLinkWordsVerified(id) : l.appLinkWordsTaken(id), false};
  };
  if (!bound) {
    auto tombRead = n.tombed(id);
    const bool isTombed = co_await tombRead;
    if (isTombed) {
      auto asking = h.askTakeName(id, false, false, true);
      const bool take = co_await asking;
      if (!take) co_return LinkAnswer{"", false};
      tookTomb = tookName = true;
    }
  } else if (!sameBytes(*bound, *key)) {
    auto contactRead = h.contactRow(id);
    std::optional<db::Row> row = co_await contactRead;
    auto holdRead = n.nameHold(id, row);
    const IntakeNameHold hold = co_await holdRead;
    if (hold == IntakeNameHold::kept) co_return wordsAnswer(row);
    if (bundle && fault && (!fc || !fault->classic)) co_return LinkAnswer{l.appBundleError(fault->error), false};
    if (hold == IntakeNameHold::ask) {
      const bool accepted = row && (*row)["accepted"].intOr(0) == 1;
      const bool deleted = row && !accepted && (*row)["archived"].intOr(0) == 1;
      auto asking = h.askTakeName(id, accepted, deleted, false);
      const bool take = co_await asking;
      if (!take) co_return LinkAnswer{"", false};
    }
    auto againRead = n.boundIdentity(id);
    std::optional<Bytes> again = co_await againRead;
    if (again && !sameBytes(*again, *key)) {
      auto rowAgainRead = h.contactRow(id);
      std::optional<db::Row> rowAgain = co_await rowAgainRead;
      auto holdAgainRead = n.nameHold(id, rowAgain);
      const IntakeNameHold holdAgain = co_await holdAgainRead;
      if (holdAgain == IntakeNameHold::kept || (holdAgain == IntakeNameHold::ask && hold != IntakeNameHold::ask))
        co_return wordsAnswer(rowAgain);
      auto releasing = n.releaseName(id);
      co_await releasing;
      tookName = true;
    }
  }

  // 14. A blocked id.
  {
    auto blocked = h.isBlocked(id);
    const bool isBlocked = co_await blocked;
    if (isBlocked) co_return LinkAnswer{l.appTheyAreBlocked(id), false};
  }

  // 15. Route by form.
  if (v == "4" && read.options.pairOut && read.invite) {
    PairAdd add{id, *read.invite, xpub, *read.options.pairOut, tookName, tookTomb};
    auto adding = n.addByPairCode(std::move(add));
    co_return co_await adding;
  }
  if (v == "4" && read.bundleLess && read.invite) {
    HelloAdd add{id, *key, f.count("fc") ? f.at("fc") : "", read.options.scanned, tookName, tookTomb, false,
                 read.invite->inviteId};
    auto adding = n.addV3ByHello(std::move(add));
    co_return co_await adding;
  }
  if (v == "4" && read.invite) {
    auto adding = v4Add(std::move(read), *key, tookName, tookTomb);
    co_return co_await adding;
  }
  if (v == "3" && fc) {
    if (fault && !fault->classic) co_return LinkAnswer{l.appBundleError(fault->error), false};
    if (fault && fault->classic && !h.classicCardHolds(*bundle))
      co_return LinkAnswer{l.appBundleError(fault->error), false};
    HelloAdd add{id, *key, *fc, read.options.scanned, tookName, tookTomb, fault.has_value(), std::nullopt};
    auto adding = n.addV3ByHello(std::move(add));
    co_return co_await adding;
  }
  if (v == "2" || v == "3") {
    auto adding = bundleAdd(std::move(read), tookName, tookTomb);
    co_return co_await adding;
  }
  if (v == "1") {
    auto adding = keyAdd(std::move(read), tookName, tookTomb);
    co_return co_await adding;
  }
  co_return invalid;
}

rt::Task<void> LinkIntake::commonSteps(std::string id, bool accepted, bool scanned, bool tookName, bool tookTomb) {
  IntakeNeeds& n = *needs_;
  if (tookTomb) {
    auto t = n.untomb(id);
    co_await t;
  }
  auto shut = n.untombShut(id);
  co_await shut;
  auto note = n.noteHowAdded(id, accepted, scanned, tookName, tookTomb);
  co_await note;
}

// Whether the contact is accepted and, if not, whether it asked before.
rt::Task<std::pair<bool, bool>> LinkIntake::acceptedAndAsked(std::string id) {
  auto accRead = host_->isAccepted(id);
  const bool accepted = co_await accRead;
  bool asked = false;
  if (!accepted) {
    auto askRead = host_->askedBefore(id);
    asked = co_await askRead;
  }
  co_return std::pair<bool, bool>{accepted, asked};
}

rt::Task<void> LinkIntake::openChosen(std::string id, bool accepted) {
  IntakeHost& h = *host_;
  if (accepted) {
    h.openAddedChatLater(id);
    co_return;
  }
  auto inbox = needs_->inboxChatOf(id);
  const bool inInbox = co_await inbox;
  if (inInbox)
    h.askInboxMove(id);
  else
    h.openAddedChatLater(id);
}

namespace {

LinkAnswer linkAddedAnswer(const std::string& id, bool accepted) {
  if (accepted) return LinkAnswer{loc::l10n().appAlreadySaved(id), true};
  return LinkAnswer{"", true};
}

}  // namespace

// The end of every add: the peer listened to and the accept run when asked
// for, the lists refreshed, the chat opened (plainly, or as openChosen picks).
rt::Task<LinkAnswer> LinkIntake::finishAdd(std::string id, bool accepted, bool listen, bool accept, bool plainOpen) {
  IntakeHost& h = *host_;
  if (listen) {
    auto sub = h.subscribePeer(id, true);
    co_await sub;
  }
  if (accept) {
    auto acc = needs_->afterAccept(id);
    co_await acc;
  }
  auto refresh = h.refreshContacts();
  co_await refresh;
  if (plainOpen) {
    h.openAddedChatLater(id);
  } else {
    auto open = openChosen(id, accepted);
    co_await open;
  }
  co_return linkAddedAnswer(id, accepted);
}

rt::Task<LinkAnswer> LinkIntake::keyAdd(Read read, bool tookName, bool tookTomb) {
  IntakeHost& h = *host_;
  const std::string id = read.fields.at("id");
  const bool quiet = h.quiet();
  auto reading = acceptedAndAsked(id);
  const std::pair<bool, bool> seen = co_await reading;
  const bool accepted = seen.first;
  bool asked = seen.second;
  auto writing = h.upsertContact(id, read.fields["onion"], linkLower(read.fields["xpub"]), asked);
  co_await writing;
  auto common = commonSteps(id, accepted, read.options.scanned, tookName, tookTomb);
  co_await common;
  auto finishing = finishAdd(id, accepted, !quiet, !quiet && asked, false);
  co_return co_await finishing;
}

rt::Task<LinkAnswer> LinkIntake::bundleAdd(Read read, bool tookName, bool tookTomb) {
  IntakeHost& h = *host_;
  const std::string id = read.fields.at("id");
  const std::string bundle = read.fields.at("bundle");
  const bool quiet = h.quiet();
  auto reading = acceptedAndAsked(id);
  const std::pair<bool, bool> seen = co_await reading;
  const bool accepted = seen.first;
  bool asked = seen.second;
  if (!quiet) {
    std::exception_ptr failed;
    try {
      auto taking = h.processPeerBundle(id, bundle);
      co_await taking;
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) co_return LinkAnswer{loc::l10n().appBundleError(linkErrorText(failed)), false};
  }
  auto writing = h.upsertContact(id, read.fields["onion"], "", asked);
  co_await writing;
  auto storing = h.setPeerBundle(id, bundle);
  co_await storing;
  auto common = commonSteps(id, accepted, read.options.scanned, tookName, tookTomb);
  co_await common;
  auto finishing = quiet ? finishAdd(id, accepted, false, false, true) : finishAdd(id, accepted, true, asked, false);
  co_return co_await finishing;
}

rt::Task<LinkAnswer> LinkIntake::v4Add(Read read, Bytes key, bool tookName, bool tookTomb) {
  IntakeNeeds& n = *needs_;
  IntakeHost& h = *host_;
  const std::string id = read.fields.at("id");
  const bool quiet = h.quiet();
  auto reading = acceptedAndAsked(id);
  const std::pair<bool, bool> seen = co_await reading;
  const bool accepted = seen.first;
  bool asked = seen.second;
  bool helloWaits = false, stood = false;
  if (!quiet) {
    auto waitRead = n.helloWaitsFrom(key);
    helloWaits = co_await waitRead;
    stood = helloWaits;
    if (!stood) {
      auto boundRead = n.boundIdentity(id);
      std::optional<Bytes> bound = co_await boundRead;
      if (bound && sameBytes(*bound, key)) {
        auto has = n.hasSessionWith(id);
        stood = co_await has;
      }
    }
    if (!stood) {
      std::exception_ptr failed;
      try {
        auto starting = n.startFromInvite(id, *read.invite);
        co_await starting;
      } catch (...) {
        failed = std::current_exception();
      }
      if (failed) co_return LinkAnswer{loc::l10n().appBundleError(linkErrorText(failed)), false};
    }
  }
  // The onion address already on the row: a link's own address is not written.
  auto rowRead = h.contactRow(id);
  std::optional<db::Row> row = co_await rowRead;
  std::string onion = row ? (*row)["onion"].text() : "";
  auto writing = h.upsertContact(id, onion, read.fields["xpub"], asked);
  co_await writing;
  auto common = commonSteps(id, accepted, read.options.scanned, tookName, tookTomb);
  co_await common;
  if (quiet) {
    auto finishing = finishAdd(id, accepted, false, false, true);
    co_return co_await finishing;
  }
  if (!stood) {
    auto remember = n.rememberPeerFc(id, read.fields["fc"]);
    co_await remember;
  }
  auto finishing = finishAdd(id, accepted, true, asked || helloWaits, false);
  co_return co_await finishing;
}

}  // namespace velmo::contacts
