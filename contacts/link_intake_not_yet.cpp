// The intake's neighbours until they land. Each call says so once; whatever
// guards against adding the wrong key refuses: no link is read, no key is read
// or bound, names are kept, the shut vault is taken to hide every id, and no
// contact is started or added.
#include <cctype>

#include "contacts/link_intake.h"
#include "runtime/not_yet.h"

namespace velmo::contacts {
namespace {

class NotYetIntakeNeeds final : public IntakeNeeds, public rt::NotYet {
 public:
  NotYetIntakeNeeds() : rt::NotYet("IntakeNeeds") {}

  std::optional<Bytes> inviteOfLink(const std::string&) override {
    asked("inviteOfLink");
    return std::nullopt;
  }
  bool isV4Link(const std::string&) override {
    asked("isV4Link");
    return false;
  }
  std::string velmoInviteOf(const std::string& text) override {
    asked("velmoInviteOf");
    return text;
  }
  bool devInviteTimeless(const signal::LsInvite&) override {
    asked("devInviteTimeless");
    return false;
  }
  signal::LsInvite readInviteFrame(ByteView, const std::function<bool(const signal::LsInvite&)>&) override {
    throw refused("readInviteFrame");
  }
  std::string idFromEdPub(const std::string&) override {
    asked("idFromEdPub");
    return "";
  }
  std::string onionOfKey(const std::string&) override {
    asked("onionOfKey");
    return "";
  }
  void cardBundle(const std::string&) override { throw refused("cardBundle"); }

  // Until handles are read for real, a text of "@" and a word is taken as one,
  // so that its look-up answers as a registry that cannot be reached.
  std::optional<std::string> handleFromInput(const std::string& text) override {
    asked("handleFromInput");
    std::size_t b = text.find_first_not_of(" \t\r\n");
    std::size_t e = text.find_last_not_of(" \t\r\n");
    if (b == std::string::npos || text[b] != '@' || e == b) return std::nullopt;
    std::string word = text.substr(b + 1, e - b);
    if (word.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
  }
  rt::Task<std::string> resolveHandle(std::string, bool) override {
    // Handle look-up is not built: the answer of a registry that cannot be reached.
    asked("resolveHandle");
    return rt::ready(std::string("error: handle look-up is not built"));
  }
  std::optional<std::string> firstVelmoLink(const std::string&) override {
    asked("firstVelmoLink");
    return std::nullopt;  // the whole text is the link
  }
  // A room link is known by its scheme until rooms read their links; joining
  // one fails with the stand-in's error.
  std::optional<std::string> roomIdOf(const std::string& link) override {
    asked("roomIdOf");
    const std::string p = "velmo://room?";
    if (link.rfind(p, 0) != 0) return std::nullopt;
    auto q = shareQuery(link);
    if (!q) return std::string();
    auto it = q->find("id");
    return it == q->end() ? std::string() : it->second;
  }
  rt::Task<std::string> joinRoom(std::string) override { return rt::failedWith<std::string>(refused("joinRoom")); }

  DevCard devCardOf(const std::string&, const std::string&, const std::string&) override {
    asked("devCardOf");
    return DevCard::refused;
  }
  rt::Task<std::optional<DevChatSeen>> devChatLoad() override {
    return rt::failedWith<std::optional<DevChatSeen>>(refused("devChatLoad"));
  }
  std::string firstDevChatId() override {
    asked("firstDevChatId");
    return "dev:m1";
  }

  std::optional<Bytes> xIdentity(const std::string&) override {
    asked("xIdentity");
    return std::nullopt;
  }
  std::optional<Bytes> bundleIdentity(const std::string&) override {
    asked("bundleIdentity");
    return std::nullopt;
  }
  rt::Task<std::optional<Bytes>> boundIdentity(std::string) override {
    return rt::failedWith<std::optional<Bytes>>(refused("boundIdentity"));
  }
  rt::Task<bool> hasSessionWith(std::string) override {
    asked("hasSessionWith");
    return rt::ready(false);
  }
  rt::Task<bool> hiddenWhileShut(std::string) override {
    asked("hiddenWhileShut");
    return rt::ready(true);
  }
  rt::Task<bool> keyBlockedWhileShut(std::string) override {
    asked("keyBlockedWhileShut");
    return rt::ready(true);
  }
  rt::Task<bool> tombed(std::string) override { return rt::failedWith<bool>(refused("tombed")); }
  rt::Task<IntakeNameHold> nameHold(std::string, std::optional<db::Row>) override {
    asked("nameHold");
    return rt::ready(IntakeNameHold::kept);
  }
  rt::Task<void> untomb(std::string) override { return rt::failedWith<void>(refused("untomb")); }
  rt::Task<void> untombShut(std::string) override { return rt::failedWith<void>(refused("untombShut")); }
  rt::Task<void> releaseName(std::string) override { return rt::failedWith<void>(refused("releaseName")); }

  rt::Task<bool> helloWaitsFrom(Bytes) override {
    asked("helloWaitsFrom");
    return rt::ready(false);
  }
  rt::Task<void> startFromInvite(std::string, signal::LsInvite) override {
    return rt::failedWith<void>(refused("startFromInvite"));
  }
  rt::Task<LinkAnswer> addByPairCode(PairAdd) override {
    return rt::failedWith<LinkAnswer>(refused("addByPairCode"));
  }
  rt::Task<LinkAnswer> addV3ByHello(HelloAdd) override { return rt::failedWith<LinkAnswer>(refused("addV3ByHello")); }
  rt::Task<void> rememberPeerFc(std::string, std::string) override {
    return rt::failedWith<void>(refused("rememberPeerFc"));
  }
  rt::Task<void> afterAccept(std::string) override { return rt::failedWith<void>(refused("afterAccept")); }
  rt::Task<void> noteHowAdded(std::string, bool, bool, bool, bool) override {
    return rt::failedWith<void>(refused("noteHowAdded"));
  }
  rt::Task<bool> inboxChatOf(std::string) override {
    asked("inboxChatOf");
    return rt::ready(false);
  }
};

}  // namespace

std::shared_ptr<IntakeNeeds> notYetIntakeNeeds() { return std::make_shared<NotYetIntakeNeeds>(); }

}  // namespace velmo::contacts
