#include "app/app_contacts.h"

#include "app/app_state.h"
#include "app/pair_flow.h"
#include "contacts/first_contact_not_yet.h"
#include "engine/pair_code.h"
#include "messaging/messaging.h"
#include "runtime/not_yet.h"

namespace velmo::app {

namespace app_contacts_impl {

// The not-them fold removes through the care layer's removal.
class CareNotThem final : public controls::NotThemPort {
 public:
  explicit CareNotThem(StateCare& care) : care_(care) {}
  rt::Task<bool> notThem(std::string peerId, std::string key) override {
    return care_.notThem().notThem(std::move(peerId), std::move(key));
  }

 private:
  StateCare& care_;
};

}  // namespace app_contacts_impl

void fillContactsPorts(ContactsPorts& p) {
  rt::fillEmpty<NotYetInviteNeeds>(p.inviteNeeds);
  rt::fillEmpty<NotYetInviteCore>(p.inviteCore);
  rt::fillEmpty<contacts::NotYetHelloSendNeeds>(p.helloSend);
  rt::fillEmpty<contacts::NotYetHelloReceiveNeeds>(p.helloReceive);
  rt::fillEmpty<contacts::NotYetFirstSignalStore>(p.first.store);
  rt::fillEmpty<contacts::NotYetFirstGuards>(p.first.guards);
  rt::fillEmpty<contacts::NotYetBackPairNeeds>(p.first.backPair);
  rt::fillEmpty<contacts::NotYetShelfNeeds>(p.first.shelf);
  rt::fillEmpty<contacts::NotYetFirstContactCore>(p.first.core);
  rt::fillEmpty<contacts::NotYetFirstKeyNeeds>(p.first.keys);
  rt::fillEmpty<contacts::NotYetAckNeeds>(p.first.acks);
  rt::fillEmpty<NotYetHandleNeighbours>(p.handle);
  if (!p.intake) p.intake = standingIntakeNeeds(contacts::notYetIntakeNeeds());
  if (!p.openers) p.openers = notYetLinkOpeners();
  rt::fillEmpty<contacts::NotYetAcceptNeeds>(p.accept);
  rt::fillEmpty<contacts::NotYetReachNeeds>(p.reach);
  if (!p.pairHooks) p.pairHooks = [] { return engine::everydayPairCalls(nullptr); };
  rt::fillEmpty<NotYetIntroNeeds>(p.intro);
  rt::fillEmpty<contacts::NotYetHealNeeds>(p.heal);
  rt::fillEmpty<contacts::NotYetBundleNeeds>(p.bundle);
  rt::fillEmpty<contacts::NotYetResendNeeds>(p.resend);
}

namespace {
template <class Port>
void note(const std::shared_ptr<Port>& port, const char* name, std::vector<std::string>& out) {
  if (!port || rt::isNotYet(*port)) out.push_back(std::string("contacts.") + name);
}
}  // namespace

void listNotYet(const ContactsPorts& p, std::vector<std::string>& out) {
  note(p.inviteNeeds, "inviteNeeds", out);
  note(p.inviteCore, "inviteCore", out);
  note(p.helloSend, "helloSend", out);
  note(p.helloReceive, "helloReceive", out);
  note(p.first.store, "first.store", out);
  note(p.first.guards, "first.guards", out);
  note(p.first.backPair, "first.backPair", out);
  note(p.first.shelf, "first.shelf", out);
  note(p.first.core, "first.core", out);
  note(p.first.keys, "first.keys", out);
  note(p.first.acks, "first.acks", out);
  note(p.handle, "handle", out);
  // The intake's standing needs serve the invite reader and the engine's key
  // calls; the rest waits on the units above.
  if (!p.intake) out.push_back("contacts.intake");
  note(p.openers, "openers", out);
  note(p.accept, "accept", out);
  note(p.reach, "reach", out);
  if (!p.pairHooks) out.push_back("contacts.pairHooks");
  if (!p.care.oldPeers || rt::isNotYet(*p.care.oldPeers)) out.push_back("contacts.care.oldPeers");
  if (!p.care.notThem || rt::isNotYet(*p.care.notThem)) out.push_back("contacts.care.notThem");
  if (!p.care.place || rt::isNotYet(*p.care.place)) out.push_back("contacts.care.place");
  if (!p.care.roster || rt::isNotYet(*p.care.roster)) out.push_back("contacts.care.roster");
  note(p.intro, "intro", out);
  note(p.heal, "heal", out);
  note(p.bundle, "bundle", out);
  note(p.resend, "resend", out);
}

namespace {
ContactsPorts filled(ContactsPorts p, AppState& app) {
  fillContactsPorts(p);
  // First contact's strikes bury in the everyday database the pipeline serves.
  if (!p.first.everyday) p.first.everyday = [&app] { return app.messaging().outbox().everydayDb(); };
  return p;
}
}  // namespace

AppContacts::AppContacts(AppState& app, ContactsPorts ports)
    : ports_(filled(std::move(ports), app)),
      invites_(ports_.inviteNeeds, ports_.inviteCore),
      helloSender_(ports_.helloSend),
      helloReceiver_(ports_.helloReceive, &messaging::firstFails()),
      first_(ports_.first, app.messaging().arrivals(), &messaging::firstFails()),
      handle_(appHandleNeeds(ports_.handle), engineHandleCalls()),
      links_(app, ports_.intake, ports_.openers),
      accepting_({}, ports_.accept),
      reach_({}, app.messaging().ports().reach, ports_.reach),
      intro_(ports_.intro),
      heal_(ports_.heal),
      bundles_(ports_.bundle),
      resends_(ports_.resend),
      kinds_(stateLinkKinds(ports_.intake, links_)),
      follow_(stateLinkFollowPort(app, links_, kinds_)),
      outside_(stateOutsideLinkHost(app),
               linkTextTaker(askingLinkTaker(stateLinkTakerHost(app, links_, kinds_, ports_.intake)))),
      pairCodes_(pairRunMaker()),
      care_(ports_.care),
      notThem_(std::make_shared<app_contacts_impl::CareNotThem>(care_)) {
  // Links in messages and from outside are followed by the link text over this layer.
  controls::installLinkFollowPort(follow_);
  controls::installNotThemPort(notThem_);
}

AppContacts::~AppContacts() {
  if (&controls::linkFollowPort() == follow_.get()) controls::installLinkFollowPort(nullptr);
  if (&controls::notThemPort() == notThem_.get()) controls::installNotThemPort(nullptr);
}

std::shared_ptr<engine::PairCodeCalls> AppContacts::pairHooks() const { return ports_.pairHooks(); }

}  // namespace velmo::app
