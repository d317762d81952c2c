#include "app/picture_picks.h"

#include <functional>
#include <string>

#include "runtime/channels.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "vault/lock_state.h"

namespace velmo::app {

namespace {

const rt::MethodChannel& toolsChannel() {
  static const rt::MethodChannel channel("wrem/tools");
  return channel;
}

rt::Task<std::optional<media::PickerFile>> askPicker() {
  auto asking = toolsChannel().invokeMethod("pick", codec::Value(codec::mapOf({{"kind", "image"}})));
  const codec::Value answer = co_await asking;
  const std::string uri = answer.text("uri");
  if (uri.empty()) co_return std::nullopt;
  co_return media::PickerFile{.path = uri, .uri = std::nullopt};
}

}  // namespace

rt::Task<std::optional<media::PickerFile>> pickOnePicture() {
  std::function<rt::Task<std::optional<media::PickerFile>>()> action = askPicker;
  auto holding = vault::lockState().hold<std::optional<media::PickerFile>>(std::move(action));
  co_return co_await holding;
}

rt::Task<std::vector<std::uint8_t>> readPickedPicture(media::PickerFile file) {
  return rt::onFileWorker([p = std::move(file.path)] { return rt::file(p)->readAsBytes(); });
}

}  // namespace velmo::app
