// The in-app camera: its set-up against the camera port, the lock and the
// failed look.
#include "screens/camera_screen.h"

#include <algorithm>
#include <any>
#include <exception>
#include <utility>

#include "controls/announce.h"
#include "controls/media_send_theme.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::screens {

CameraModel::CameraModel(std::shared_ptr<CameraPort> port, Face face) : port_(std::move(port)), face_(std::move(face)) {}

CameraModel::~CameraModel() { *alive_ = false; }

rt::Task<void> CameraModel::setup() {
  const std::shared_ptr<bool> alive = alive_;
  const auto& l = loc::l10n();
  std::vector<CameraFacts> listed;
  bool broke = false;
  try {
    if (port_) {
      auto listing = port_->cameras();
      listed = co_await listing;
    }
  } catch (...) {
    broke = true;
  }
  if (!*alive) co_return;
  if (broke) {
    problem = l.cameraCameraNotAvailable();
    if (face_.changed) face_.changed();
    co_return;
  }
  cameras = std::move(listed);
  if (cameras.empty()) {
    problem = loc::desktopFlag() ? l.desktopNoCamera() : l.cameraNoCameraOnThis();
    denied = micDenied = false;
    if (face_.changed) face_.changed();
    co_return;
  }
  const auto back = std::find_if(cameras.begin(), cameras.end(), [](const CameraFacts& c) { return c.facesBack; });
  cameraIndex = back == cameras.end() ? 0 : static_cast<int>(back - cameras.begin());
  // No camera component opens a listed camera on this computer.
  problem = l.cameraCameraNotAvailable();
  if (face_.changed) face_.changed();
}

rt::Task<void> CameraModel::tryAgain() {
  problem.reset();
  if (face_.changed) face_.changed();
  auto again = setup();
  co_await again;
}

void CameraModel::end() {
  if (ended_) return;
  ended_ = true;
  *alive_ = false;
  if (clip && port_) rt::detach(port_->shredCapture(*std::exchange(clip, std::nullopt)), "camera: shred clip");
}

std::unique_ptr<ui::StateBase> CameraScreen::createState() const { return std::make_unique<CameraScreenState>(); }

void CameraScreenState::initState() {
  const std::weak_ptr<bool> alive = alive_;
  model_ = std::make_unique<CameraModel>(element().props.port, CameraModel::Face{.changed = [this, alive] {
                                           if (auto a = alive.lock(); a && *a && mounted()) setState();
                                         }});
  lockRelease_ = controls::appSignals()->closeOnLock([this, alive] {
    if (auto a = alive.lock(); a && *a) closeForLock();
  });
  rt::detach(model_->setup(), "camera: setup");
}

void CameraScreenState::closeForLock() {
  lockRelease_ = nullptr;
  if (!mounted()) return;
  ui::Route* route = ui::routeOf(context());
  if (!route || !route->isActive()) return;
  if (auto* nav = ui::Navigator::maybeOf(context())) nav->removeRoute(route->shared_from_this());
}

void CameraScreenState::dispose() {
  *alive_ = false;
  if (auto release = std::exchange(lockRelease_, nullptr)) release();
  model_->end();
}

ui::El CameraScreenState::failedLook(ui::BuildContext&) {
  using namespace ui;
  using C = controls::CameraMetrics;
  using controls::WremColors;
  const auto& l = loc::l10n();
  CameraModel& m = *model_;
  std::vector<El> column{controls::sendGlyph(controls::SendGlyph::cameraCrossed, C::failedIcon, WremColors::text3()),
                         vgap(C::failedGap),
                         make<Text>({.text = m.problem.value_or(std::string()),
                                     .style = controls::WremType::sans({.color = WremColors::text(), .size = C::failedSize}),
                                     .align = TextAlign::center})};
  if (m.offersRetry()) {
    column.push_back(vgap(C::failedGap));
    column.push_back(make<controls::PressScale>(
        {.child = padding(EdgeInsets::symmetric(C::inset, C::inset / 2),
                          make<Text>({.text = l.commonTryAgain(),
                                      .style = controls::WremType::sans({.color = WremColors::amber(), .size = C::failedSize})})),
         .onTap = [this] { rt::detach(model_->tryAgain(), "camera: try again"); },
         .label = l.commonTryAgain()}));
  }
  return center(make<ConstrainedBox>({.constraints = BoxConstraints{0, C::failedWidth, 0, kInfinity},
                                      .child = Column({.mainAxisSize = MainAxisSize::min, .children = std::move(column)})}));
}

ui::El CameraScreenState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using C = controls::CameraMetrics;
  using controls::WremColors;
  const auto& l = loc::l10n();
  BoxDecoration disc;
  disc.color = WremColors::ink().withOpacity(C::roundVeil);
  disc.shape = BoxShape::circle;
  El close = make<controls::PressScale>(
      {.child = make<Container>({.decoration = disc,
                                 .width = C::round,
                                 .height = C::round,
                                 .child = center(controls::sendGlyph(controls::SendGlyph::close, C::roundIcon, WremColors::text()))}),
       .onTap = [this] {
         if (mounted()) Navigator::maybePop(context());
       },
       .scale = C::roundPressed,
       .label = l.commonClose(),
       .radius = C::round / 2});
  El area = model_->failed() ? failedLook(ctx) : coloredBox(WremColors::black(), expandBox());
  return coloredBox(WremColors::ink(),
                    padding(EdgeInsets::all(C::inset),
                            clipRRect(BorderRadius::circular(C::areaRadius),
                                      make<Stack>({.fit = StackFit::expand,
                                                   .children = {coloredBox(WremColors::surface(), std::move(area)),
                                                                make<Positioned>({.top = C::inset, .start = C::inset, .child = close})}}))));
}

rt::Task<std::optional<CaptureResult>> openCamera(ui::BuildContext& ctx, CameraScreen::Props props) {
  auto pushing = ui::Navigator::push(ctx, controls::wremRoute(ui::make<CameraScreen>(std::move(props))));
  std::any answer = co_await pushing;
  if (auto* r = std::any_cast<CaptureResult>(&answer)) co_return std::move(*r);
  co_return std::nullopt;
}

}  // namespace velmo::screens
