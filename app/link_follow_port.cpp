#include "app/link_follow_port.h"

#include <utility>

#include "app/app_state.h"
#include "app/db/container.h"
#include "app/db/session.h"
#include "app/links.h"
#include "contacts/doors.h"
#include "controls/sheet.h"
#include "runtime/not_yet.h"

namespace velmo::app {
namespace {

controls::LinkKin followKin(contacts::LinkKin k) {
  switch (k) {
    case contacts::LinkKin::stranger: return controls::LinkKin::stranger;
    case contacts::LinkKin::kept: return controls::LinkKin::kept;
    case contacts::LinkKin::otherKey: return controls::LinkKin::otherKey;
    case contacts::LinkKin::verified: return controls::LinkKin::verified;
    case contacts::LinkKin::claimed: return controls::LinkKin::claimed;
    case contacts::LinkKin::lookalike: return controls::LinkKin::lookalike;
  }
  return controls::LinkKin::stranger;
}

class StateLinkFollow final : public controls::LinkFollowPort, public rt::NotYet {
 public:
  StateLinkFollow(AppState& app, AppLinks& links, std::shared_ptr<contacts::LinkKinds> kinds)
      : rt::NotYet("RoomScreens"), app_(app), links_(links), kinds_(std::move(kinds)) {}

  std::optional<std::string> contactLinkId(const std::string& link) override {
    auto parts = kinds_->linkPartsOf(link);
    if (!parts) return std::nullopt;
    auto id = parts->find("id");
    if (id == parts->end() || id->second.empty()) return std::nullopt;
    return id->second;
  }
  rt::Task<controls::LinkKinAnswer> linkKinOf(std::string link) override {
    auto asking = kinds_->linkKinOf(std::move(link));
    const contacts::KinAnswer kin = co_await asking;
    co_return controls::LinkKinAnswer{followKin(kin.kin), kin.text};
  }
  rt::Task<std::string> handleWremUri(std::string link, bool scanned) override {
    return links_.handleWremUri(std::move(link), scanned);
  }
  bool linkedComputer() override { return app_.ports().devices->linkedDevice(); }
  std::string sessionId() override { return app_.ports().containers->sessionId(); }
  std::string containerId() override {
    auto s = db::currentSession();
    return s && s->primary() ? s->primary()->container().id : std::string();
  }
  rt::Task<bool> roomHere(std::string roomId) override {
    auto s = db::currentSession();
    if (!s) co_return false;
    auto reading = s->getGroup(roomId);
    const std::optional<db::Row> row = co_await reading;
    co_return row && row->textOf("room_pub").has_value();
  }
  rt::Task<bool> roomDoorMovable(groups::RoomLink) override {
    asked("roomDoorMovable");
    return rt::ready(false);
  }
  void takeDoor(const groups::RoomLink& link) override {
    contacts::TakenDoors::shared().take({{"id", link.id}, {"fc", link.fc}});
  }
  rt::Task<bool> showRoomPreviewSheet(ui::BuildContext&, groups::RoomLink, bool) override {
    asked("showRoomPreviewSheet");
    return rt::ready(false);
  }

 private:
  AppState& app_;
  AppLinks& links_;
  std::shared_ptr<contacts::LinkKinds> kinds_;
};

class LinkTextTaker final : public OutsideLinkTaker {
 public:
  explicit LinkTextTaker(std::shared_ptr<OutsideLinkTaker> withoutScreen) : withoutScreen_(std::move(withoutScreen)) {}
  rt::Task<std::optional<std::string>> takeOutsideLink(std::string text, std::string ownId) override {
    auto& root = controls::rootSheetContext();
    // No screen to place the link's sheets on (a process without the root's
    // navigator): the question goes through the overlays instead.
    if ((!root || !root()) && withoutScreen_) return withoutScreen_->takeOutsideLink(std::move(text), std::move(ownId));
    controls::LinkPlace place = []() -> ui::BuildContext* {
      auto& r = controls::rootSheetContext();
      return r ? r() : nullptr;
    };
    return controls::takeOutsideLink(std::move(place), std::move(text), std::move(ownId));
  }

 private:
  std::shared_ptr<OutsideLinkTaker> withoutScreen_;
};

}  // namespace

std::shared_ptr<controls::LinkFollowPort> stateLinkFollowPort(AppState& app, AppLinks& links,
                                                              std::shared_ptr<contacts::LinkKinds> kinds) {
  return std::make_shared<StateLinkFollow>(app, links, std::move(kinds));
}

std::shared_ptr<OutsideLinkTaker> linkTextTaker(std::shared_ptr<OutsideLinkTaker> withoutScreen) {
  return std::make_shared<LinkTextTaker>(std::move(withoutScreen));
}

}  // namespace velmo::app
