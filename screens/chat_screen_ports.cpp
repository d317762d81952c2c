#include "screens/chat_screen_ports.h"

#include <set>

#include "ui/navigator.h"

namespace velmo::screens::chat {

namespace {

// The uids this stand-in was asked to claim (no outbox is wired behind it).
std::set<std::string>& portsClaims() {
  static std::set<std::string> claims;
  return claims;
}

// The lifecycle as the stand-in sees it: in front, never changing.
class FrontLife final : public messaging::chat::ScreenLife {
 public:
  std::optional<bool> inFront() const override { return true; }
  rt::Subscription listen(std::function<void(bool)>) override { return {}; }
};

}  // namespace

messaging::chat::ScreenLife& NotYetChatNeighbours::life() {
  static FrontLife life;
  return life;
}

bool NotYetChatNeighbours::claimSend(const std::string& uid) { return portsClaims().insert(uid).second; }
void NotYetChatNeighbours::releaseSend(const std::string& uid) { portsClaims().erase(uid); }
bool NotYetChatNeighbours::sendClaimed(const std::string& uid) { return portsClaims().count(uid) > 0; }

Task<std::int64_t> NotYetChatNeighbours::grindPow(std::string) {
  return rt::failedWith<std::int64_t>(refused("grindPow"));
}

Task<SealedText> NotYetChatNeighbours::seal(std::string, std::string) {
  return rt::failedWith<SealedText>(refused("seal"));
}

Task<void> NotYetChatNeighbours::reactInChat(std::string, std::string, std::string) {
  return rt::failedWith<void>(refused("reactInChat"));
}
Task<void> NotYetChatNeighbours::editInChat(std::string, std::string, std::string) {
  return rt::failedWith<void>(refused("editInChat"));
}
Task<void> NotYetChatNeighbours::unsendInChat(std::string, std::string) {
  return rt::failedWith<void>(refused("unsendInChat"));
}

void NotYetChatNeighbours::trace(const std::string&) { asked("trace"); }

bool NotYetChatNeighbours::pageInFront(ui::BuildContext& ctx) {
  asked("pageInFront");
  const ui::Route* route = ui::routeOf(ctx);
  return !route || route->isCurrent();
}

Task<void> NotYetChatNeighbours::afterAccept(std::string) { return rt::failedWith<void>(refused("afterAccept")); }
Task<void> NotYetChatNeighbours::block(std::string) { return rt::failedWith<void>(refused("block")); }
Task<void> NotYetChatNeighbours::unblock(std::string) { return rt::failedWith<void>(refused("unblock")); }
Task<void> NotYetChatNeighbours::retryAck(std::string) { return rt::failedWith<void>(refused("retryAck")); }

std::string NotYetChatNeighbours::vouchNames(const std::vector<std::string>& names) {
  asked("vouchNames");
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::shared_ptr<TrustNeighbours> NotYetChatNeighbours::trust() {
  static auto* t = new std::shared_ptr<TrustNeighbours>(std::make_shared<NotYetTrustNeighbours>());
  return *t;
}

}  // namespace velmo::screens::chat
