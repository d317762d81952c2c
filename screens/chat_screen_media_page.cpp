// The chat page's media parts: the model's media hooks, the attach sheet and
// its pickers (inside the app lock's hold), the microphone, the desktop tray
// with its drops and pastes, and the transfer strip above the composer.
#include <algorithm>

#include "app/db/container.h"
#include "controls/attach_grid.h"
#include "controls/media_bubbles.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/voice_mic.h"
#include "l10n/l10n.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/not_yet.h"
#include "runtime/sealed_layer.h"
#include "screens/chat_screen.h"
#include "screens/chat_screen_media.h"
#include "screens/media_send_screen.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::screens::chat {

using namespace velmo::ui;
using controls::WremColors;
using CM = ChatScreenMetrics;

namespace {

constexpr std::int64_t kFollowAfterMs = 400;

const controls::StrokePaths& attachClipPaths() {
  static const controls::StrokePaths p =
      controls::strokePaths({"M20 11.5l-7.8 7.8a5 5 0 0 1-7.1-7.1l7.8-7.8a3.3 3.3 0 0 1 4.7 4.7l-7.8 7.8a1.7 1.7 0 0 1-2.4-2.4l7.1-7.1"});
  return p;
}

std::string trimmedComposer(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  return b == std::string::npos ? std::string() : s.substr(b);
}

// One file of the open dialog, the answer set once it closed.
Task<void> pickInto(std::string kind, std::shared_ptr<std::optional<std::string>> out) {
  *out = co_await controls::deskAttach().openDialog(kind);
}

}  // namespace

void ChatMediaPage::start(const std::shared_ptr<ChatModel>& model, Hooks hooks) {
  model_ = model;
  hooks_ = std::move(hooks);
  std::weak_ptr<bool> a = alive_;
  auto ctxOf = hooks_.context;
  model->tray = controls::deskAttach().trayOf(db::WremContainer::everyday().id + "|" + model->open().peerId);
  trayListen_ = rt::listen(model->tray->changes(), [this, a] {
    if (auto p = a.lock(); p && *p && hooks_.rebuild) hooks_.rebuild();
  });
  std::weak_ptr<ChatModel> weak = model;
  tickListen_ = rt::listen(model->media()->mediaSendsTick(), [this, a, weak] {
    if (auto p = a.lock(); !p || !*p) return;
    follow_ = rt::Timer::once(kFollowAfterMs, [weak] {
      if (auto m = weak.lock(); m && m->mounted()) rt::detach(m->followMediaSends(), "chat: media sends");
    });
  });
  ChatMediaView& v = model->mediaView;
  v.confirmBig = [ctxOf](std::string figure, std::string line) -> Task<bool> {
    BuildContext* c = ctxOf ? ctxOf() : nullptr;
    if (!c) return rt::ready(false);
    const auto& l = loc::l10n();
    return controls::showConfirmSheet(*c, {.line = std::move(line),
                                           .title = l.chatSendThis(),
                                           .confirm = l.chatSendIt(),
                                           .figure = std::move(figure),
                                           .keep = l.commonCancel(),
                                           .rose = false});
  };
  v.review = [ctxOf](ReviewAsk ask) -> Task<std::optional<PickedSend>> {
    BuildContext* c = ctxOf ? ctxOf() : nullptr;
    if (!c) return rt::ready(std::optional<PickedSend>());
    return reviewPicks(*c, std::move(ask));
  };
  ui::TextEditingController* text = hooks_.text;
  ui::FocusNode* focus = hooks_.focus;
  v.composerText = [this, a, text] {
    auto p = a.lock();
    return p && *p && text ? text->text() : std::string();
  };
  v.clearComposer = [this, a, text] {
    auto p = a.lock();
    if (!p || !*p || !text) return;
    text->clear();
    if (hooks_.keepDraft) hooks_.keepDraft();
  };
  v.keepDraft = [this, a] {
    if (auto p = a.lock(); p && *p && hooks_.keepDraft) hooks_.keepDraft();
  };
  v.unfocus = [a, focus] {
    if (auto p = a.lock(); p && *p && focus) focus->unfocus();
  };
}

void ChatMediaPage::dispose() {
  if (!*alive_) return;
  *alive_ = false;
  follow_.cancel();
  tickListen_.reset();
  trayListen_.reset();
  // A send still running after the page closed no longer reaches it.
  if (model_) model_->mediaView = ChatMediaView{};
  model_.reset();
}

namespace {
// The stand-in that refuses all media until a media layer stands behind the page.
bool mediaStandIn(const std::shared_ptr<ChatMediaNeighbours>& port) {
  return !port || dynamic_cast<const rt::NotYet*>(port.get()) != nullptr;
}
}  // namespace

// Attachments and voice notes are offered once the chat may carry media and a
// media layer stands behind the page.
bool ChatMediaPage::attachOffered() const { return model_ && !model_->mediaWaits && !mediaStandIn(model_->media()); }

bool ChatMediaPage::trayHolds() const { return model_ && model_->tray && !model_->tray->isEmpty(); }

