#pragma once
// The link intake: every code that reaches the application from the user (a
// scanned QR code, pasted text, a typed handle, a person picked from the people
// search, the peer invite of a pair-code exchange, a link opened from outside)
// goes through LinkIntake::handleWremUriAdded. It recognises what the text is,
// runs the checks that guard against adding the wrong key, adds or refreshes the
// contact (or joins the room, or opens the developers chat) and answers one
// message for the user with a flag that tells whether a contact was added.
//
// Also here: the readers of the older share links (parseWremUri) and of
// version 4 invites as links (v4OfLink, v4Parsed), the text of a refused invite
// (inviteFaultLine) and the bundle test (bundleFault, classicCard).
//
// The intake keeps no state of its own but one serial chain per contact id: two
// intakes of one id run one after the other, so an invite's stored pair seed and
// the core's never come from two interleaved runs.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/db/sql.h"
#include "contacts/frame.h"
#include "runtime/chain.h"
#include "runtime/task.h"

namespace velmo::contacts {

// The fields every link reader gives: "id", "onion", "xpub", "bundle", "fc", "v".
using LinkFields = std::map<std::string, std::string>;

// The intake's answer: the message to show (empty: show nothing) and whether a
// contact was written (the caller then closes its sheet or clears its input).
struct LinkAnswer {
  std::string message;
  bool added = false;
  bool operator==(const LinkAnswer&) const = default;
};

// The error of reading a base64 pre-key bundle into a card: classic is set for
// a card without a post-quantum pre-key (the library's ClassicRefused).
struct BundleFault {
  bool classic = false;
  std::string error;  // the error's text
};

// What a developers' card check of a link finds.
enum class DevCard { none, dev, mismatch, refused };

// The developers-chat row as the intake reads it.
struct DevChatSeen {
  std::string chatId;
  bool gone = false;  // the user deleted the developers chat
};

// How a name is held against a new key (kept: refuse; ask: ask the user; free:
// take it without asking).
enum class IntakeNameHold { kept, ask, free };

// The hello-path add of a version 3 link or a bundle-less version 4 invite.
struct HelloAdd {
  std::string id;
  Bytes identityKey;   // 33 bytes
  std::string fc;      // the peer's first-contact key, hex
  bool scanned = false;
  bool tookName = false;
  bool tookTomb = false;
  bool classic = false;
  std::optional<Bytes> answers;  // the invite id a bundle-less v4 hello answers
};

// The pair-code add of a version 4 invite taken in a pair-code exchange.
struct PairAdd {
  std::string id;
  signal::LsInvite invite;
  std::string xpub;
  db::Row pairOut;  // the own side's one-time invite row
  bool tookName = false;
  bool tookTomb = false;
};

// The units of contacts and its neighbours the intake asks: the invite link
// readers, the engine's key ids, handles, rooms, the developers chat, names,
// tombs and peer keys, the invite and hello paths and the accept steps.
class IntakeNeeds {
 public:
  virtual ~IntakeNeeds() = default;

  // Invite links.
  virtual std::optional<Bytes> inviteOfLink(const std::string& text) = 0;
  virtual bool isV4Link(const std::string& text) = 0;
  virtual std::string velmoInviteOf(const std::string& text) = 0;
  virtual bool devInviteTimeless(const signal::LsInvite& invite) = 0;
  // Reads a signed invite frame with the everyday identity's library
  // (readInvite); throws InviteRefused.
  virtual signal::LsInvite readInviteFrame(ByteView frame,
                                           const std::function<bool(const signal::LsInvite&)>& timeless) = 0;
  // The engine's key ids: the three-word id of an Ed25519 key and the onion
  // address of an onion key (both as hex).
  virtual std::string idFromEdPub(const std::string& edPubHex) = 0;
  virtual std::string onionOfKey(const std::string& keyHex) = 0;
  // Reads a base64 pre-key bundle into a card; throws signal::ClassicRefused for
  // a card without the post-quantum pre-key, another error for damaged input.
  virtual void cardBundle(const std::string& bundle) = 0;

