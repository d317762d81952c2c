#include "app/embedding.h"

#include <memory>

#include "runtime/channels.h"
#include "runtime/loop.h"
#include "app/test_control.h"
#include "controls/type.h"
#include "ui/basic.h"
#include "ui/gtk_host.h"
#include "ui/text_view.h"

struct VelmoApp {
  velmo::app::Embedding embedding;
};

namespace velmo::app {
namespace {
VelmoApp* g_app = nullptr;

struct PendingReply {
  rt::Completer<rt::Reply> done;
};

void hostReplied(void* user, const uint8_t* bytes, size_t len) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(user));
  if (len == 0 || !bytes) {
    p->done.complete(std::nullopt);
  } else {
    p->done.complete(rt::Bytes(bytes, bytes + len));
  }
}
}  // namespace

Embedding* embedding() { return g_app ? &g_app->embedding : nullptr; }

EmbeddingHook& startHook() {
  static EmbeddingHook h = nullptr;
  return h;
}
EmbeddingHook& stopHook() {
  static EmbeddingHook h = nullptr;
  return h;
}

void showPlaceholder(GtkContainer* content) {
  using namespace velmo::ui;
  using controls::WremColors;
  using controls::WremType;
  const TextStyle title = WremType::sans({.size = 32, .weight = FontWeight::bold});
  const TextStyle line = WremType::sans({.color = WremColors::text2(), .size = 15});
  El page = semanticsLabel(
      "Velmo start page",
      coloredBox(WremColors::surface(),
                 center(Column({.mainAxisSize = MainAxisSize::min,
                                .children = {text("Velmo", title), vgap(12),
                                             text("Private messages, on this computer.", line)}}))));
  GtkHost::attach(content, page);
}

}  // namespace velmo::app

extern "C" {

VelmoApp* velmo_app_start(void* content, const VelmoHost* host, int argc, const char* const* argv) {
  using namespace velmo;
  if (!host || host->abi != VELMO_APP_ABI || app::g_app) return nullptr;
  rt::bindInterfaceThread();
  auto* app = new VelmoApp();
  app->embedding.host = *host;
  app->embedding.content = GTK_CONTAINER(content);
  for (int i = 0; i < argc; ++i) app->embedding.arguments.emplace_back(argv[i] ? argv[i] : "");
  app::g_app = app;

  rt::messenger().setHost([](const std::string& channel, rt::Bytes message) -> rt::Task<rt::Reply> {
    auto* e = app::embedding();
    if (!e || !e->host.send) return rt::ready(rt::Reply());
    auto* pending = new app::PendingReply();
    auto task = pending->done.task();
    e->host.send(e->host.data, channel.c_str(), message.data(), message.size(), app::hostReplied, pending);
    return task;
  });

#ifdef VELMO_TEST_HOOKS
  app::startTestControl(app->embedding.content);
#endif
  // The application's start comes after the test control, so that it runs on
  // the test's clock when a test asks for a virtual one.
  if (app::startHook()) {
    app::startHook()(app->embedding);
  } else {
    app::showPlaceholder(app->embedding.content);
  }
  return app;
}

void velmo_app_deliver(VelmoApp* app, const char* channel, const uint8_t* msg, size_t len, VelmoReplyFn reply,
                       void* user) {
  using namespace velmo;
  if (!app || !channel) {
    if (reply) reply(user, nullptr, 0);
    return;
  }
  rt::Bytes message(msg, msg + len);
  auto task = rt::messenger().deliver(channel, std::move(message));
  task.onDone([task, reply, user] {
    if (!reply) return;
    rt::Reply r;
    if (!task.failed()) r = task.get();
    if (r && !r->empty()) {
      reply(user, r->data(), r->size());
    } else {
      reply(user, nullptr, 0);
    }
  });
}

void velmo_app_stop(VelmoApp* app) {
  if (!app) return;
  if (velmo::app::stopHook()) velmo::app::stopHook()(app->embedding);
  velmo::rt::messenger().setHost(nullptr);
  if (velmo::app::g_app == app) velmo::app::g_app = nullptr;
  delete app;
}

}