bool ChatMediaPage::clearTray() {
  if (!trayHolds()) return false;
  model_->tray->clear();
  return true;
}

void ChatMediaPage::send(const std::function<void()>& sendText) {
  if (trayHolds()) {
    rt::detach(model_->sendTray(), "chat: tray send");
    return;
  }
  sendText();
}

// ---- the attach sheet and its pickers ----------------------------------------------------------

Task<void> ChatMediaPage::showAttachSheet() {
  BuildContext* c = hooks_.context ? hooks_.context() : nullptr;
  if (!c || !model_) co_return;
  std::weak_ptr<bool> a = alive_;
  auto act = [this, a](Task<void> (ChatMediaPage::*pick)(), const char* what) {
    return [this, a, pick, what] {
      if (auto p = a.lock(); p && *p) rt::detach((this->*pick)(), what);
    };
  };
  controls::AttachActions actions{.pictures = act(&ChatMediaPage::pickPictures, "chat: pick pictures"),
                                  .video = act(&ChatMediaPage::pickVideo, "chat: pick video"),
                                  .gif = act(&ChatMediaPage::pickGif, "chat: pick gif"),
                                  .file = act(&ChatMediaPage::pickFile, "chat: pick file")};
  co_await controls::showAttachGrid(*c, controls::attachChoices(controls::AttachScreen::chat, actions));
}

Task<std::optional<std::string>> ChatMediaPage::pickOne(std::string kind) {
  auto model = model_;
  if (!model) co_return std::nullopt;
  auto picked = std::make_shared<std::optional<std::string>>();
  std::function<Task<void>()> work = [kind, picked] { return pickInto(kind, picked); };
  const bool held = co_await model->media()->lockHold(std::move(work));
  if (!held) co_return std::nullopt;
  co_return *picked;
}

namespace {

// A list of one path, made outside the coroutines' frames.
std::vector<std::string> onePath(const std::string& path) {
  std::vector<std::string> out;
  out.push_back(path);
  return out;
}

// The picked picture's bytes, or nothing when it cannot be read.
Task<std::optional<std::vector<std::uint8_t>>> readPicked(std::string path) {
  // The worker's task is made before the try (a call made inside a co_await there would free its captures twice).
  auto reading = rt::onFileWorker([path] { return rt::file(path)->readAsBytes(); });
  std::optional<std::vector<std::uint8_t>> out;
  try {
    std::vector<std::uint8_t> got = co_await reading;
    out = std::move(got);
  } catch (...) {
    out.reset();
  }
  co_return out;
}

}  // namespace

Task<void> ChatMediaPage::pickPictures() {
  auto model = model_;
  std::weak_ptr<bool> a = alive_;
  const std::string kind = "image";  // named: a temporary inside the co_await below would be freed twice
  std::optional<std::string> path;
  try {
    path = co_await pickOne(kind);
  } catch (...) {
    path.reset();
  }
  auto p = a.lock();
  if (!path || !model || !p || !*p) co_return;
  std::optional<std::vector<std::uint8_t>> bytes = co_await readPicked(*path);
  if (!bytes) {
    if (model->toast) model->toast(loc::l10n().chatCouldNotReadThat());
    co_return;
  }
  std::vector<PickedItem> items;
  items.push_back(PickedItem{.bytes = std::move(*bytes), .path = std::nullopt});
  std::optional<PickedSend> answer = co_await model->preview(std::move(items));
  if (answer && model->mounted()) co_await model->sendPicked(std::move(*answer));
  co_await model->media()->shredPicked(onePath(*path));
}

Task<void> ChatMediaPage::pickVideo() {
  auto model = model_;
  const std::string kind = "video";  // named: a temporary inside the co_await below would be freed twice
  std::optional<std::string> path;
  try {
    path = co_await pickOne(kind);
  } catch (...) {
    path.reset();
  }
  if (!path || !model) co_return;
  if (!model->mounted()) {
    co_await model->media()->shredPicked(onePath(*path));
    co_return;
  }
  std::vector<PickedItem> items;
  items.push_back(PickedItem{.bytes = std::nullopt, .path = *path});
  std::optional<PickedSend> answer = co_await model->preview(std::move(items));
  if (answer && model->mounted()) co_await model->sendPicked(std::move(*answer));
  co_await model->media()->shredPicked(onePath(*path));
}

Task<void> ChatMediaPage::pickGif() {
  auto model = model_;
  if (!model) co_return;
  const std::string kind = "gif";  // named: a temporary inside the co_await below would be freed twice
  std::optional<std::string> path;
  try {
    path = co_await pickOne(kind);
  } catch (...) {
    if (model->toast) model->toast(loc::l10n().chatCouldNotReadThat());
    co_return;
  }
  if (!path) co_return;
  if (!model->sayMediaLater() && model->mounted()) co_await model->sendGifFile(*path);
  co_await model->media()->shredPicked(onePath(*path));
}

