#pragma once
// The views of running transfers: the strip above a chat's composer (what is
// being sent or received in this chat, a small progress ring, and its cancel
// or pause action) and the percentage beside a sending bubble. Both rebuild
// on every tick of the progress they are given; what they show is decided by
// the media layer (media/transfer_views.h) and handed in as facts.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/geometry.h"
#include "ui/paint.h"

namespace velmo::controls {

using ui::Color;

struct TransferStripMetrics {
  static constexpr double ring = 10;        // the ring's square
  static constexpr double ringStroke = 1.6;
  static constexpr double ringGap = 8;      // between the ring and the text
  static constexpr double textSize = 11;    // the small monospaced style
  static constexpr double padH = 12;
  static constexpr double padV = 6;
  static constexpr double actionGap = 10;
  static constexpr double actionPadH = 8;
  static constexpr double actionPadV = 4;
  static constexpr double actionRadius = 6;
  static constexpr double labelSize = 10;   // the bubble's percentage
};

// What the strip shows.
struct TransferStripView {
  enum class Kind { none, sending, receiving };
  Kind kind = Kind::none;
  std::string text;
  double fraction = 0.05;  // 0.05 .. 1
  bool stalled = false;
  std::string actionLabel;  // none: no action
  std::string actionSpoken;
  bool operator==(const TransferStripView&) const = default;
};

class IncomingMediaBanner final : public ui::StatefulElement {
 public:
  struct Props {
    // Raised whenever a transfer changes; the strip reads `facts` again then.
    rt::Notifier* tick = nullptr;
    std::function<TransferStripView()> facts;
    // The strip's action (cancel a send, pause a download).
    std::function<void()> onAction;
  };
  explicit IncomingMediaBanner(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class IncomingMediaBannerState final : public ui::State<IncomingMediaBanner> {
 public:
  void initState() override;
  void didUpdateElement(const IncomingMediaBanner& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  const TransferStripView& shown() const { return now_; }

 private:
  void follow();
  void read();
  rt::ListenerHandle listening_;
  TransferStripView now_;
};

// The percentage beside a sending bubble (small monospaced bold, accent
// colour); nothing while `label` answers none.
class SendProgressLabel final : public ui::StatefulElement {
 public:
  struct Props {
    rt::Notifier* tick = nullptr;
    std::function<std::optional<std::string>()> label;
  };
  explicit SendProgressLabel(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class SendProgressLabelState final : public ui::State<SendProgressLabel> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

 private:
  rt::ListenerHandle listening_;
};

// The ring: a faint full circle and the fraction drawn over it from the top.
class TransferRingPainter final : public ui::CustomPainter {
 public:
  TransferRingPainter(double fraction, Color colour, Color track) : fraction_(fraction), colour_(colour), track_(track) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;

 private:
  double fraction_;
  Color colour_;
  Color track_;
};

}  // namespace velmo::controls
