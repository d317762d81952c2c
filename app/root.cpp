#include "app/root.h"

#include "app/trust_wiring.h"

#include "app/app_lock.h"

#include "app/app_state.h"
#include "app/delivery_ports.h"
#include "app/design_hooks.h"
#include "app/drop_wiring.h"
#include "app/app_contacts.h"
#include "app/burn_groups.h"
#include "app/contacts_wire_bundles.h"
#include "app/contacts_wire_heal.h"
#include "app/contacts_wire_heals.h"
#include "app/contacts_wire_hooks.h"
#include "app/contacts_wire_hello.h"
#include "app/contacts_wire_intake.h"
#include "app/contacts_wire_intro.h"
#include "app/contacts_wire_resends.h"
#include "app/contacts_wire_first.h"
#include "app/contacts_wire_invites.h"
#include "app/contacts_wire_needs.h"
#include "app/messaging_ports.h"
#include "app/onboarding_ports.h"
#include "app/photo_wiring.h"
#include "app/real_ports.h"
#include "app/signal_boot.h"
#include "app/tor_ports.h"
#include "app/trust_wiring.h"
#include "app/vault_lock_rules.h"
#include "controls/lock_rules.h"
#include "media/names_at_open.h"
#include "media/profile_photo.h"
#include "media/slice_send.h"
#include "signal/padding.h"
#include "vault/real_ports.h"
#include "vault/shredder.h"

