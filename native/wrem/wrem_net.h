#pragma once
// The network exports of libwrem: Tor and the onion listener, relay traffic and
// subscriptions, rooms and first contact, status and transport reads, bridges,
// file transfers, web requests over Tor, handles, pair codes, seeded pairs and
// helper knocks. Every text crosses as NUL-terminated UTF-8 and every answer goes
// back through WremFree. Calls that need Tor answer an error that begins
// "error: tor" until it is up; status reads answer the state of a core whose
// network has not started ("off", the empty poll, an empty inbox).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

// --- Tor, the onion listener and the status reads ---
// Starts Tor and the onion listener for the engine folder; answers the own onion
// address, "client" when no onion service runs, or an error.
WREM_EXPORT char* WremStartListener(const char* folder);
// The onion frames received since the last drain, joined by "\n" ("" for none).
WREM_EXPORT char* WremDrainInbox(void);
// The status line: state|percent|-|route ok|route generation.
WREM_EXPORT char* WremGetStatus(void);
WREM_EXPORT char* WremMemStats(void);
WREM_EXPORT char* WremTransportState(void);
WREM_EXPORT int32_t WremTorPaused(void);
WREM_EXPORT char* WremRestartTor(void);
// Tor control calls: fresh circuits (or a new start) now; stopping Tor and
// starting it again for the same engine folder.
WREM_EXPORT char* WremReconnectNow(void);
WREM_EXPORT char* WremTorStop(void);
WREM_EXPORT char* WremTorResume(void);
WREM_EXPORT char* WremSetTransportMode(const char* mode);
WREM_EXPORT char* WremTransportMode(void);
WREM_EXPORT char* WremStartSteps(void);
WREM_EXPORT char* WremStartCaught(void);
WREM_EXPORT char* WremCatchupState(void);
WREM_EXPORT char* WremLastReconnect(void);
WREM_EXPORT char* WremNetworkState(int32_t online);
WREM_EXPORT char* WremConnectivitySeen(int32_t online);
WREM_EXPORT char* WremNetworkDetail(const char* detailJson);
WREM_EXPORT char* WremCheckIn(int32_t window);
WREM_EXPORT char* WremTraceCrash(const char* path);

// --- Relays ---
WREM_EXPORT char* WremNostrInit(const char* relayList);
WREM_EXPORT char* WremNostrKick(void);
WREM_EXPORT char* WremNostrPoll(void);
WREM_EXPORT char* WremNostrAck(const char* token, const char* body);
WREM_EXPORT char* WremNostrFirst(const char* peerKey);
WREM_EXPORT char* WremNostrWarmHello(void);
// The relays on which the main identity's first-contact address is heard (0
// before WremNostrSubscribeFirstContact, or when none is up).
WREM_EXPORT int32_t WremFirstContactRelays(void);
// Listens on the identity's first-contact address of the counter, in place of
// the one it listened on before (only identity 0: "error: bad identity").
// Arrivals come tagged "firstcontact": hellos as "vhl:" + the 64 hex digits of
// the event's author + "|" + the wire, other frames as they came.
WREM_EXPORT char* WremNostrSubscribeFirstContact(int32_t ident, int32_t counter);
WREM_EXPORT char* WremNostrSubscribe(int32_t ident, const char* key);
WREM_EXPORT char* WremNostrSubscribeNew(int32_t ident, const char* key);
WREM_EXPORT char* WremNostrSubscribeHidden(int32_t ident, const char* key);
WREM_EXPORT char* WremNostrSubscribeHiddenNew(int32_t ident, const char* key);
WREM_EXPORT char* WremNostrUnsubscribe(int32_t ident, const char* key);
// Listens on an invite's first-contact key (the invite id is 32 hex digits, the
// slot 0 to 9999); arrivals come tagged "f" + slot + ":" + the invite id in
// lower case, as the 64 hex digits of the event's author, "|" and the frame.
WREM_EXPORT char* WremNostrSubscribeFcKey(int32_t ident, const char* inviteId, const char* fcSecretHex);
WREM_EXPORT char* WremNostrUnsubscribeFcKey(int32_t ident, const char* inviteId);
WREM_EXPORT char* WremNostrSend(int32_t ident, const char* destination, const char* payload);
WREM_EXPORT char* WremNostrSendHidden(int32_t ident, const char* destination, const char* payload);
WREM_EXPORT char* WremNostrSendFirstContact(int32_t ident, const char* destination, const char* fcAddress,
                                            const char* payload);
