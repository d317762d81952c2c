#include "controls/link_follow.h"

#include <exception>
#include <utility>

#include "app/db/bidi_marks.h"
#include "controls/announce.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/toast.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"

namespace velmo::controls {
namespace {

// Until the application installs its port: no contact link is read, nothing is
// added, no room is previewed.
class NotYetLinkFollow final : public LinkFollowPort, public rt::NotYet {
 public:
  NotYetLinkFollow() : rt::NotYet("LinkFollowPort") {}
  std::optional<std::string> contactLinkId(const std::string&) override {
    asked("contactLinkId");
    return std::nullopt;
  }
  rt::Task<LinkKinAnswer> linkKinOf(std::string link) override {
    asked("linkKinOf");
    return rt::ready(LinkKinAnswer{LinkKin::stranger, std::move(link)});
  }
  rt::Task<std::string> handleWremUri(std::string, bool) override {
    return rt::failedWith<std::string>(refused("handleWremUri"));
  }
  bool linkedComputer() override {
    asked("linkedComputer");
    return false;
  }
  std::string sessionId() override {
    asked("sessionId");
    return {};
  }
  std::string containerId() override {
    asked("containerId");
    return {};
  }
  rt::Task<bool> roomHere(std::string) override {
    asked("roomHere");
    return rt::ready(false);
  }
  rt::Task<bool> roomDoorMovable(groups::RoomLink) override {
    asked("roomDoorMovable");
    return rt::ready(false);
  }
  void takeDoor(const groups::RoomLink&) override { asked("takeDoor"); }
  rt::Task<bool> showRoomPreviewSheet(ui::BuildContext&, groups::RoomLink, bool) override {
    asked("showRoomPreviewSheet");
    return rt::ready(false);
  }
};

std::shared_ptr<LinkFollowPort>& followPortSlot() {
  static auto* slot = new std::shared_ptr<LinkFollowPort>(std::make_shared<NotYetLinkFollow>());
  return *slot;
}

bool followLocked() {
  auto& s = appSignals();
  return !s || s->locked();
}


// The notice that a name is held by another key; nothing is added.
rt::Task<void> nameTakenNotice(LinkPlace place, std::string line) {
  ui::BuildContext* ctx = place();
  if (!ctx) co_return;
  const auto& l = loc::l10n();
  auto shown = showNoticeSheet(*ctx, {.line = std::move(line), .button = l.appOk(), .title = l.nameTakenTitle(),
                                      .shutOnLock = true, .titleLines = 2});
  co_await shown;
}

}  // namespace

std::string followTrimmed(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

LinkFollowPort& linkFollowPort() { return *followPortSlot(); }

void installLinkFollowPort(std::shared_ptr<LinkFollowPort> port) {
  followPortSlot() = port ? std::move(port) : std::make_shared<NotYetLinkFollow>();
}

LinkPlace placeOf(ui::StateBase& state, std::weak_ptr<bool> alive) {
  return [&state, alive]() -> ui::BuildContext* {
    if (alive.expired() || !state.mounted()) return nullptr;
    return &state.context();
  };
}

rt::Task<bool> _askAdd(LinkPlace place, std::string id, std::optional<std::string> line) {
  ui::BuildContext* ctx = place();
  if (!ctx) co_return false;
  const auto& l = loc::l10n();
  const std::string name = db::unmarked(id);
  ConfirmSheet s{.line = line ? *line : l.velmoLinkTextThisIsAnInvite(name),
                 .title = l.velmoLinkTextAdd(name),
                 .confirm = l.commonAdd(),
                 .keep = l.homeNotNow(),
                 .rose = false,
                 .shutOnLock = true,
                 .titleLines = 2};
  auto asked = showConfirmSheet(*ctx, std::move(s));
  const bool yes = co_await asked;
  co_return yes;
}

rt::Task<bool> roomHere(std::string roomId) {
  try {
    auto here = linkFollowPort().roomHere(std::move(roomId));
    const bool yes = co_await here;
    co_return yes;
  } catch (const std::exception&) {
    co_return false;
  }
}

rt::Task<bool> roomDoorMovable(groups::RoomLink link) {
  try {
    auto movable = linkFollowPort().roomDoorMovable(std::move(link));
    const bool yes = co_await movable;
    co_return yes;
  } catch (const std::exception&) {
    co_return false;
  }
}

rt::Task<RoomGoes> _roomGoes(LinkPlace place, groups::RoomLink link) {
  auto hereTask = roomHere(link.id);
  const bool here = co_await hereTask;
  if (here) {
    auto movableTask = roomDoorMovable(link);
    const bool movable = co_await movableTask;
    if (!movable) co_return RoomGoes{true, false};
  }
  ui::BuildContext* ctx = place();
  if (!ctx || followLocked()) co_return RoomGoes{};
  auto& port = linkFollowPort();
  const bool ended = groups::EndedRooms::shared().ended(port.containerId(), link.id);
  auto preview = port.showRoomPreviewSheet(*ctx, link, ended);
  const bool ok = co_await preview;
  co_return RoomGoes{ok, here && ok};
}

rt::Task<std::optional<std::string>> takeOutsideLink(LinkPlace place, std::string text, std::string ownId) {
  const auto& l = loc::l10n();
  auto& port = linkFollowPort();
  const auto found = groups::firstVelmoLink(followTrimmed(text));
  std::optional<groups::RoomLink> room;
  std::string id;
  if (found) {
    room = groups::RoomLink::parse(*found);
    if (!room) id = port.contactLinkId(*found).value_or("");
  }
  if (!found || (!room && id.empty())) co_return l.velmoLinkTextThatLinkIsNot();
  const std::string link = *found;
  if (followLocked()) co_return std::nullopt;
  if (port.linkedComputer()) co_return l.linkedLinkOnPhone();

  bool go = false;
  bool take = false;
  if (room) {
    auto steps = _roomGoes(place, *room);
    const RoomGoes goes = co_await steps;
    go = goes.go;
    take = goes.take;
  } else if (id == ownId) {
    go = true;
  } else {
    auto kinTask = port.linkKinOf(link);
    const LinkKinAnswer kin = co_await kinTask;
    if (!place() || followLocked()) co_return std::nullopt;
    switch (kin.kin) {
      case LinkKin::kept:
        co_return l.velmoLinkTextYouAlreadyHave(db::unmarked(kin.name));
      case LinkKin::otherKey:
      case LinkKin::verified: {
        auto notice = nameTakenNotice(
            place, kin.kin == LinkKin::verified ? l.appLinkWordsVerified(id) : l.appLinkWordsTaken(id));
        co_await notice;
        co_return std::nullopt;
      }
      // A contact removed before, or a name hold, may bind the link's key to the
      // id again: that is asked like a stranger's link, never taken unasked.
      case LinkKin::stranger:
      case LinkKin::claimed: {
        auto asking = _askAdd(place, id, std::nullopt);
        go = co_await asking;
        break;
      }
      case LinkKin::lookalike: {
        auto asking = _askAdd(place, id, l.velmoLinkTextSomeoneElse(id));
        go = co_await asking;
        break;
      }
    }
  }
  if (!go || followLocked()) co_return std::nullopt;
  if (take) port.takeDoor(*room);
  haptic(Haptic::selectionClick);
  auto handling = port.handleWremUri(link, false);
  std::string answer = co_await handling;
  co_return answer;
}

rt::Task<std::optional<std::string>> takeOwnLink(LinkPlace place, std::string text, OpenLink open) {
  const std::string trimmed = followTrimmed(text);
  const auto found = groups::firstVelmoLink(trimmed);
  const auto room = found ? groups::RoomLink::parse(*found) : std::nullopt;
  if (!room) {
    auto opened = open(text);
    auto answer = co_await opened;
    co_return answer;
  }
  if (followLocked()) co_return std::nullopt;
  auto steps = _roomGoes(place, *room);
  const RoomGoes goes = co_await steps;
  if (!goes.go || followLocked()) co_return std::nullopt;
  if (goes.take) linkFollowPort().takeDoor(*room);
  haptic(Haptic::selectionClick);
  auto opened = open(*found);
  auto answer = co_await opened;
  co_return answer;
}

rt::Task<std::optional<std::string>> addScanned(std::string text) {
  auto handling = linkFollowPort().handleWremUri(std::move(text), true);
  std::string answer = co_await handling;
  co_return answer;
}

rt::Task<void> followVelmoLink(LinkPlace place, std::string link) {
  std::optional<std::string> answer;
  try {
    auto taking = takeOutsideLink(place, std::move(link), linkFollowPort().sessionId());
    answer = co_await taking;
  } catch (const std::exception&) {
    co_return;  // nothing was added; the intake says why in its trace
  }
  ui::BuildContext* ctx = place();
  if (answer && ctx) showWremToast(*ctx, *answer);
}

std::string _left(const groups::RoomLink& link) {
  return groups::countdownLabel(link.expiresAt - rt::appClock().nowMs());
}

}  // namespace velmo::controls
