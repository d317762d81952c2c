#include "signal/ports.h"

#include "signal/not_yet_ports.h"

namespace velmo::signal {

std::string devRefusalName(DevRefusal refusal) {
  switch (refusal) {
    case DevRefusal::noStore:
      return "noStore";
    case DevRefusal::frame:
      return "frame";
    case DevRefusal::keyCheck:
      return "keyCheck";
  }
  return "unknown";
}

bool devKeyFailed(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const DevKeyCheckFailed&) {
    return true;
  } catch (const DevSealRefused& refused) {
    return refused.refusal == DevRefusal::keyCheck;
  } catch (...) {
  }
  return false;
}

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

}  // namespace

void bindPorts(SignalPorts ports) {
  rt::fillEmpty<NotYetDevLane>(ports.devLane);
  rt::fillEmpty<NotYetSealFrames>(ports.frames);
  rt::fillEmpty<NotYetIdentityStore>(ports.identities);
  rt::fillEmpty<NotYetDeviceCopies>(ports.devices);
  rt::fillEmpty<NotYetKeyHolds>(ports.keyHolds);
  rt::fillEmpty<NotYetPeerBundles>(ports.bundles);
  rt::fillEmpty<NotYetRestoreCuts>(ports.restoreCuts);
  bound() = std::move(ports);
}

const SignalPorts& ports() { return bound(); }

void fillNotYet(IdentityLifePorts& p) {
  rt::fillEmpty<NotYetDecoySide>(p.decoy);
  rt::fillEmpty<NotYetCoreIdentity>(p.core);
  rt::fillEmpty<NotYetIdentityStore>(p.identities);
  rt::fillEmpty<NotYetChatListens>(p.listens);
  rt::fillEmpty<NotYetDevLane>(p.devLane);
  rt::fillEmpty<NotYetIdentityNotices>(p.notices);
}

void fillNotYet(PqRestartPorts& p) {
  rt::fillEmpty<NotYetDecoySide>(p.decoy);
  rt::fillEmpty<NotYetIdentityStore>(p.identities);
  rt::fillEmpty<NotYetRestartSides>(p.sides);
  rt::fillEmpty<NotYetEnvelopeSends>(p.envelopes);
  rt::fillEmpty<NotYetDevLane>(p.devLane);
}

void listNotYet(const SignalPorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.devLane, "signal.devLane", out);
  rt::listIfNotYet(p.frames, "signal.frames", out);
  rt::listIfNotYet(p.identities, "signal.identities", out);
  rt::listIfNotYet(p.devices, "signal.devices", out);
  rt::listIfNotYet(p.keyHolds, "signal.keyHolds", out);
  rt::listIfNotYet(p.bundles, "signal.bundles", out);
  rt::listIfNotYet(p.restoreCuts, "signal.restoreCuts", out);
}

void listNotYet(const IdentityLifePorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.decoy, "identityLife.decoy", out);
  rt::listIfNotYet(p.core, "identityLife.core", out);
  rt::listIfNotYet(p.identities, "identityLife.identities", out);
  rt::listIfNotYet(p.listens, "identityLife.listens", out);
  rt::listIfNotYet(p.devLane, "identityLife.devLane", out);
  rt::listIfNotYet(p.notices, "identityLife.notices", out);
}

void listNotYet(const PqRestartPorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.decoy, "pqRestart.decoy", out);
  rt::listIfNotYet(p.identities, "pqRestart.identities", out);
  rt::listIfNotYet(p.sides, "pqRestart.sides", out);
  rt::listIfNotYet(p.envelopes, "pqRestart.envelopes", out);
  rt::listIfNotYet(p.devLane, "pqRestart.devLane", out);
}

}  // namespace velmo::signal
