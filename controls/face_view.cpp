#include "controls/face_view.h"

#include <exception>
#include <utility>

#include "controls/avatar.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/theme_colors.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace {

using namespace ui;
using FVM = FaceViewMetrics;

std::shared_ptr<FaceViewPort>& faceSlot() {
  static auto* p = new std::shared_ptr<FaceViewPort>(std::make_shared<NotYetFaceView>());
  return *p;
}

bool& faceOpen() {
  static bool open = false;
  return open;
}

// The page: the photo contained on the dark ground; a tap anywhere or Escape closes it.
El facePage(BuildContext& ctx, const SourcePtr& image, const FaceOpen& how) {
  BuildContext* at = &ctx;
  const auto close = [at] { Navigator::maybePop(*at); };
  El photo = make<Image>({.source = image, .fit = BoxFit::contain, .label = how.label});
  if (!how.tag.empty()) photo = make<WremHero>({.tag = how.tag, .child = std::move(photo)});
  El page = make<GestureDetector>(
      {.onTap = close,
       .child = coloredBox(WremColors::black(), padding(EdgeInsets::all(FVM::side), center(std::move(photo))))});
  return make<Focus>({.debugLabel = "face page",
                      .autofocus = true,
                      .onKeyEvent =
                          [close](FocusNode&, const KeyEvent& e) {
                            if (e.logicalKey != keys::Escape || e.action == KeyAction::up) return false;
                            close();
                            return true;
                          },
                      .child = std::move(page)});
}

}  // namespace

void NotYetFaceView::forceSecure(bool) { asked("forceSecure"); }

rt::Task<void> NotYetFaceView::openImage(BuildContext& ctx, SourcePtr image, FaceOpen how) {
  asked("openImage");
  auto shown = Navigator::push(ctx, facePageRoute(std::move(image), std::move(how)));
  co_await shown;
}

FaceViewPort& faceViewPort() { return *faceSlot(); }

void installFaceViewPort(std::shared_ptr<FaceViewPort> port) {
  faceSlot() = port ? std::move(port) : std::make_shared<NotYetFaceView>();
}

SourcePtr photoImage(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int px) {
  MemoryImage::Side side = MemoryImage::Side::width;
  if (bytes && pictureCodec().sizeOf) {
    if (auto wh = pictureCodec().sizeOf(bytes->data(), bytes->size()); wh && wh->second > wh->first)
      side = MemoryImage::Side::height;
  }
  return std::make_shared<MemoryImage>(std::move(bytes), side, px);
}

bool faceOpens(const std::string& faceKey) { return !faceKey.empty() && avatarPhotos().photoOf(faceKey) != nullptr; }

bool facePageOpen() { return faceOpen(); }

rt::Task<void> openFace(BuildContext& ctx, std::string faceKey, std::string label, std::string tag, double radius) {
  if (faceOpen() || faceKey.empty()) co_return;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes = avatarPhotos().photoOf(faceKey);
  if (!bytes) co_return;
  SourcePtr image = photoImage(std::move(bytes), FVM::decodePx);
  // The port is held for the page's life, so the holder it adds is the one it takes away.
  const std::shared_ptr<FaceViewPort> port = faceSlot();
  faceOpen() = true;
  port->forceSecure(true);
  std::exception_ptr failed;
  try {
    auto shown = port->openImage(ctx, std::move(image), FaceOpen{.label = std::move(label), .tag = std::move(tag),
                                                                 .radius = radius});
    co_await shown;
  } catch (...) {
    failed = std::current_exception();
  }
  port->forceSecure(false);
  faceOpen() = false;
  if (failed) std::rethrow_exception(failed);
}

RoutePtr facePageRoute(SourcePtr image, FaceOpen how) {
  ModalRoute::Props p;
  p.builder = [image = std::move(image), how = std::move(how)](BuildContext& c) { return facePage(c, image, how); };
  p.transitionDuration = Duration(FVM::inMs);
  p.reverseTransitionDuration = Duration(FVM::outMs);
  p.opaque = false;
  p.transitionsBuilder = [](BuildContext&, const Anim& a, const Anim&, El child) {
    return make<FadeTransition>({.opacity = a, .child = std::move(child)});
  };
  p.settings = RouteSettings{"face"};
  return std::make_shared<ModalRoute>(std::move(p));
}

}  // namespace velmo::controls
