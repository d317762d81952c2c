#pragma once
// The kind of network the computer is on, read from the kernel's routing
// tables ("/proc/net/route", "/proc/net/ipv6_route") and the interface folders
// ("/sys/class/net"): no network manager and no bus needed.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::desktop {

// The kinds in their fixed order; none only ever comes alone.
enum class ConnKind { wifi, ethernet, mobile, vpn, other, none };
const char* connKindName(ConnKind k);

// The platform's connectivity service.
class ConnectivityService {
 public:
  virtual ~ConnectivityService() = default;
  virtual rt::Task<std::vector<ConnKind>> checkConnectivity() = 0;
  // A stream with one listener at a time: the state at once, then its changes.
  // A second listener while one listens is refused (std::logic_error).
  [[nodiscard]] virtual rt::Subscription onConnectivityChanged(
      std::function<void(const std::vector<ConnKind>&)> listener) = 0;
};
// The process's connectivity service (none until the desktop entry installs one).
std::shared_ptr<ConnectivityService>& connectivityService();

class DesktopConnectivity final : public ConnectivityService {
 public:
  static constexpr std::int64_t kPollMs = 3000;

  // root: the folder the kernel's "/proc" and "/sys" are found in ("" for the
  // real ones; tests give a folder of their own).
  explicit DesktopConnectivity(std::string root = "");
  ~DesktopConnectivity() override;

  rt::Task<std::vector<ConnKind>> checkConnectivity() override;
  rt::Subscription onConnectivityChanged(std::function<void(const std::vector<ConnKind>&)> listener) override;

  std::vector<ConnKind> now();
  // The interfaces that carry an up, not rejecting default route ("lo" left out).
  static std::set<std::string> defaultRoutes(const std::string& ipv4Text, const std::string& ipv6Text);
  ConnKind kindOf(const std::string& name);

 private:
  std::string readFile(const std::string& path);
  void look();

  std::string root_;
  std::function<void(const std::vector<ConnKind>&)> listener_;
  std::uint64_t listenerId_ = 0;
  rt::Timer timer_;
  bool hasLast_ = false;
  std::string last_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velmo::desktop
