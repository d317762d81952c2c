#include "app/desk_links.h"

#include <vector>

#include "desktop/mode_hooks.h"
#include "runtime/channels.h"
#include "runtime/task.h"

namespace velmo::app {

namespace {
rt::Subject<std::string>& links() {
  static auto* s = new rt::Subject<std::string>();
  return *s;
}
}  // namespace

rt::Subscription listenDeskLinks(std::function<void(const std::string&)> fn) { return links().listen(std::move(fn)); }

bool takeLaunchLink(const codec::Value& argument) {
  const std::string* text = argument.asString();
  if (!text) return false;
  // The runner checks the link as well; this side does not rely on it.
  std::vector<std::string> one{*text};
  std::optional<std::string> link = desktop::launchLinkOf(one);
  if (!link) return false;
  if (links().hasListeners()) {
    links().add(*link);
  } else {
    desktop::deskLaunchLink = std::move(link);
  }
  return true;
}

void installDesktopLinkHandler() {
  rt::MethodChannel("velmo/desktop").setMethodCallHandler([](const codec::MethodCall& call) {
    if (call.method == "launchLink") (void)takeLaunchLink(call.arguments);
    return rt::ready(codec::Value(nullptr));
  });
}

}  // namespace velmo::app
