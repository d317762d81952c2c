#include "app/tilt.h"

#include <array>
#include <cmath>
#include <memory>

#include "runtime/channels.h"

namespace velmo::app {

namespace {
constexpr std::array<TiltSide, 4> kSides = {TiltSide::portraitUp, TiltSide::landscapeLeft, TiltSide::portraitDown,
                                            TiltSide::landscapeRight};
int distance(int a, int b) {
  int d = ((a - b) % 360 + 360) % 360;
  return d <= 180 ? d : 360 - d;
}
}  // namespace

int uprightAngle(TiltSide s) {
  switch (s) {
    case TiltSide::portraitUp: return 0;
    case TiltSide::landscapeLeft: return 270;
    case TiltSide::portraitDown: return 180;
    case TiltSide::landscapeRight: return 90;
  }
  return 0;
}

double targetTurns(TiltSide s) {
  switch (s) {
    case TiltSide::portraitUp: return 0;
    case TiltSide::landscapeLeft: return 0.25;
    case TiltSide::portraitDown: return 0.5;
    case TiltSide::landscapeRight: return -0.25;
  }
  return 0;
}

std::optional<TiltSide> tiltSideOrNone(int angle, std::optional<TiltSide> current) {
  if (angle < 0) return current;
  if (current && distance(angle, uprightAngle(*current)) <= 60) return current;
  TiltSide best = kSides[0];
  int bestDistance = distance(angle, uprightAngle(best));
  for (TiltSide s : kSides) {
    const int d = distance(angle, uprightAngle(s));
    if (d < bestDistance) {
      best = s;
      bestDistance = d;
    }
  }
  return best;
}

TiltSide tiltSide(int angle, std::optional<TiltSide> current) {
  return tiltSideOrNone(angle, current).value_or(TiltSide::portraitUp);
}

double nearestTurns(double current, double target) { return target + std::round(current - target); }

std::optional<TiltSide> TiltWatch::take(int angle) {
  const auto side = tiltSideOrNone(angle, current_);
  if (!side || side == current_) return std::nullopt;
  current_ = side;
  return side;
}

rt::Subscription tilts(std::function<void(TiltSide)> onSide) {
  auto watch = std::make_shared<TiltWatch>();
  rt::messenger().setMessageHandler(
      "velmo/tilt", [watch, onSide](rt::Bytes message) -> rt::Task<rt::Reply> {
        try {
          codec::Envelope e = codec::decodeEnvelope(message);
          if (e.ok) {
            if (auto angle = e.result.asInt()) {
              if (auto side = watch->take(static_cast<int>(*angle))) onSide(*side);
            }
          }
        } catch (...) {
          // A message that does not decode carries no angle.
        }
        return rt::ready(rt::Reply());
      });
  rt::MethodChannel channel("velmo/tilt");
  rt::detach(channel.invokeMethod("listen").then([](codec::Value) {}), "tilt listen");
  return rt::Subscription([] {
    rt::messenger().setMessageHandler("velmo/tilt", nullptr);
    rt::MethodChannel ch("velmo/tilt");
    auto cancel = ch.invokeMethod("cancel");
    cancel.onDone([cancel] { (void)cancel.failed(); });
  });
}

}  // namespace velmo::app
