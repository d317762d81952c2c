#pragma once
// Following a link of the app's own scheme ("velmo://share?" contact invites,
// "velmo://room?" room invitations), decided in one place:
// - takeOutsideLink: a link that did not come from the user's own hands (a
//   tapped message, a launch or app link): it checks the lock, refuses on a
//   computer linked to the phone, asks before adding anybody, warns about
//   names another key holds, and previews a room before joining it;
// - takeOwnLink: text the user pasted or scanned to add someone: contact links
//   go straight on, room links still pass the preview;
// - followVelmoLink: a tap on a link in a message; its answer is toasted.
// The adding and joining itself is the link intake's (handleWremUri). The
// controls reach it, the contact links' readers and the room screens through
// `LinkFollowPort`, which the application installs; until then a stand-in
// traces once and refuses: it reads no contact link, adds nothing and
// previews no room.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "groups/room_links.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

// What a contact link's identity is to the user's contacts (the link kinds'
// answer, in their order).
enum class LinkKin { stranger, kept, otherKey, verified, claimed, lookalike };
struct LinkKinAnswer {
  LinkKin kin = LinkKin::stranger;
  std::string name;  // the contact's nickname, or the id
};

class LinkFollowPort {
 public:
  virtual ~LinkFollowPort() = default;
  // The inviter's id of a readable contact link; none (or empty) otherwise.
  virtual std::optional<std::string> contactLinkId(const std::string& link) = 0;
  virtual rt::Task<LinkKinAnswer> linkKinOf(std::string link) = 0;
  // Adds the contact or joins the room; the message for the user ("" for none).
  virtual rt::Task<std::string> handleWremUri(std::string link, bool scanned) = 0;
  // This installation is a computer linked to the user's phone.
  virtual bool linkedComputer() = 0;
  // The running session's own id.
  virtual std::string sessionId() = 0;
  // The id of the container in use.
  virtual std::string containerId() = 0;
  // The session has a room row for the id.
  virtual rt::Task<bool> roomHere(std::string roomId) = 0;
  // Whether the room's pending join may move to this link's door.
  virtual rt::Task<bool> roomDoorMovable(groups::RoomLink link) = 0;
  // Records the link's door as the one the user chose for its room.
  virtual void takeDoor(const groups::RoomLink& link) = 0;
  // The room preview sheet; true when the user chose to go on.
  virtual rt::Task<bool> showRoomPreviewSheet(ui::BuildContext& ctx, groups::RoomLink link, bool ended) = 0;
};

// The port in force (the refusing stand-in until one is installed).
LinkFollowPort& linkFollowPort();
// Installs the port (null puts the stand-in back).
void installLinkFollowPort(std::shared_ptr<LinkFollowPort> port);

// Where a link is followed from: the context to ask and toast on while it is
// still on screen, else null. Every step after a wait asks it again.
using LinkPlace = std::function<ui::BuildContext*()>;
// The place of a state: its context while it is mounted.
LinkPlace placeOf(ui::StateBase& state, std::weak_ptr<bool> alive);

// What the user pasted or typed, without the white space around it.
std::string followTrimmed(const std::string& s);

// The decisions on a link from outside: the message for the user, or none.
rt::Task<std::optional<std::string>> takeOutsideLink(LinkPlace place, std::string text, std::string ownId);
// Pasted or scanned text: room links pass the room steps, anything else goes
// to `open` whole.
using OpenLink = std::function<rt::Task<std::optional<std::string>>(std::string)>;
rt::Task<std::optional<std::string>> takeOwnLink(LinkPlace place, std::string text, OpenLink open);
// handleWremUri of a scanned text; callers hand it to takeOwnLink as `open`.
rt::Task<std::optional<std::string>> addScanned(std::string text);
// A tap on a link in a message: takeOutsideLink with the session's own id,
// its answer toasted while the place is on screen.
rt::Task<void> followVelmoLink(LinkPlace place, std::string link);

// The room steps: whether to go on, and whether to record the link's door.
struct RoomGoes {
  bool go = false, take = false;
  bool operator==(const RoomGoes&) const = default;
};
rt::Task<RoomGoes> _roomGoes(LinkPlace place, groups::RoomLink link);
// The questions before an add (true only through the confirm button).
rt::Task<bool> _askAdd(LinkPlace place, std::string id, std::optional<std::string> line);
rt::Task<bool> roomHere(std::string roomId);
rt::Task<bool> roomDoorMovable(groups::RoomLink link);
// The time left until the link's room ends, as the invite card counts it down.
std::string _left(const groups::RoomLink& link);

}  // namespace velmo::controls
