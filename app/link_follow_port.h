#pragma once
// The link text's port over the application state: contact links read and
// weighed by the link kinds, added and joined by the link intake, the room
// rows of the session, the doors the user chose, and the outside-link taker
// that hands links from outside to the link text's decisions.
#include <memory>

#include "app/outside_links.h"
#include "contacts/link_kinds.h"
#include "controls/link_follow.h"

namespace velmo::app {

class AppState;
class AppLinks;

// The link follow port over the state, its link intake and the link kinds
// (links must outlive it). The room preview and the door rule of the rooms'
// state are not built yet: no room is previewed (so no room is joined from a
// link) and no door counts as movable.
std::shared_ptr<controls::LinkFollowPort> stateLinkFollowPort(AppState& app, AppLinks& links,
                                                              std::shared_ptr<contacts::LinkKinds> kinds);

// The taker of links from outside: the link text's takeOutsideLink, asked on
// the root navigator; without one, withoutScreen takes the link.
std::shared_ptr<OutsideLinkTaker> linkTextTaker(std::shared_ptr<OutsideLinkTaker> withoutScreen);

}  // namespace velmo::app
