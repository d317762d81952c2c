#pragma once
// The application state's part of the link intake: the intake made over the
// state's ports (the take-name sheet through the confirmation sheet, answers
// as toasts), the chat and room opening 450 ms after an add, and the answer's
// toast.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "contacts/link_intake.h"
#include "runtime/clock.h"

namespace velmo::app {

class AppState;

// What the intake opens or asks on screen and the services' readiness, from
// the chat, room and developers-chat screens (not built yet in this
// application: the stand-in opens nothing and reads the services as down).
class LinkOpeners {
 public:
  virtual ~LinkOpeners() = default;
  virtual void openChat(const std::string& id) = 0;       // the chat of a peer (or a "dev:" chat)
  virtual void openRoom(const std::string& roomId) = 0;   // an open room screen to the top, else a new one
  virtual void askInboxMove(const std::string& id) = 0;   // ask later whether to move a support chat out
  virtual bool servicesReady() = 0;                       // Tor and the services are up
};
std::shared_ptr<LinkOpeners> notYetLinkOpeners();

// The intake's needs with what stands today served here: the invite frame read
// with the everyday Signal library (readInvite), the engine's key ids and the
// reading of a bundle into a card. Everything else goes to `others` (the
// stand-in when none is given).
std::shared_ptr<contacts::IntakeNeeds> standingIntakeNeeds(std::shared_ptr<contacts::IntakeNeeds> others = {});

// The intake's host over the application state.
class AppLinkHost final : public contacts::IntakeHost {
 public:
  AppLinkHost(AppState& app, std::shared_ptr<LinkOpeners> openers);
  ~AppLinkHost() override;

  bool quiet() override;
  std::string sessionId() override;
  bool servicesReady() override;
  rt::Task<void> afterClose() override;
  void trace(const std::string& line) override;

  rt::Task<bool> keyBlocked(std::string xpub) override;
  rt::Task<bool> isBlocked(std::string id) override;
  rt::Task<std::optional<db::Row>> contactRow(std::string id) override;
  rt::Task<bool> isAccepted(std::string id) override;
  rt::Task<bool> askedBefore(std::string id) override;
  rt::Task<void> upsertContact(std::string id, std::string onion, std::string xpub, bool asked) override;
  rt::Task<void> setPeerBundle(std::string id, std::string bundle) override;

  rt::Task<void> processPeerBundle(std::string id, std::string bundle) override;
  bool classicCardHolds(const std::string& bundle) override;
  rt::Task<void> subscribePeer(std::string id, bool fresh) override;
  rt::Task<void> refreshContacts() override;

  rt::Task<bool> askTakeName(std::string words, bool chat, bool deleted, bool tombed) override;
  void openAddedChatLater(const std::string& id) override;  // _openChatSoon
  void openDevChatLater(const std::string& chatId) override;
  void askInboxMove(const std::string& id) override;
  void openRoomSoon(const std::string& roomId) override;

  // After the lock is lifted (at once while unlocked), the chat opens; asks for
  // one chat while one waits, or within a second of its opening, fold into it.
  void openChatForWrem(const std::string& id);

 private:
  void later(std::function<void()> fn);
  void afterUnlockOnce(const std::string& key, std::function<void()> fn);

  AppState& app_;
  std::shared_ptr<LinkOpeners> openers_;
  std::vector<rt::Timer> timers_;
  std::set<std::string> waiting_;
  std::map<std::string, std::int64_t> ranAt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The texts of the take-name sheet.
struct TakeNameTexts {
  std::string title, line, use, keep;
};
TakeNameTexts takeNameTexts(const std::string& words, bool chat, bool deleted, bool tombed);

// The link intake of the application.
class AppLinks {
 public:
  // Without needs, the standing ones over the stand-in.
  explicit AppLinks(AppState& app, std::shared_ptr<contacts::IntakeNeeds> needs = {},
                    std::shared_ptr<LinkOpeners> openers = {});

  rt::Task<contacts::LinkAnswer> handleWremUriAdded(std::string text, contacts::IntakeOptions options = {});
  rt::Task<std::string> handleWremUri(std::string text, bool scanned = false);
  // Shows a non-empty answer as a toast while the root navigator is on screen.
  void sayLinkResult(const std::string& text);

  contacts::LinkIntake& intake() { return intake_; }
  AppLinkHost& host() { return *host_; }

 private:
  AppState& app_;
  std::shared_ptr<AppLinkHost> host_;
  contacts::LinkIntake intake_;
};

}  // namespace velmo::app
