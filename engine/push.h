#pragma once
// Push endpoints: where the relay service knocks to wake a sleeping device.
// Two providers share one interface: a push helper app on the device (method
// channel "wrem/helper"), and the platform's push service (channel
// "wrem/gpush"), whose device token the core seals for the relay so that the
// application can build one endpoint URL per instance itself. The desktop host
// serves neither channel: every call answers nothing there, and both providers
// report no apps and no endpoints.
//
// A sealed token goes into the endpoint's URL path, so only a seal written in
// the URL-safe alphabet (letters, digits, "-" and "_") makes an endpoint;
// endpoints and tokens are never written to the trace.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/wrem_engine.h"
#include "runtime/channels.h"
#include "runtime/task.h"

namespace velmo::engine {

struct HelperApp {
  std::string package;
  std::string name;
  bool operator==(const HelperApp&) const = default;
};

class HelperPush {
 public:
  explicit HelperPush(std::string channel = "wrem/helper", rt::Messenger* m = nullptr);
  virtual ~HelperPush() = default;
  HelperPush(const HelperPush&) = delete;
  HelperPush& operator=(const HelperPush&) = delete;

  // Called when the helper app gives or withdraws an endpoint (may be unset).
  std::function<void()> onChange;

  // How many of the instances the helper app accepted.
  virtual rt::Task<int> register_(std::string package, std::vector<std::string> instances);
  virtual rt::Task<void> unregister();
  virtual rt::Task<void> unregisterOne(std::string instance);
  // The knocked instances, or none when the provider cannot tell.
  virtual rt::Task<std::optional<std::set<std::string>>> knocked();
  virtual rt::Task<std::vector<HelperApp>> apps();
  virtual rt::Task<std::optional<std::string>> chosen();
  virtual rt::Task<std::map<std::string, std::string>> endpoints();
  rt::Task<bool> knockAgain();
  // Installs the handler of calls from the helper app.
  void listen();

  // The label an instance is registered under: "Velmo", or "Velmo <n>/16" for
  // a slot instance.
  static std::string labelOf(const std::string& instance);

 protected:
  rt::Task<std::optional<codec::Value>> _call(std::string method, codec::Value args = nullptr);
  rt::MethodChannel channel_;
};

class GooglePush : public HelperPush {
 public:
  explicit GooglePush(rt::Messenger* m = nullptr);

  // Seals a token for the relay: (relay key, token) -> sealed text or an error.
  std::function<std::string(const std::string& key, const std::string& token)> seal;

  rt::Task<bool> present();
  rt::Task<std::vector<HelperApp>> apps() override;
  rt::Task<std::optional<std::string>> chosen() override;
  rt::Task<int> register_(std::string package, std::vector<std::string> instances) override;
  rt::Task<void> unregister() override;
  rt::Task<void> unregisterOne(std::string instance) override;
  rt::Task<std::optional<std::set<std::string>>> knocked() override;
  rt::Task<std::map<std::string, std::string>> endpoints() override;

  static bool tokenOK(const std::string& token);
  // The push relay's public key (43 URL-safe base64 letters).
  static const char* relayKey();
  // The endpoint of a sealed token, or none (an error, a seal outside the
  // URL-safe alphabet, or a URL over 512 characters).
  static std::optional<std::string> endpointOfSealed(const std::string& sealed);

 private:
  rt::Task<std::optional<codec::Value>> _ask(std::string method);
  rt::Task<std::map<std::string, std::string>> _kept();
  rt::Task<std::map<std::string, std::string>> _sealedFor(std::string token, std::vector<std::string> extra);
  std::optional<std::string> _endpoint(const std::string& token);
  rt::MethodChannel gpush_;
};

// WremPushSeal (key, text), looked up at each call; any failure answers
// "error: no engine".
std::string pushSeal(WremEngine& e, const std::string& key, const std::string& text);

// Removes the settings of an older push mode ("ntfy_topic", "ntfy_server",
// "push_mode" and every "ntfy_peer_endpoint_" key).
rt::Task<void> forgetNtfy();

}  // namespace velmo::engine