  // Handles: the handle a text names, and the invite link the registry keeps
  // for it ("error: ..." when refused).
  virtual std::optional<std::string> handleFromInput(const std::string& text) = 0;
  virtual rt::Task<std::string> resolveHandle(std::string handle, bool quiet) = 0;

  // Rooms: the first app link in a text, the room id of a room link, joining
  // ("" when joined, the already-in text, or a refusal).
  virtual std::optional<std::string> firstVelmoLink(const std::string& text) = 0;
  virtual std::optional<std::string> roomIdOf(const std::string& link) = 0;
  virtual rt::Task<std::string> joinRoom(std::string link) = 0;

  // The developers chat.
  virtual DevCard devCardOf(const std::string& bundle, const std::string& id, const std::string& xpub) = 0;
  virtual rt::Task<std::optional<DevChatSeen>> devChatLoad() = 0;
  virtual std::string firstDevChatId() = 0;  // "dev:" + the first built-in key's id

  // Peer keys: the identity of 64 hex digits, of a card; the one bound to an
  // id; whether a Signal session with it stands; what the shut vault hides.
  virtual std::optional<Bytes> xIdentity(const std::string& hex) = 0;
  virtual std::optional<Bytes> bundleIdentity(const std::string& card) = 0;
  virtual rt::Task<std::optional<Bytes>> boundIdentity(std::string id) = 0;
  virtual rt::Task<bool> hasSessionWith(std::string id) = 0;
  virtual rt::Task<bool> hiddenWhileShut(std::string id) = 0;
  virtual rt::Task<bool> keyBlockedWhileShut(std::string id) = 0;

  // Names and tombs.
  virtual rt::Task<bool> tombed(std::string id) = 0;
  virtual rt::Task<IntakeNameHold> nameHold(std::string id, std::optional<db::Row> row) = 0;
  virtual rt::Task<void> untomb(std::string id) = 0;
  virtual rt::Task<void> untombShut(std::string id) = 0;
  virtual rt::Task<void> releaseName(std::string id) = 0;

  // Invites, hellos, pair codes and accepting.
  virtual rt::Task<bool> helloWaitsFrom(Bytes identityKey) = 0;
  virtual rt::Task<void> startFromInvite(std::string id, signal::LsInvite invite) = 0;
  virtual rt::Task<LinkAnswer> addByPairCode(PairAdd add) = 0;
  virtual rt::Task<LinkAnswer> addV3ByHello(HelloAdd add) = 0;
  virtual rt::Task<void> rememberPeerFc(std::string id, std::string fc) = 0;
  virtual rt::Task<void> afterAccept(std::string id) = 0;
  virtual rt::Task<void> noteHowAdded(std::string id, bool accepted, bool scanned, bool tookName, bool tookTomb) = 0;
  virtual rt::Task<bool> inboxChatOf(std::string id) = 0;
};

// The application's own services the intake uses: the container and session,
// the contact rows, the Signal store's bundle steps, listening, the chat list,
// and the screens it asks or opens.
class IntakeHost {
 public:
  virtual ~IntakeHost() = default;
  virtual bool quiet() = 0;               // the decoy container
  virtual std::string sessionId() = 0;    // the account id of the session
  virtual bool servicesReady() = 0;       // Tor and the services are up
  virtual rt::Task<void> afterClose() = 0;  // the pending close work of chats
  virtual void trace(const std::string& line) = 0;

  virtual rt::Task<bool> keyBlocked(std::string xpub) = 0;
  virtual rt::Task<bool> isBlocked(std::string id) = 0;
  virtual rt::Task<std::optional<db::Row>> contactRow(std::string id) = 0;
  virtual rt::Task<bool> isAccepted(std::string id) = 0;
  virtual rt::Task<bool> askedBefore(std::string id) = 0;
  virtual rt::Task<void> upsertContact(std::string id, std::string onion, std::string xpub, bool asked) = 0;
  virtual rt::Task<void> setPeerBundle(std::string id, std::string bundle) = 0;

  virtual rt::Task<void> processPeerBundle(std::string id, std::string bundle) = 0;
  virtual bool classicCardHolds(const std::string& bundle) = 0;
  virtual rt::Task<void> subscribePeer(std::string id, bool fresh) = 0;
  virtual rt::Task<void> refreshContacts() = 0;

