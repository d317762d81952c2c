#include "engine/pair_code.h"
#include "engine/decimal.h"

#include <sstream>

#include "engine/ffi_paths.h"
#include "engine/not_yet_ports.h"
#include "runtime/encoding.h"
#include "runtime/native_text.h"
#include "runtime/worker.h"

namespace velmo::engine {

namespace {

using T1 = char* (*)(const char*);
using T2 = char* (*)(const char*, const char*);
using H1 = char* (*)(std::int64_t);

std::vector<std::string_view> wordsOf(std::string_view s) {
  std::vector<std::string_view> w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

std::optional<std::int64_t> pairInteger(std::string_view w) { return decimalOf(w); }

rt::Task<rt::SecureString> handleCall(const char* name, std::int64_t handle, std::optional<std::int64_t> limit,
                                      const char* late) {
  std::string exportName = name;
  std::string lateText = late ? late : "";
  return rt::onWorker(
      [exportName, handle]() -> rt::SecureString {
        return engineTakeSecret(reinterpret_cast<H1>(lookupExport(exportName.c_str()))(handle));
      },
      limit, limit ? std::function<rt::SecureString()>([lateText] { return rt::SecureString(lateText); }) : nullptr);
}

}  // namespace

rt::Task<rt::SecureString> pairShare(std::vector<std::uint8_t> bytes) {
  std::string b64 = rt::toBase64(bytes);
  rt::secureZero(bytes);
  return rt::onWorker(
      [b = std::move(b64)]() mutable -> rt::SecureString {
        struct Wipe {
          std::string& s;
          ~Wipe() { rt::secureZero(s); }
        } wipe{b};
        NativeArgs a({b}, true);
        return engineTakeSecret(reinterpret_cast<T1>(lookupExport("WremPairShare"))(a[0]));
      },
      kPairShareMs, std::function<rt::SecureString()>([] { return rt::SecureString("error: unreached"); }));
}

rt::Task<std::string> pairJoin(std::string code, std::vector<std::uint8_t> bytes) {
  std::string b64 = rt::toBase64(bytes);
  rt::secureZero(bytes);
  return rt::onWorker(
      [c = std::move(code), b = std::move(b64)]() mutable -> std::string {
        struct Wipe {
          std::string& c;
          std::string& b;
          ~Wipe() {
            rt::secureZero(c);
            rt::secureZero(b);
          }
        } wipe{c, b};
        // The code is zeroed before it is freed; the invite text is not secret.
        NativeArgs codeArg({c}, true);
        NativeArgs inv({b}, false);
        return engineTake(reinterpret_cast<T2>(lookupExport("WremPairJoin"))(codeArg[0], inv[0]));
      },
      kPairJoinMs, std::function<std::string()>([] { return std::string("error: unreached"); }));
}

rt::Task<rt::SecureString> pairStep(std::int64_t handle) {
  return handleCall("WremPairStep", handle, kPairStepMs, "unreached");
}

rt::Task<void> pairClose(std::int64_t handle) {
  auto t = handleCall("WremPairCancel", handle, std::nullopt, nullptr);
  return [](rt::Task<rt::SecureString> call) -> rt::Task<void> { (void)co_await call; }(std::move(t));
}

rt::Task<std::string> decoyPairLook(std::string prefix) {
  return coreCallOnWorker("WremDecoyPairLook", {std::move(prefix)}, kDecoyLookMs, "relay")
      .then([](std::string answer) { return std::string(answer == "look" ? "look" : "unreached"); });
}

std::string pairLinkOf(const std::vector<std::uint8_t>& bytes) {
  std::string b = rt::toBase64(bytes, rt::Base64::url);
  b.erase(std::remove(b.begin(), b.end(), '='), b.end());
  return "velmo://share?v=4&i=" + b;
}

std::optional<PairPeer> pairPeerOf(const std::vector<std::uint8_t>& bytes, const InviteReader& read) {
  try {
    if (!read) return std::nullopt;
    std::string link = pairLinkOf(bytes);
    auto inv = read(link);
    if (!inv || !inv->oneTime || !inv->hasBundle || !inv->id) return std::nullopt;
    return PairPeer{link, *inv->id, inv->invite};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<PairStart> pairStartOf(std::string_view answer, bool share) {
  auto w = wordsOf(answer);
  if (w.size() < (share ? 5u : 2u) || w[0] != "ok") return std::nullopt;
  auto h = pairInteger(w[1]);
  if (!h) return std::nullopt;
  PairStart s;
  s.handle = *h;
  if (share) s.code = std::string(w[w.size() - 3]) + " " + std::string(w[w.size() - 2]) + " " + std::string(w.back());
  return s;
}

namespace {

class EverydayPairCalls final : public PairCodeCalls {
 public:
  explicit EverydayPairCalls(std::shared_ptr<PairInvites> invites) : invites_(std::move(invites)) {}

  rt::Task<std::optional<PairMine>> ownInvite() override { return invites_->pairInvite(); }
  rt::Task<std::string> shareCode(std::vector<std::uint8_t> bytes) override {
    return pairShare(std::move(bytes)).then([](rt::SecureString s) { return std::string(s.view()); });
  }
  rt::Task<std::string> joinCode(std::string code, std::vector<std::uint8_t> bytes) override {
    return pairJoin(std::move(code), std::move(bytes));
  }
  rt::Task<std::string> stepRun(std::int64_t handle) override {
    return pairStep(handle).then([](rt::SecureString s) { return std::string(s.view()); });
  }
  void closeRun(std::int64_t handle) override { background(pairClose(handle), "pair close"); }
  std::optional<PairPeer> peerOfBytes(const std::vector<std::uint8_t>& bytes) override {
    std::shared_ptr<PairInvites> invites = invites_;
    return pairPeerOf(bytes, [invites](const std::string& link) { return invites->readInvite(link); });
  }
  rt::Task<void> holdMatch(const PairMine& mine, const PairPeer& peer) override {
    return invites_->pairHold(mine, peer);
  }
  rt::Task<PairAdded> addPeer(const PairPeer& peer, const PairMine& mine, bool sharer) override {
    return [](std::shared_ptr<PairInvites> cs, std::string link, PairMine own, bool sh) -> rt::Task<PairAdded> {
      auto added = cs->addByLink(link, sh ? &own : nullptr);
      PairAdded answer = co_await added;
      auto refreshed = cs->refreshContacts();
      co_await refreshed;
      co_return answer;
    }(invites_, peer.link, mine, sharer);
  }
  rt::Task<void> dropInvite(const PairMine& mine) override { return invites_->pairDrop(mine); }

 private:
  std::shared_ptr<PairInvites> invites_;
};

}  // namespace

std::shared_ptr<PairCodeCalls> everydayPairCalls(std::shared_ptr<PairInvites> invites) {
  if (!invites) invites = std::make_shared<NotYetPairInvites>();
  return std::make_shared<EverydayPairCalls>(std::move(invites));
}

}  // namespace velmo::engine