namespace velmo::app {

namespace {
// Relay payloads padded to the wire's size steps before the core sends them.
class WirePadding final : public engine::RumorPadding {
 public:
  std::string pad(const std::string& payload) override { return signal::padRumor(payload); }
};

// The developers' gate. This build carries no developer card yet (it comes
// with the developers chat), so no key or address is theirs and every other
// peer is sent to and listened on; an empty key or address is never a peer.
class NoDeveloperCard final : public engine::DevPeers {
 public:
  bool isDevKey(const std::string&) override { return false; }
  bool isDevOnion(const std::string&) override { return false; }
};
}  // namespace

void addRealRoot(Root& root, bool network) {
  addRealPorts(root.app, network);
  // The one shredder (vault layer): its blocking work runs on a worker that sees
  // the sealed layer, and the data layer's row operations reach it as well.
  root.data.shredder = vault::dataLayerShredder();
  // The media layer brings stored media names up to date at every database open,
  // stops the send of a deleted message and forgets a stop once its row is gone or sent.
  root.data.media = media::sliceDataMedia(media::namingMediaFiles(root.data.media));
  // The media layer's picture pipeline: old wallpapers cleaned, profile photos taken in.
  root.data.photos = media::profilePhotoConverter();
  // The engine's relay send asks the state whether a peer key belongs to a hidden chat.
  root.engine.hidden = std::make_shared<StateHiddenPeers>();
  root.engine.padding = std::make_shared<WirePadding>();
  root.engine.devPeers = std::make_shared<NoDeveloperCard>();
  root.vault = vault::realVaultPorts();
  // The vault's fetches, held drops and file waits are the drops'.
  root.vault.media = dropVaultMedia(root.vault.media);
  root.wipe = vault::realWipePorts();
  // The secret-entry controls' lock rules: the vault layer's.
  controls::installLockRules(vaultLockRules());
  // The messaging pipeline over the state, the link, the contact rows and the
  // Signal layer; the Signal layer's key holds are the outbox's.
  addRealMessaging(root.messaging, root.signal);
  // What the vault and the wipe ask of the messaging pipeline, and filing's
  // sealing into the vault router.
  addVaultMessaging(root.vault, root.wipe, root.messaging);
  // The side switch carries the photo book; the wipe stops the photo pacing.
  root.vault.media = photoMediaFiles(root.vault.media);
  root.wipe.forgetting = photoWipeForgetting(root.wipe.forgetting);
  root.app.outbox = std::make_shared<StateOutboxCalls>();
  root.app.receiving = std::make_shared<StateReceiving>();
  root.app.capture = std::make_shared<RowCaptureRules>(root.app.capture);
  root.app.delivery = std::make_shared<StateDelivery>();
  // Drafts over the everyday database that serves now, their part of the burn
  // sweep (a chat typed in on screen keeps its draft), and the typing switch.
  root.app.drafts = std::make_shared<StateDrafts>();
  root.app.chatSettings = std::make_shared<TypingChatSettings>(root.app.chatSettings);
  root.data.drafts = std::make_shared<messaging::KeeperDataDrafts>(nullptr, &draftTypedIn, &emptyComposerOf);
  // The groups layer's burn sweep; its other calls wait for the groups and rooms.
  root.app.groups = sweepingGroups(std::make_shared<groups::BurnSweep>(sessionBurnSweepPorts()));
  // The contacts layer's neighbours: the invites' core calls over the engine,
  // the invites', the intake's and the handle's neighbours over the state, and
  // the chat opening after an add.
  auto contacts = std::make_shared<ContactsPorts>();
  contacts->inviteCore = engineInviteCore();
  // Hellos, accepting and the peer reach over the session, the main Signal
  // store, the engine and the messaging pipeline.
  contacts->helloSend = stateHelloSendNeeds();
  contacts->helloReceive = stateHelloReceiveNeeds();
  contacts->accept = stateAcceptNeeds();
  contacts->reach = stateReachNeeds();
  contacts->inviteNeeds = stateInviteNeeds();
  contacts->intake = stateIntakeNeeds();
  contacts->openers = stateLinkOpeners();
  contacts->handle = stateHandleNeighbours();
  // The invite a handle claim publishes.
  setClaimInvite();
  // First contact over the main Signal store, the engine, the messaging
  // pipeline and the contact rows.
  contacts->first = firstContactPorts();
  // Pair runs over the engine's pair calls and the pair codes of the state
  // (the decoy container's imitation while it serves).
  contacts->pairHooks = statePairHooks;
  // Hellos to old peers; not-them removal, chat placement and the rosters'
  // hooks keep their stand-ins.
  contacts->care.oldPeers = stateOldPeerNeeds();
  // Introductions over the session's rows, the outbox, listening and the upkeep's bundle requests.
  contacts->intro = stateIntroNeeds();
  // The heal exchange over the peer reach, the Signal stores, the door, the relay and the outbox.
  contacts->heal = stateHealNeeds();
  // The bundle exchange over the same, the heal exchange and the rows; sealing's
  // afresh callback reaches it.
  contacts->bundle = stateBundleNeeds();
  root.signal.bundles = stateAfreshCards();
  // The one-to-one resends after a peer's restore, over the rows and the outbox.
  contacts->resend = stateResendNeeds();
  root.app.contacts = std::move(contacts);
  // The hooks the contacts layer serves: the boot's first-contact calls and
  // the vault's (its marks at open, restore calls and decoy invite wait).
  root.app.firstContact = contactsFirstContact();
  root.app.profile = photoProfile(contactsProfile(root.app.profile));
  root.vault.firsts = contactsVaultFirsts(root.vault.firsts);
  // The boot opens the main Signal store over the everyday database. The
  // restore's follow-up: the boot's device cuts, marks and settling, and the
  // vault's cut at its opening.
  root.app.signalBoot = restoreSignalBoot(mainStoreSignalBoot(root.app.signalBoot));
  root.app.devices = restoreDevices(root.app.devices);
  root.signal.restoreCuts = restoreCuts();
  // The design system's toast and confirmation sheet, and its clipboard drops
  // and toast clearing for the vault (the lock, a shut vault, a wipe, a switch
  // of container).
  root.app.overlays = designOverlays();
  // The boot's splash is the design system's Tor boot splash.
  root.app.screens = designScreens(root.app.screens);
  // The first run's walk-through.
  root.app.screens = onboardingScreens(root.app.screens);
  // The settings' stand-in with its way to the blocked page.
  root.app.screens = blockedEntryScreens(root.app.screens);
  root.vault.screens = clipVaultScreens(root.vault.screens);
  // The app lock: the vault layer's lock state and guard, with its gate
  // around the root navigator.
  root.app.lock = programAppLock();
}

void bindRoot(Root& root) {
  // The application core takes its ports through its entry; these layers are
  // bound here.
  db::bindPorts(root.data);
  engine::bindPorts(root.engine);
  signal::bindPorts(root.signal);
}

std::vector<std::string> notYetPorts(const Root& root) {
  std::vector<std::string> out;
  listNotYet(root.app, out);
  db::listNotYet(root.data, out);
  engine::listNotYet(root.engine, out);
  signal::listNotYet(root.signal, out);
  vault::listNotYet(root.vault, out);
  vault::listNotYet(root.wipe, out);
  messaging::listNotYet(root.messaging, out);
  return out;
}

}  // namespace velmo::app