  // The take-name sheet: true when the user chooses to use the link.
  virtual rt::Task<bool> askTakeName(std::string words, bool chat, bool deleted, bool tombed) = 0;
  virtual void openAddedChatLater(const std::string& id) = 0;
  virtual void openDevChatLater(const std::string& chatId) = 0;
  virtual void askInboxMove(const std::string& id) = 0;
  virtual void openRoomSoon(const std::string& roomId) = 0;
};

// Stand-ins until the neighbours land: every call says so once; checks refuse
// (no link or key reads, every link counts as a developers-chat id, names are
// kept, ids count as hidden, nothing is started or added). A typed handle's
// look-up answers as a registry that cannot be reached; joining a room fails.
std::shared_ptr<IntakeNeeds> notYetIntakeNeeds();

// ---- Readers ------------------------------------------------------------------------------------------------------

// Three runs of 1 to 16 lower-case letters joined by "-".
bool threeWordId(std::string_view id);

// The query of a share link, key by key (values percent-decoded, "+" kept);
// none when a key occurs twice or an escape is broken.
std::optional<std::multimap<std::string, std::string>> shareQuery(std::string_view link);

// The fields of an older share link (versions 1 to 3), or none.
std::optional<LinkFields> parseWremUri(const std::string& text, IntakeNeeds& readers);

// The invite of a version 4 link, or the fault it was refused with; other
// errors of the reader propagate.
std::variant<signal::LsInvite, InviteFault> v4OfLink(const std::string& link, IntakeNeeds& readers);

// The fields of a read version 4 invite, or none when something is missing.
std::optional<LinkFields> v4Parsed(const signal::LsInvite& invite, IntakeNeeds& ids, bool bundle = true);

// The catalogue text of an invite's fault.
std::string inviteFaultLine(InviteFault fault);

// The error of reading the bundle into a card, or none when it reads.
std::optional<BundleFault> bundleFault(const std::string& bundle, IntakeNeeds& cards);
// Whether the bundle is given and its fault is the classic card's.
bool classicCard(const std::optional<std::string>& bundle, IntakeNeeds& cards);

// ---- The intake ---------------------------------------------------------------------------------------------------

struct IntakeOptions {
  std::optional<db::Row> pairOut;  // the own one-time invite row of a pair-code exchange
  bool scanned = false;            // the text came from the camera
};

class LinkIntake {
 public:
  LinkIntake(std::shared_ptr<IntakeNeeds> needs, std::shared_ptr<IntakeHost> host);

  rt::Task<LinkAnswer> handleWremUriAdded(std::string text, IntakeOptions options = {});
  // The same call without the flag.
  rt::Task<std::string> handleWremUri(std::string text, bool scanned = false);

  // Whether an intake of the id is running or waiting (tests).
  bool busyWith(const std::string& id) const { return perId_.busy(id); }

  // What one intake knows once its link is read (public for the steps' own use).
  struct Read {
    LinkFields fields;
    std::optional<signal::LsInvite> invite;
    bool bundleLess = false;
    bool fromHandle = false;
    IntakeOptions options;
  };

 private:
  rt::Task<LinkAnswer> decide(Read read);
  rt::Task<LinkAnswer> keyAdd(Read read, bool tookName, bool tookTomb);
  rt::Task<LinkAnswer> bundleAdd(Read read, bool tookName, bool tookTomb);
  rt::Task<LinkAnswer> v4Add(Read read, Bytes key, bool tookName, bool tookTomb);
  rt::Task<void> commonSteps(std::string id, bool accepted, bool scanned, bool tookName, bool tookTomb);
  rt::Task<void> openChosen(std::string id, bool accepted);
  rt::Task<std::pair<bool, bool>> acceptedAndAsked(std::string id);
  rt::Task<LinkAnswer> finishAdd(std::string id, bool accepted, bool listen, bool accept, bool plainOpen);

  std::shared_ptr<IntakeNeeds> needs_;
  std::shared_ptr<IntakeHost> host_;
  rt::SerialChains<std::string> perId_;
};

}  // namespace velmo::contacts
