#include "runner/desktop_channel.h"

#include <string>

#include "runner/my_application.h"
#include "runtime/codec.h"

using velmo::codec::Value;

namespace {
void answer(VelmoReplyFn reply, void* user, const Value& v) {
  auto bytes = velmo::codec::encodeSuccess(v);
  reply(user, bytes.data(), bytes.size());
}
void notImplemented(VelmoReplyFn reply, void* user) { reply(user, nullptr, 0); }
}  // namespace

void desktop_call_cb(MyApplication* self, const uint8_t* msg, size_t len, VelmoReplyFn reply, void* user) {
  velmo::codec::MethodCall call;
  try {
    call = velmo::codec::decodeMethodCall(velmo::codec::Bytes(msg, msg + len));
  } catch (const std::exception&) {
    notImplemented(reply, user);
    return;
  }
  if (call.method == "startHidden") {
    answer(reply, user, Value(self->start_hidden()));
  } else if (call.method == "show") {
    self->show_window();
    answer(reply, user, Value(nullptr));
  } else {
    notImplemented(reply, user);
  }
}
