#pragma once
// The reconnect valve card at the bottom of a conversation whose messages
// have waited too long on the private route: "Still connecting…" with
// "Reconnect", a pill that cannot be pressed while an attempt runs or cools,
// and, when reconnecting did not help, a rose card offering to restart.
//
// The staged logic lives in the process-wide valve of the engine; the
// controls reach it through `ValvePort`, which the application fills with an
// adapter over that valve (it notifies when an attempt starts and ends).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

enum class ValveCardStage { hidden, working, cooling, offer, restart };

class ValvePort : public rt::Notifier {
 public:
  virtual ValveCardStage stageFor(bool linkUp, bool online, bool privateRoute, bool quiet,
                                  std::optional<std::int64_t> waitingSince) const = 0;
  // Reports the link; seen up again, it forgets the last attempt.
  virtual void sawLink(bool linkUp) = 0;
  virtual bool busy() const = 0;
  virtual void tryReconnect() = 0;
  virtual void tryRestart() = 0;
};

// What the card shows at a stage.
struct ValvePillLook {
  std::string label;
  ui::Color fill, ink;
  bool pressable = false;
};
ValvePillLook valvePillLook(ValveCardStage stage);

class ReconnectValve final : public ui::StatefulElement {
 public:
  struct Props {
    ValvePort* valve = nullptr;
    std::optional<std::int64_t> waitingSince;  // ms on the clock; none while nothing waits
    bool privateRoute = false;
    bool quiet = false;
    bool online = true;
    bool linkUp = false;
    ui::EdgeInsets margin{14, 0, 14, 8};
  };
  explicit ReconnectValve(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ReconnectValveState final : public ui::State<ReconnectValve> {
 public:
  void initState() override;
  void didUpdateElement(const ReconnectValve& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool ticking() const { return tick_.active(); }
  // Whether the card (not the empty box) shows, and its stage.
  bool shown() const { return shown_; }
  ValveCardStage stage() const { return stage_; }

 private:
  void follow();
  void listen(ValvePort* v);
  ValvePort* listened_ = nullptr;
  rt::ListenerId listener_{};
  rt::Timer tick_;
  bool shown_ = false;
  ValveCardStage stage_ = ValveCardStage::hidden;
};

}  // namespace velmo::controls
