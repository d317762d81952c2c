#pragma once
// LinkViewBuilder: builds its child from the current connection-status view
// and rebuilds by itself when that view is due to change (a status line such
// as "last check-in 5 min ago" moves on without any change notification), as
// well as whenever the notifier it listens to notifies. The view type and how
// its next change time is read are the caller's; the element only keeps the
// clock armed at that time, 50 ms late so the view has changed when it looks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/element.h"

namespace velmo::ui {

template <class View>
class LinkViewBuilder final : public StatefulElement {
 public:
  struct Props {
    // The current view, read at every build.
    std::function<View()> view;
    // When the view changes by itself next (ms since the epoch), or none.
    std::function<std::optional<std::int64_t>(const View&)> changesAt;
    // Rebuilds whenever this notifies (the application state); may be null.
    rt::Notifier* listenable = nullptr;
    std::function<El(BuildContext&, const View&)> builder;
  };
  static constexpr std::int64_t kLateMs = 50;

  explicit LinkViewBuilder(Props p) : props(std::move(p)) {}
  Props props;

  std::unique_ptr<StateBase> createState() const override {
    class S : public State<LinkViewBuilder<View>> {
     public:
      void initState() override { listen(); }
      void didUpdateElement(const LinkViewBuilder<View>& old) override {
        if (old.props.listenable != this->element().props.listenable) listen();
      }
      void dispose() override {
        handle_.reset();
        clock_.cancel();
      }
      El build(BuildContext& ctx) override {
        const auto& p = this->element().props;
        const View v = p.view();
        arm(p.changesAt ? p.changesAt(v) : std::nullopt);
        return p.builder(ctx, v);
      }

     private:
      void listen() {
        handle_.reset();
        if (auto* n = this->element().props.listenable) handle_ = rt::listen(*n, [this] { changed(); });
      }
      void arm(std::optional<std::int64_t> at) {
        clock_.cancel();
        if (!at) return;
        const std::int64_t wait = std::max<std::int64_t>(0, *at - rt::appClock().nowMs()) + kLateMs;
        clock_ = rt::Timer::once(wait, [this] { changed(); });
      }
      void changed() {
        if (this->mounted()) this->setState();
      }
      rt::ListenerHandle handle_;
      rt::Timer clock_;
    };
    return std::make_unique<S>();
  }
};

}  // namespace velmo::ui
