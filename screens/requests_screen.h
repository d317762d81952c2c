#pragma once
// The requests page: one card per person who reached the user without being
// a contact yet, newest first, each with who they are (or "Someone new"),
// who introduced them, what the scam shield noticed, a line of their newest
// message and three answers (Accept, Decline, Block). The page is opened from
// the requests pin and from a notification about a request, which first
// brings back a requests page already open (backToRequests).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/requests_model.h"
#include "screens/requests_ports.h"
#include "ui/element.h"
#include "ui/navigator.h"
#include "ui/scroll.h"

namespace velmo::screens {

struct RequestsMetrics {
  static constexpr double side = 16, top = 6, cardGap = 10, bottom = 24;
  static constexpr double cardPad = 14, cardRadius = 16, cardBorder = 0.6;
  static constexpr double avatar = 44, avatarGap = 12, chevron = 16;
  static constexpr double titleSans = 14, titleMono = 12, lineSize = 13, lineGap = 6;
  static constexpr double chipSize = 11.5, chipGap = 6;
  static constexpr int chipAfterMs = 180, noteAfterMs = 220, perCardMs = 60, lateFadeMs = 240;
  static constexpr double answersGap = 8, answersTop = 12;
  static constexpr double answerHeight = 34, answerPadX = 16, answerBorder = 0.8, answerText = 12.5;
  static constexpr double cardPress = 0.98, answerPress = 0.94;
  static constexpr double emptyDisc = 66, emptyRing = 98, emptyIcon = 28, emptyGap = 14;
  static constexpr double emptyTitle = 20, emptyLine = 13, emptySide = 40;
  static constexpr double estimatedCard = 170;
};

class RequestsScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<RequestsNeighbours> n;
  };
  explicit RequestsScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RequestsScreenState;
// The states of the requests pages now mounted, in the order they were made.
std::vector<RequestsScreenState*>& openRequests();

// When a requests page stands in nav, pops back to it and answers true.
bool backToRequests(ui::NavigatorState* nav);

// The standard page route to the chat of a request row.
ui::RoutePtr requestsChatRouteOf(const std::shared_ptr<RequestsNeighbours>& n, const RequestRow& row);
// The process-wide builder of that route (the application sets its own neighbours' one).
std::function<ui::RoutePtr(const RequestRow&)>& requestChatRoute();

// The state, public for tests: its model and whether it stands in a navigator.
class RequestsScreenState final : public ui::State<RequestsScreen>, public RequestsView {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // RequestsView
  void rebuild() override;
  bool onScreen() override { return mounted(); }
  bool inFront() override;
  rt::Task<void> openOver(RequestRow row) override;
  void replaceWith(RequestRow row) override;
  void toast(const std::string& text) override;
  rt::Task<bool> confirm(RequestConfirm words) override;

  RequestsModel& model() { return *model_; }
  ui::Route* route();

 private:
  ui::El card(int index, const RequestRow& row);
  ui::El emptyState(ui::BuildContext& ctx);
  std::unique_ptr<RequestsModel> model_;
  std::unique_ptr<ui::ScrollController> scroll_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::screens
