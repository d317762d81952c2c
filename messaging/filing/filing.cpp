#include "messaging/filing/filing.h"

#include <regex>
#include <stdexcept>

namespace velmo::messaging {

bool onionShaped(const std::string& address) {
  static const std::regex shape("^[a-z2-7]{56}\\.onion$");
  return std::regex_match(address, shape);
}

bool plainMessage(const UnwrappedMessage& m) {
  return !m.deliveredUid && !m.groupControl && !m.intro && !m.need && !m.pin && !m.vote && !m.pollClose &&
         !m.reaction && !m.edit && !m.unsend;
}

Filing::Filing(ArrivalState& state, MessagingPorts ports, FilingPorts filingPorts, Outbox& outbox,
               FramesOut& frames, TakenBack& takenBack, EverydayDb everyday, RouterOf router)
    : state_(state),
      ports_(std::move(ports)),
      fports_(std::move(filingPorts)),
      outbox_(outbox),
      frames_(frames),
      takenBack_(takenBack),
      everyday_(std::move(everyday)),
      router_(std::move(router)) {
  fillNotYet(ports_);
  fillNotYet(fports_);
  if (!router_) router_ = []() -> const vault::VaultRouter& { return vault::vaultRouter(); };
}

MessagePath& Filing::path() {
  if (!path_) throw std::logic_error("filing: no message path bound");
  return *path_;
}

EarlyFrames& Filing::early() {
  if (!early_) throw std::logic_error("filing: no early frames bound");
  return *early_;
}

Task<void> Filing::_refreshPreviews(bool group) {
  co_await fports_.previews->refreshContacts();
  if (group) co_await fports_.previews->refreshGroups();
}

}  // namespace velmo::messaging
