#pragma once
// Fakes of the Signal layer's neighbours, behind the layer's ports. Each answers
// what its owner would when nothing is asked of it (nothing held, no lane, the
// text unchanged); a test sets the calls it cares about.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "signal/ports.h"

namespace velmo::signal::test {

struct FakeDevLane : DevLane {
  std::function<Task<std::string>(const std::string&, const std::string&)> onEncrypt;
  std::function<SignalSession*(const std::string&)> onStore;
  std::function<std::optional<Bytes>(const std::string&)> onPinned;
  int subscribes = 0;
  std::string announced;
  std::vector<std::string> addedPeers;
  Task<std::string> encrypt(const std::string& id, const std::string& text) override {
    if (!onEncrypt) return rt::failedWith<std::string>(std::runtime_error("no developers lane"));
    return onEncrypt(id, text);
  }
  SignalSession* store(const std::string& id) override { return onStore ? onStore(id) : nullptr; }
  std::optional<Bytes> pinnedIdentity(const std::string& id) override {
    return onPinned ? onPinned(id) : std::nullopt;
  }
  void subscribe() override { ++subscribes; }
  void myXPub(const std::string& x) override { announced = x; }
  void added(const std::string& peer) override { addedPeers.push_back(peer); }
};

struct FakeSealFrames : SealFrames {
  std::function<Task<std::pair<int, std::string>>(const std::string&, const std::string&)> onDoor;
  std::string shotsOnWire(const std::string&, const std::string& text) override { return text; }
  Task<std::string> v4OpenerFields(const std::string&, const std::string& text) override {
    return rt::ready(std::string(text));
  }
  Task<std::pair<int, std::string>> doorFor(const std::string& peer, const std::string& text) override {
    if (onDoor) return onDoor(peer, text);
    return rt::ready(std::make_pair(0, std::string(text)));
  }
};

struct FakeIdentityStore : IdentityStore {
  std::function<Task<int>(const std::string&)> onIdent;
  std::function<Task<db::Db>()> onEveryday;  // none: no everyday database
  Task<int> identOfPeer(const std::string& peer) override { return onIdent ? onIdent(peer) : rt::ready(0); }
  Task<std::optional<db::Db>> everydayDb() override {
    if (!onEveryday) return rt::ready(std::optional<db::Db>());
    return onEveryday().then([](db::Db d) { return std::optional<db::Db>(std::move(d)); });
  }
  Task<std::string> identityPut(int, const Secret&) override { return rt::ready(std::string("ok")); }
};

struct FakeDeviceCopies : DeviceCopies {
  std::function<bool()> onLinked;
  std::function<Task<bool>(int, SignalSession&, const std::string&, const std::string&)> onSealHere;
  std::function<Task<std::optional<std::string>>(int, SignalSession&, const std::string&, const std::string&, Sizer,
                                                 Sealer)>
      onSeal;
  bool linkedRole() override { return onLinked && onLinked(); }
  Task<bool> sealHere(int ident, SignalSession& s, const std::string& peer, const std::string& text) override {
    return onSealHere ? onSealHere(ident, s, peer, text) : rt::ready(false);
  }
  Task<std::optional<std::string>> seal(int ident, SignalSession& s, const std::string& peer, const std::string& text,
                                        Sizer sizer, Sealer sealer) override {
    if (!onSeal) return rt::ready(std::optional<std::string>());
    return onSeal(ident, s, peer, text, std::move(sizer), std::move(sealer));
  }
  Task<void> opened(SignalSession&, const std::string&, const Bytes&, const Secret&) override { return rt::ready(); }
};

struct FakeKeyHolds : KeyHolds {
  std::function<Task<bool>(const std::string&, bool)> onHeld;  // none: nothing is held
  std::vector<std::string> changedFor;
  int* stores = nullptr;  // counts the stored or replaced keys when set
  Task<bool> held(const std::string& peer, bool strict) override {
    return onHeld ? onHeld(peer, strict) : rt::ready(false);
  }
  Task<void> changed(const std::string& peer) override {
    changedFor.push_back(peer);
    return rt::ready();
  }
  void stored() override {
    if (stores) ++*stores;
  }
};

struct FakeRestoreCuts : RestoreCuts {
  std::function<Task<bool>(const db::Db&, std::int64_t)> onCut;
  Task<bool> cutVaultDevices(const db::Db& vault, std::int64_t at) override {
    return onCut ? onCut(vault, at) : rt::ready(false);
  }
};

}  // namespace velmo::signal::test
