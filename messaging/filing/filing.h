#pragma once
// Filing: where every opened arrival ends. applyIncomingPayload wraps one
// filing with what surrounds every filing (typing frames and the developers
// lane dropped, vault work waited for, the filings per chat counted, changed
// chats turned into revision bumps, the steps after a filed arrival);
// fileArrival runs the gates in their fixed order (device words, route,
// blocked sender, capabilities, restarts, receipts, the first arrival after
// pairing, block spans, the support inbox, ended groups) and then the frame
// kinds (group control, introduction, need, photo, pin, vote, poll close,
// reaction, edit, unsend); anything else goes down the message path. The
// routing answers where an arrival of a peer goes (the everyday database, the
// open vault, the sealed inbox, nowhere).
//
//   file_arrival.cpp  the gates and the frame kinds
//   apply.cpp         the wrapper, the onion fill and the support answer
//   routing.cpp       the route, the open vault and the owner of a chat
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "messaging/chat/frames_out.h"
#include "messaging/filing/context.h"
#include "messaging/filing/early.h"
#include "messaging/filing/filing_ports.h"
#include "messaging/filing/taken_back.h"
#include "messaging/inbound.h"
#include "messaging/outbox/outbox.h"
#include "messaging/ports.h"
#include "vault/router.h"

namespace velmo::messaging {

// A chat holds at most this many pins.
inline constexpr std::size_t kMaxPins = 50;
// A reaction is at most this many characters.
inline constexpr std::size_t kMaxReactionChars = 32;
// After pairing, undelivered messages of this far back are sent again.
inline constexpr std::int64_t kResendFloorMs = 1'296'000'000;  // 15 days

// Whether an onion address has the form this system stores: 56 characters of
// a-z and 2-7, then ".onion".
bool onionShaped(const std::string& address);
// The route files into a database of this device (everyday or the open vault).
inline bool filedHere(RouteTo r) { return r == RouteTo::everyday || r == RouteTo::vault; }
// A plain message: none of the frame kinds.
bool plainMessage(const UnwrappedMessage& m);

class Filing : public ArrivalFiling {
 public:
  using EverydayDb = std::function<DbPtr()>;
  using RouterOf = std::function<const vault::VaultRouter&()>;

  // ports: the messaging neighbours (core, containers, notices, media);
  // filingPorts: filing's own (empty members take their stand-ins); everyday:
  // the session's current database; router: the vault router (default: the
  // process's one). The message path and the early frames take this filing
  // in their constructors; bind them before the first filing.
  Filing(ArrivalState& state, MessagingPorts ports, FilingPorts filingPorts, Outbox& outbox, FramesOut& frames,
         TakenBack& takenBack, EverydayDb everyday, RouterOf router = nullptr);
  Filing(const Filing&) = delete;
  Filing& operator=(const Filing&) = delete;

  void bind(MessagePath& path, EarlyFrames& early) {
    path_ = &path;
    early_ = &early;
  }

  // ---- ArrivalFiling ----
  Task<RouteTo> applyIncomingPayload(Incoming in) override;
  Task<RouteTo> fileArrival(Incoming in, Marks* marks) override;
  RouteTo routeOf(const std::string& peer, const std::optional<std::string>& group) override;
  DbPtr openVault() override;

  // The database that owns the peer's chat now.
  DbPtr ownerOf(const std::string& peer);
  // Stores the sender's onion address on its accepted contact that has none;
  // an address of another form is never stored. Never fails.
  Task<void> fillOnion(std::string peer, std::optional<std::string> onion);
  // The support inbox's answer for an arrival (developer mode only).
  Task<SupportAnswer> supportOf(std::string peer, UnwrappedMessage message, DbPtr db);

  const FilingPorts& filingPorts() const { return fports_; }

 private:
  Task<RouteTo> _fileArrivalClaiming(FilingContext& ctx);
  Task<RouteTo> _gates(FilingContext& ctx);
  // The steps of a blocked sender's arrival.
  Task<void> _blockedArrival(FilingContext& ctx);
  // The first arrival after pairing.
  Task<void> _backPaired(FilingContext& ctx);
  Task<RouteTo> _frameKind(FilingContext& ctx);
  Task<RouteTo> _pin(FilingContext& ctx);
  Task<RouteTo> _reaction(FilingContext& ctx);
  Task<RouteTo> _edit(FilingContext& ctx);
  Task<RouteTo> _unsend(FilingContext& ctx);
  // Whether the sender may act on the row of (row peer, row group).
  using ChatOfRow = std::pair<std::string, std::optional<std::string>>;  // (peer, group) of a row
  Task<bool> _pinAllowed(FilingContext& ctx, const ChatOfRow& row);
  // The row a pin or reaction acts on, when its sender may act on it; none
  // when the frame was parked (no row yet) or the sender may not.
  Task<std::optional<ChatOfRow>> _frameTarget(FilingContext& ctx, const std::string& uid);
  // Parks the frame for a message that has not come yet.
  Task<void> _early(FilingContext& ctx, const std::string& target);
  Task<void> _refreshPreviews(bool group);
  // The everyday database of the session now.
  DbPtr everyday() const { return everyday_(); }
  MessagePath& path();
  EarlyFrames& early();

  ArrivalState& state_;
  MessagingPorts ports_;
  FilingPorts fports_;
  Outbox& outbox_;
  FramesOut& frames_;
  TakenBack& takenBack_;
  EverydayDb everyday_;
  RouterOf router_;
  MessagePath* path_ = nullptr;
  EarlyFrames* early_ = nullptr;
};

}  // namespace velmo::messaging