Task<void> ChatMediaPage::pickFile() {
  auto model = model_;
  if (!model) co_return;
  const std::string kind = "";  // named: a temporary inside the co_await below would be freed twice
  std::optional<std::string> path;
  try {
    path = co_await pickOne(kind);
  } catch (...) {
    if (model->toast) model->toast(loc::l10n().chatCouldNotReadThat());
    co_return;
  }
  if (!path) co_return;
  if (model->mounted()) co_await model->sendFileFrom(*path, rt::baseName(*path));
  co_await model->media()->shredPicked(onePath(*path));
}

// ---- the composer's parts ----------------------------------------------------------------------

El ChatMediaPage::attachButton() {
  if (!attachOffered()) return sizedBox(CM::composerGap, 0);
  std::weak_ptr<bool> a = alive_;
  return make<controls::PressScale>(
      {.child = sizedBox(CM::sendHeight, CM::sendHeight,
                         center(make<controls::StrokeIcon>({.paths = attachClipPaths(),
                                                            .size = CM::backIcon,
                                                            .colour = WremColors::text2(),
                                                            .stroke = CM::backStroke}))),
       .onTap = [this, a] {
         if (auto p = a.lock(); p && *p) rt::detach(showAttachSheet(), "chat: attach sheet");
       },
       .label = loc::l10n().chatAttachAPhoto()});
}

// The send button while the composer has words or the tray holds something
// (or attachments may not be offered), else the microphone.
El ChatMediaPage::sendControl(El sendButton, El idleSend) {
  std::weak_ptr<bool> a = alive_;
  std::weak_ptr<ChatModel> weak = model_;
  std::vector<rt::Notifier*> watched;
  if (hooks_.text) watched.push_back(hooks_.text);
  auto port = model_ ? model_->media() : nullptr;
  return make<ListenableBuilder>(
      {.listenables = std::move(watched),
       .builder = [this, a, weak, port, sendButton, idleSend](BuildContext&, const El&) -> El {
         auto p = a.lock();
         auto m = weak.lock();
         if (!p || !*p || !m) return sendButton;
         const bool hasWords = hooks_.text && !trimmedComposer(hooks_.text->text()).empty();
         if (hasWords || trayHolds()) return keyed("send", sendButton);
         // Without a media layer the page is a text chat: its send button stays.
         if (mediaStandIn(port)) return keyed("send", sendButton);
         if (!attachOffered()) return keyed("send-idle", idleSend);
         return keyed("mic", make<controls::HoldToTalkMic>(
                                 {.disguise = m->voiceDisguise,
                                  .onTake = [weak, port](controls::VoiceTake take) {
                                    if (auto model = weak.lock()) {
                                      rt::detach(model->sendVoice(std::move(take)), "chat: voice note");
                                      return;
                                    }
                                    // The chat has gone: the take is let go.
                                    if (take.making && take.making->cancel) take.making->cancel();
                                    if (port) rt::detach(port->dropTake(take.path, take.maskedPath), "chat: voice dropped");
                                  }}));
       }});
}

El ChatMediaPage::trayStrip() {
  if (!model_ || !model_->tray) return sizedBox(0, 0);
  return model_->tray->strip();
}

El ChatMediaPage::transferStrip() {
  if (!model_) return sizedBox(0, 0);
  std::weak_ptr<ChatModel> weak = model_;
  auto s = model_->media();
  const std::string key = db::WremContainer::everyday().id + "|" + model_->open().peerId;
  return controls::incomingMediaBanner(
      key,
      [weak](const std::string& uid) {
        if (auto m = weak.lock()) {
          for (const MsgPtr& r : m->messages)
            if (r->msgUid == uid) rt::detach(m->stopSending(r), "chat: stop sending");
        }
      },
      [](const std::string& uid) { controls::chatMediaPort().pauseDownload(uid); });
}

El ChatMediaPage::pasteAround(El composer) {
  std::weak_ptr<ChatModel> weak = model_;
  return controls::deskAttach().pasteFiles(controls::PasteAsk{
      .child = std::move(composer),
      .onFiles = [weak](std::vector<std::string> paths) {
        if (auto m = weak.lock(); m && m->mounted()) rt::detach(m->stage(std::move(paths)), "chat: paste files");
      },
      .onPicture = [weak](rt::SecureBytes bytes) {
        if (auto m = weak.lock(); m && m->mounted()) rt::detach(m->stagePicture(std::move(bytes)), "chat: paste picture");
      }});
}

El ChatMediaPage::dropAround(El page, bool enabled) {
  std::weak_ptr<ChatModel> weak = model_;
  return controls::deskAttach().dropZone(controls::DropZoneAsk{
      .child = std::move(page),
      .enabled = enabled,
      .onFiles = [weak](std::vector<std::string> paths) {
        if (auto m = weak.lock(); m && m->mounted()) rt::detach(m->stage(std::move(paths)), "chat: drop files");
      },
      .noFiles = [] { return loc::l10n().chatCouldNotReadThat(); }});
}

}  // namespace velmo::screens::chat
