#include "signal/ports.h"

#include "signal/not_yet_ports.h"

namespace velmo::signal {

SignalPorts::SignalPorts()
    : devLane(std::make_shared<NotYetDevLane>()),
      frames(std::make_shared<NotYetSealFrames>()),
      identities(std::make_shared<NotYetIdentityStore>()),
      devices(std::make_shared<NotYetDeviceCopies>()),
      keyHolds(std::make_shared<NotYetKeyHolds>()),
      bundles(std::make_shared<NotYetPeerBundles>()),
      restoreCuts(std::make_shared<NotYetRestoreCuts>()) {}

IdentityLifePorts::IdentityLifePorts()
    : decoy(std::make_shared<NotYetDecoySide>()),
      core(std::make_shared<NotYetCoreIdentity>()),
      identities(std::make_shared<NotYetIdentityStore>()),
      listens(std::make_shared<NotYetChatListens>()),
      devLane(std::make_shared<NotYetDevLane>()),
      notices(std::make_shared<NotYetIdentityNotices>()) {}

PqRestartPorts::PqRestartPorts()
    : decoy(std::make_shared<NotYetDecoySide>()),
      identities(std::make_shared<NotYetIdentityStore>()),
      sides(std::make_shared<NotYetRestartSides>()),
      envelopes(std::make_shared<NotYetEnvelopeSends>()),
      devLane(std::make_shared<NotYetDevLane>()) {}

namespace {

SignalPorts& bound() {
  static auto* p = new SignalPorts();  // lives as long as the process
  return *p;
}

// An empty member is its NotYet stand-in.
template <class Port, class Stand>
void fill(std::shared_ptr<Port>& p) {
  if (!p) p = std::make_shared<Stand>();
}

template <class Port>
void note(const std::shared_ptr<Port>& p, const char* layer, const char* name, std::vector<std::string>& out) {
  if (!p || rt::isNotYet(*p)) out.push_back(std::string(layer) + "." + name);
}

}  // namespace

void bindPorts(SignalPorts ports) {
  fill<DevLane, NotYetDevLane>(ports.devLane);
  fill<SealFrames, NotYetSealFrames>(ports.frames);
  fill<IdentityStore, NotYetIdentityStore>(ports.identities);
  fill<DeviceCopies, NotYetDeviceCopies>(ports.devices);
  fill<KeyHolds, NotYetKeyHolds>(ports.keyHolds);
  fill<PeerBundles, NotYetPeerBundles>(ports.bundles);
  fill<RestoreCuts, NotYetRestoreCuts>(ports.restoreCuts);
  bound() = std::move(ports);
}

const SignalPorts& ports() { return bound(); }

void fillNotYet(IdentityLifePorts& p) {
  fill<DecoySide, NotYetDecoySide>(p.decoy);
  fill<CoreIdentity, NotYetCoreIdentity>(p.core);
  fill<IdentityStore, NotYetIdentityStore>(p.identities);
  fill<ChatListens, NotYetChatListens>(p.listens);
  fill<DevLane, NotYetDevLane>(p.devLane);
  fill<IdentityNotices, NotYetIdentityNotices>(p.notices);
}

void fillNotYet(PqRestartPorts& p) {
  fill<DecoySide, NotYetDecoySide>(p.decoy);
  fill<IdentityStore, NotYetIdentityStore>(p.identities);
  fill<RestartSides, NotYetRestartSides>(p.sides);
  fill<EnvelopeSends, NotYetEnvelopeSends>(p.envelopes);
  fill<DevLane, NotYetDevLane>(p.devLane);
}

void listNotYet(const SignalPorts& p, std::vector<std::string>& out) {
  note(p.devLane, "signal", "devLane", out);
  note(p.frames, "signal", "frames", out);
  note(p.identities, "signal", "identities", out);
  note(p.devices, "signal", "devices", out);
  note(p.keyHolds, "signal", "keyHolds", out);
  note(p.bundles, "signal", "bundles", out);
  note(p.restoreCuts, "signal", "restoreCuts", out);
}

void listNotYet(const IdentityLifePorts& p, std::vector<std::string>& out) {
  note(p.decoy, "identityLife", "decoy", out);
  note(p.core, "identityLife", "core", out);
  note(p.identities, "identityLife", "identities", out);
  note(p.listens, "identityLife", "listens", out);
  note(p.devLane, "identityLife", "devLane", out);
  note(p.notices, "identityLife", "notices", out);
}

void listNotYet(const PqRestartPorts& p, std::vector<std::string>& out) {
  note(p.decoy, "pqRestart", "decoy", out);
  note(p.identities, "pqRestart", "identities", out);
  note(p.sides, "pqRestart", "sides", out);
  note(p.envelopes, "pqRestart", "envelopes", out);
  note(p.devLane, "pqRestart", "devLane", out);
}

}  // namespace velmo::signal