WREM_EXPORT char* WremNostrSendDeviceOpener(int32_t ident, const char* destination, const char* payload);
// First-contact frames and hellos are signed by the hello seal author of the
// identity and the peer key (WremHelloSealPk). A hello goes to the peer's
// first-contact address, or, when that is empty, to its identity's hello lane.
WREM_EXPORT char* WremNostrSendHello(int32_t ident, const char* peerKey, const char* fcAddress, const char* hello);
WREM_EXPORT char* WremNostrLetHeld(int32_t ident, const char* destination, const char* word);
WREM_EXPORT char* WremNostrPinned(const char* peersJson);
WREM_EXPORT char* WremNostrMarkHeld(const char* peersJson);
WREM_EXPORT char* WremNostrFirstChats(const char* peersJson);

// --- Onion sends ---
WREM_EXPORT char* WremSendTo(const char* onion, const char* payload);
WREM_EXPORT char* WremSendTyping(const char* onion, const char* frame);

// --- Rooms ---
WREM_EXPORT char* WremRoomSubscribe(const char* lanePriv, const char* peerKey);
WREM_EXPORT char* WremRoomSubscribeFirstContact(const char* roomPriv);
WREM_EXPORT char* WremRoomSend(const char* lanePriv, const char* recipient, const char* payload);
WREM_EXPORT char* WremRoomSendFirstContact(const char* roomPriv, const char* creatorKey, const char* creatorFc,
                                           const char* payload);
WREM_EXPORT char* WremRoomUnsubscribe(const char* roomPub);
WREM_EXPORT char* WremRoomUnsubscribeMember(const char* roomPriv, const char* memberKey);
WREM_EXPORT char* WremRoomForget(const char* roomPriv, const char* keysJson);

// --- Bridges ---
WREM_EXPORT char* WremSetBridgeMode(const char* mode, const char* json);
WREM_EXPORT char* WremRestoreBridgeMode(const char* mode, const char* json);
WREM_EXPORT char* WremBridgeStatus(void);
WREM_EXPORT char* WremBridgeRetry(void);
WREM_EXPORT char* WremBridgeLineChecks(void);
WREM_EXPORT char* WremBuiltinBridges(const char* kind);
WREM_EXPORT char* WremBridgeCache(void);
WREM_EXPORT char* WremSetBridgeCache(const char* json);
WREM_EXPORT char* WremAutoMemory(void);
WREM_EXPORT char* WremSetAutoMemory(const char* json);

// --- Files ---
WREM_EXPORT char* WremFileSend(const char* offerJson);
WREM_EXPORT char* WremFileFetch(const char* fetchJson);
WREM_EXPORT char* WremFileGot(const char* a, const char* b, const char* c);
WREM_EXPORT char* WremFileDrop(const char* key);
WREM_EXPORT char* WremFileValues(const char* key);
WREM_EXPORT char* WremFileProgress(const char* key);
WREM_EXPORT char* WremFileCancel(const char* key);

// --- Web over Tor, handles, search and pictures ---
WREM_EXPORT char* WremTorGetJSON(const char* url);
WREM_EXPORT char* WremTorGetStrict(const char* url);
WREM_EXPORT char* WremTorPost(const char* url, const char* body);
WREM_EXPORT char* WremDecoyTorGetJSON(const char* url);
WREM_EXPORT char* WremDecoyTorPost(const char* url, const char* body);
WREM_EXPORT char* WremSearchPost(const char* url, const char* body);
WREM_EXPORT char* WremGifPost(const char* url, const char* body);
WREM_EXPORT char* WremGifGet(const char* url);
WREM_EXPORT char* WremGifGetFile(const char* url, const char* path);
// An update document over Tor: its body, or "error: tor ...", "error: get ...",
// "error: req ...", "error: status NNN".
WREM_EXPORT char* WremUpdateGet(const char* url);
WREM_EXPORT char* WremOwnHandleGetJSON(const char* url);
WREM_EXPORT char* WremHandleClaim(const char* a, const char* b, const char* c);
WREM_EXPORT char* WremHandleRelease(const char* a);
WREM_EXPORT char* WremHandleCheck(const char* a);
WREM_EXPORT char* WremDecoyHandleCheck(const char* a);
WREM_EXPORT char* WremHandleListing(const char* a, const char* b, const char* c);

// --- Pair codes, seeded pairs, helper knocks and push ---
WREM_EXPORT char* WremPairShare(const char* inviteB64);
WREM_EXPORT char* WremPairJoin(const char* code, const char* inviteB64);
WREM_EXPORT char* WremPairStep(int64_t handle);
WREM_EXPORT char* WremPairCancel(int64_t handle);
WREM_EXPORT char* WremDecoyPairLook(const char* prefix);
WREM_EXPORT char* WremPairSeed(int32_t ident, const char* a, const char* b);
WREM_EXPORT char* WremDevicePairsOn(int32_t on);
WREM_EXPORT char* WremKnockRegister(const char* json);
WREM_EXPORT char* WremKnockAddresses(const char* json);
WREM_EXPORT char* WremKnockCheck(void);
WREM_EXPORT char* WremPushSeal(const char* key, const char* text);

#ifdef __cplusplus
}
#endif
