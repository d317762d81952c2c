#include "app/picture_wiring.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/drop_wiring.h"
#include "app/db/session.h"
#include "app/lifecycle.h"
#include "controls/decode_px.h"
#include "controls/file_sheet.h"
#include "controls/media_bubbles.h"
#include "controls/photo_viewer.h"
#include "controls/sealed_picture.h"
#include "controls/theme_colors.h"
#include "controls/video_channel.h"
#include "controls/video_viewer.h"
#include "media/blur_store.h"
#include "runtime/loop.h"
#include "ui/images.h"

namespace velmo::app {

namespace {

using namespace velmo::ui;

// The media layer's posters and blurs are told through the picture hooks the
// media wiring fills, and the lock gate evicts the wallpapers in a step of
// its own; the screens hold only the decoded pictures.
class ScreensPictures final : public vault::PictureScreens {
 public:
  vault::PictureCache* cache() override { return &cache_; }
  void forgetVideoFrames() override {}
  void stopBlurs() override {}
  void forgetBlurs() override {}
  void afterNextFrame(std::function<void()> work) override { rt::post(std::move(work)); }

 private:
  controls::ToolkitPictureCache cache_;
};

class AppPictureLinks final : public controls::PictureLinks {
 public:
  rt::ValueNotifier<bool>& shut() override { return vault::picturesShut(); }
  std::optional<controls::PictureBlur> blurNow(const std::string& path) override {
    if (vault::picturesShut().value()) return std::nullopt;
    return controls::storedBlurNow(path);
  }
  void makeBlurSoon(const std::string& path) override { media::makeBlurSoon(path); }
  void traceDecode(const std::string& path, const std::optional<std::string>& error) override {
    media::traceDecode(path, error);
  }
  std::optional<db::WremContainer> container() override {
    auto s = db::currentSession();
    if (!s || !s->primary()) return std::nullopt;
    return s->primary()->container();
  }
  // The history copy is not in the program: no file is on its way.
  bool coming(const std::string&) override { return false; }
  rt::Notifier& comingChanged() override { return coming_; }
  El arriving() override { return create<controls::MediaArriving>(); }

 private:
  rt::Notifier coming_;
};

// A picture asked for without a decode width is read at most this wide.
constexpr int kWidestDecode = 1024;

// The chat bubbles' pictures through the sealed-picture view; the rest of the
// port stays with its stand-in until the viewers and the transfer layer land.
class AppChatMedia final : public controls::NotYetChatMedia {
 public:
  El sealedPicture(const controls::PictureAsk& ask) override {
    SourcePtr image;
    if (ask.bytes) {
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(*ask.bytes);
      image = std::make_shared<MemoryImage>(std::move(bytes), MemoryImage::Side::width,
                                            ask.decodeWidth > 0 ? ask.decodeWidth : kWidestDecode);
    } else if (auto at = controls::storedPicturePath(ask.path)) {
      image = controls::mediaImage(*at, ask.decodeWidth > 0 ? ask.decodeWidth : kWidestDecode);
    }
    controls::SealedPicture::Props p{.path = ask.path,
                                     .image = std::move(image),
                                     .fit = ask.fit,
                                     .shaped = ask.sizeByBlur,
                                     .background = ask.background};
    if (ask.onError) p.onError = [on = ask.onError](BuildContext&, const std::string&) { return on(); };
    return make<controls::SealedPicture>(std::move(p));
  }
  rt::Task<controls::FileSheetChoice> showFileSheet(BuildContext& ctx, media::FileFacts facts, std::string name,
                                                    std::string path) override {
    return controls::showFileSheet(ctx, std::move(facts), std::move(name), std::move(path));
  }
  rt::Task<void> openPhoto(BuildContext& ctx, std::string path, bool secure, std::string tag, double radius) override {
    auto viewing = controls::openPhoto(ctx, std::move(path), radius, secure, std::move(tag));
    co_await viewing;
  }
  rt::Task<void> openVideo(BuildContext& ctx, std::string name, std::string path, bool kept,
                           media::KeptIn where) override {
    auto viewing = controls::openVideo(ctx, std::move(name), std::move(path), kept, where);
    co_await viewing;
  }
  // A waiting file's tap and pause, and the network the card's line tells of.
  void downloadNow(const std::string& uid) override { rt::detach(appDrops().downloadNow(uid), "files: download now"); }
  void pauseDownload(const std::string& uid) override {
    rt::detach(appDrops().pauseDownload(uid), "files: pause download");
  }
  rt::Task<bool> unmeteredNow() override { return dropsUnmetered(); }
};

// What the viewers need of the program: the window's secrecy count, the
// life cycle, and the view of a player's frames (the desktop has no player
// of its own: black).
class AppViewerHost final : public controls::ViewerHost {
 public:
  void forceSecure(bool on) override {
    if (AppState* state = currentAppState()) state->forceSecure(on);
  }
  rt::Subscription onLife(std::function<void(bool front)> fn) override {
    return lifecycle().listen([fn = std::move(fn)](LifeState s) { fn(s == LifeState::resumed); });
  }
  El texture(std::int64_t) override { return coloredBox(controls::WremColors::black(), expandBox()); }
};

}  // namespace

std::shared_ptr<vault::PictureScreens> pictureScreens() {
  static auto screens = std::make_shared<ScreensPictures>();
  return screens;
}

void installPictureWiring() {
  pictureCodec() = controls::mediaPictureCodec();
  controls::pictureLinks() = std::make_shared<AppPictureLinks>();
  controls::installChatMediaPort(std::make_shared<AppChatMedia>());
  controls::viewerHost() = std::make_shared<AppViewerHost>();
}

}  // namespace velmo::app
