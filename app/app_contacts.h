#pragma once
// The contacts layer as the application state holds it: the invites, the
// hello sender and receiver, first contact, the own handle and the link
// intake (with the outside links that reach it), each made once over the
// neighbours it needs. A neighbour left empty takes its stand-in (it traces
// once and refuses where it guards safety); the composition root fills them
// as they are served for real.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/invites_app.h"
#include "app/link_follow_port.h"
#include "app/links.h"
#include "app/outside_links.h"
#include "app/state_care.h"
#include "app/state_intro.h"
#include "app/state_handle.h"
#include "contacts/accept.h"
#include "controls/not_them.h"
#include "contacts/bundle_exchange.h"
#include "contacts/first_contact_state.h"
#include "contacts/heal_exchange.h"
#include "contacts/hello_receive.h"
#include "contacts/hello_send.h"
#include "contacts/link_intake.h"
#include "contacts/pair_codes.h"
#include "contacts/reach.h"
#include "contacts/restore_follow.h"

namespace velmo::app {

class AppState;

struct ContactsPorts {
  std::shared_ptr<InviteNeeds> inviteNeeds;
  std::shared_ptr<InviteCore> inviteCore;
  std::shared_ptr<contacts::HelloSendNeeds> helloSend;
  std::shared_ptr<contacts::HelloReceiveNeeds> helloReceive;
  contacts::FirstContactPorts first;
  std::shared_ptr<HandleNeighbours> handle;
  std::shared_ptr<contacts::IntakeNeeds> intake;
  std::shared_ptr<LinkOpeners> openers;
  std::shared_ptr<contacts::AcceptNeeds> accept;
  std::shared_ptr<contacts::ReachNeeds> reach;
  // The calls each new pair run takes (chosen per container when the run is
  // made); none: the engine's calls over the stand-in, which make no invite.
  std::function<std::shared_ptr<engine::PairCodeCalls>()> pairHooks;
  // The care of contacts: old peers, not-them removal, chat placement, rosters.
  CareNeeds care;
  std::shared_ptr<IntroNeeds> intro;
  std::shared_ptr<contacts::HealNeeds> heal;
  std::shared_ptr<contacts::BundleNeeds> bundle;
  std::shared_ptr<contacts::ResendNeeds> resend;
};

// Fills every empty member with its stand-in.
void fillContactsPorts(ContactsPorts& ports);
// Adds "contacts.<name>" for each member still at its stand-in.
void listNotYet(const ContactsPorts& ports, std::vector<std::string>& out);

class AppContacts {
 public:
  AppContacts(AppState& app, ContactsPorts ports);
  AppContacts(const AppContacts&) = delete;
  AppContacts& operator=(const AppContacts&) = delete;
  ~AppContacts();

  StateInvites& invites() { return invites_; }
  contacts::HelloSender& helloSender() { return helloSender_; }
  contacts::HelloReceiver& helloReceiver() { return helloReceiver_; }
  contacts::FirstContactState& first() { return first_; }
  StateHandle& handle() { return handle_; }
  AppLinks& links() { return links_; }
  contacts::Accepting& accepting() { return accepting_; }
  contacts::PeerReach& reach() { return reach_; }
  // Introductions: sending cards both ways and taking one in.
  StateIntro& intro() { return intro_; }
  // The heal exchange: heals asked and taken, sessions rebuilt from cards.
  contacts::HealExchange& heal() { return heal_; }
  // The bundle exchange: cards in relay controls, and the ask-afresh passes.
  contacts::BundleExchange& bundles() { return bundles_; }
  // What a restored peer lost goes again (two minutes apart per peer).
  contacts::Resends& resends() { return resends_; }
  // Links opened from outside, taken through this layer's intake (one intake
  // serialises per id).
  OutsideLinks& outsideLinks() { return outside_; }
  // The pair runs under way (one per serving container), and the calls a new
  // run takes.
  contacts::PairCodes& pairCodes() { return pairCodes_; }
  // Hellos to old peers, not-them removal, chat placement and the rosters' hooks.
  StateCare& care() { return care_; }
  std::shared_ptr<engine::PairCodeCalls> pairHooks() const;
  const ContactsPorts& ports() const { return ports_; }

 private:
  ContactsPorts ports_;
  StateInvites invites_;
  contacts::HelloSender helloSender_;
  contacts::HelloReceiver helloReceiver_;
  contacts::FirstContactState first_;
  StateHandle handle_;
  AppLinks links_;
  contacts::Accepting accepting_;
  contacts::PeerReach reach_;
  StateIntro intro_;
  contacts::HealExchange heal_;
  contacts::BundleExchange bundles_;
  contacts::Resends resends_;
  std::shared_ptr<contacts::LinkKinds> kinds_;
  std::shared_ptr<controls::LinkFollowPort> follow_;
  OutsideLinks outside_;
  contacts::PairCodes pairCodes_;
  StateCare care_;
  std::shared_ptr<controls::NotThemPort> notThem_;
};

}  // namespace velmo::app
