#include "app/app_state.h"

#include <cctype>

#include "app/app_contacts.h"
#include "app/contacts_wire_hooks.h"
#include "app/db/session.h"
#include "app/messaging_ports.h"
#include "l10n/l10n.h"
#include "messaging/messaging.h"
#include "messaging/receive/identity_listens.h"
#include "signal/identity_life.h"
#include "runtime/clock.h"

namespace velmo::app {

namespace {
AppState* g_current = nullptr;
}

AppState::AppState(AppPorts ports, messaging::MessagingPorts messagingPorts)
    : voice(AppStateVoice::sessionChats([this] { return ports_.containers->sessionId(); })),
      ports_(std::move(ports)),
      messaging_(std::make_unique<messaging::Messaging>(
          std::move(messagingPorts), nullptr, [] { return db::currentSession()->primary(); },
          messaging::MessagingShared{[this] { return booting; }, &hiddenListens})) {
  startedAt = rt::appClock().nowMs();
  bootLine = loc::l10n().appSettingUpYourKeys();
  g_current = this;
  // The engine's relay send asks the state whether a peer key belongs to a hidden chat.
  engine::EnginePorts enginePorts = engine::ports();
  enginePorts.hidden = std::make_shared<StateHiddenPeers>();
  engine::bindPorts(std::move(enginePorts));
  // What helper delivery's part reads of the state.
  delivery.helperOps = &helperOps;
  delivery.mode = [this] { return deliveryMode; };
  delivery.sendMode = [this] { return sendMode; };
  delivery.linkedComputer = [this] { return ports_.devices->linkedDevice(); };
  delivery.toCheckins = [this] { return _deliveryToCheckins(); };
  delivery.notify = [this] { notifyListeners(); };
  // The main Signal store's new-session, answer and starter hooks go to the outbox.
  connectSignalHooks();
  // The identities' key map, subscriptions and first chat go to listening,
  // first-contact listening to the contacts layer.
  signal::IdentityLifePorts lifePorts = signal::IdentityLife::instance().usedPorts();
  listensBefore_ = lifePorts.listens;
  listensOwn_ = std::make_shared<messaging::IdentityListens>(messaging_->arrivals(), messaging_->listening(),
                                                             messaging_->openChats(),
                                                             contactsChatListens(listensBefore_));
  lifePorts.listens = listensOwn_;
  signal::IdentityLife::instance().usePorts(std::move(lifePorts));
}

AppState::~AppState() {
  *alive_ = false;
  signal::IdentityLife& life = signal::IdentityLife::instance();
  if (life.usedPorts().listens == listensOwn_) {
    signal::IdentityLifePorts lifePorts = life.usedPorts();
    lifePorts.listens = listensBefore_;
    life.usePorts(std::move(lifePorts));
  }
  if (g_current == this) g_current = nullptr;
}

AppContacts& AppState::contactsLayer() {
  if (!contactsLayer_) {
    ContactsPorts given = ports_.contacts ? *ports_.contacts : ContactsPorts{};
    contactsLayer_ = std::make_unique<AppContacts>(*this, std::move(given));
  }
  return *contactsLayer_;
}

AppState& appState() {
  if (!g_current) new AppState();  // lives until the process ends
  return *g_current;
}

AppState* currentAppState() { return g_current; }

const AppPorts& ports() { return appState().ports(); }

std::string servingId() {
  std::string id = ports().containers->sessionId();
  if (id.empty()) id = appState().myWremId;
  return id;
}

bool StateHiddenPeers::hiddenSend(const std::string& key) { return hiddenSendPeer(key); }

bool hiddenSendPeer(const std::string& key) {
  AppState* s = currentAppState();
  if (!s) return false;
  return s->ports().containers->routerHidesKey(key) || s->hiddenListens.count(key) != 0;
}

std::optional<nlohmann::json> AppState::_jsonOf(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto j = nlohmann::json::parse(*value, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string AppState::_fullKey(const std::string& containerId, const std::string& key) {
  return containerId + " " + key;
}

bool AppState::wantsShelfPlace(const UnwrappedMessage& m, const std::set<std::string>& mediaIds) {
  if (m.groupId || m.deliveredUid || m.groupControl || m.intro || m.need || m.pin || m.vote || m.pollClose ||
      m.reaction || m.edit || m.unsend) {
    return false;
  }
  return !m.mediaId || mediaIds.count(*m.mediaId) == 0;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

rt::SecureBytes _hexDecode(std::string_view hex) {
  rt::SecureBytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw std::invalid_argument("not a hexadecimal text");
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::string onionOfStart(const std::string& answer) { return answer == "client" ? std::string() : answer; }

std::string bootFailureText(std::exception_ptr e, const std::vector<std::string>& secrets) {
  std::string text = rt::errorText(e);
  for (const auto& s : secrets) {
    if (s.empty()) continue;
    for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at)) {
      text.replace(at, s.size(), "[hidden]");
    }
  }
  // Any long run of hexadecimal digits may be key material: it is not shown.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i >= 32) {
      out += "[hidden]";
    } else {
      out.append(text, i, j - i);
    }
    if (j < text.size()) out += text[j];
    i = j + 1;
  }
  rt::secureZero(text);
  return out;
}

}  // namespace velmo::app
