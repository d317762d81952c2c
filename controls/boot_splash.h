#pragma once
// The full screen shown while the application boots and Tor starts: the
// drawing onion, the motto, the boot line with its note, three hops with a
// light travelling along them, and at the bottom the first-run bridge
// question, the slow hint with a way out, or the first-launch note.
//
// The controls cannot see the application state, so the splash reads it
// through `SplashPort`, which the application fills (the boot line, the
// first-run mark, the key store's slow flag; "Connect", the blocked-start
// sheet and reopening go back through it) and which notifies on changes.
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

class SplashPort : public rt::Notifier {
 public:
  virtual std::string bootLine() const = 0;
  virtual bool firstRunAsk() const = 0;
  virtual bool keyStoreSlow() const = 0;
  // "Connect" (false) or a start through a bridge (true).
  virtual void pickFirstRun(bool blocked) = 0;
  // "Tor is blocked or watched here": opens the blocked-start sheet; the
  // question stays open unless its answer says otherwise.
  virtual void blockedHere() = 0;
  // "Close and reopen Velmo".
  virtual void reopen() = 0;
};

// Which bottom block the splash shows.
enum class SplashBottom { ask, slow, first };
SplashBottom splashBottom(bool firstRunAsk, bool keyStoreSlow);

// The screen-reader name of the splash.
inline constexpr const char* kSplashLabel = "Velmo start splash";

class TorBootSplash final : public ui::StatefulElement {
 public:
  struct Props {
    SplashPort* port = nullptr;
    // A fixed clock: the hops and their lights stand at this point of their
    // cycle (0 to 1) and nothing of the splash moves, whatever the motion
    // setting (the design page's frozen frames).
    std::optional<double> hopClock;
  };
  explicit TorBootSplash(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class TorBootSplashState final : public ui::State<TorBootSplash> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double hopClock() const { return c_->value(); }
  double entrance() const { return in_->value(); }

 private:
  std::shared_ptr<ui::AnimationController> c_, in_;
  rt::ListenerId listener_{};
  bool reduced_ = false;
  bool entered_ = false;
};

}  // namespace velmo::controls
