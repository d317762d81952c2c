#include "messaging/receive/app_io.h"

#include <stdexcept>

namespace velmo::messaging {

namespace {
[[noreturn]] void notBuilt(const char* what) { throw std::logic_error(std::string(what) + ": not built yet"); }
}  // namespace

void AppIo::bindPorts(std::shared_ptr<Containers> containers, std::shared_ptr<NoticePoster> notices) {
  containers_ = std::move(containers);
  notices_ = std::move(notices);
}

std::string AppIo::xPub() { notBuilt("AppIo::xPub"); }
Task<std::string> AppIo::relaySend(std::int32_t, std::string, std::string) { notBuilt("AppIo::relaySend"); }
Task<std::string> AppIo::onionSend(std::string, std::string) { notBuilt("AppIo::onionSend"); }
Task<std::string> AppIo::firstContactSend(std::int32_t, std::string, std::string, std::string) { notBuilt("AppIo::firstContactSend"); }
void AppIo::listen(std::int32_t, std::string, bool) { notBuilt("AppIo::listen"); }
void AppIo::listenHidden(std::int32_t, std::string, bool) { notBuilt("AppIo::listenHidden"); }
void AppIo::unlisten(std::int32_t, std::string) { notBuilt("AppIo::unlisten"); }
Task<std::string> AppIo::letHeld(std::int32_t, std::string, std::string) { notBuilt("AppIo::letHeld"); }
Task<std::string> AppIo::markHeld(IdentKeys) { notBuilt("AppIo::markHeld"); }
Task<std::string> AppIo::pinFirst(IdentKeys) { notBuilt("AppIo::pinFirst"); }
Task<std::string> AppIo::firstChats(IdentKeys) { notBuilt("AppIo::firstChats"); }
void AppIo::tellFirst(std::string) { notBuilt("AppIo::tellFirst"); }
Task<void> AppIo::dropSession(std::string) { notBuilt("AppIo::dropSession"); }
Task<std::optional<std::string>> AppIo::sessionXPub(std::string) { notBuilt("AppIo::sessionXPub"); }
Task<std::vector<std::string>> AppIo::sessionAddresses() { notBuilt("AppIo::sessionAddresses"); }
Task<void> AppIo::notify(std::string, std::optional<std::int64_t>, std::optional<std::string>, DbPtr, std::string, std::string) { notBuilt("AppIo::notify"); }
Task<void> AppIo::unnotifyGone(std::string, std::set<std::string>) { notBuilt("AppIo::unnotifyGone"); }

std::optional<std::string> identityKeyHex(const std::vector<std::uint8_t>&) { notBuilt("identityKeyHex"); }

OpenChats::OpenChats(std::shared_ptr<AppIo> io, std::function<Task<std::string>(std::string)> keyOf,
                     std::function<std::optional<std::string>(const std::string&)> tagKeyOf)
    : io_(std::move(io)), keyOf_(std::move(keyOf)), tagKeyOf_(std::move(tagKeyOf)) {}
void OpenChats::claimChat(std::string, std::string) { notBuilt("claimChat"); }
void OpenChats::releaseChat(const std::string&) { notBuilt("releaseChat"); }
void OpenChats::chatFirst(std::optional<std::string>) { notBuilt("chatFirst"); }
Task<void> OpenChats::_tellFirst() { notBuilt("_tellFirst"); }

}  // namespace velmo::messaging
