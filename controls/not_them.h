#pragma once
// The way out when the safety numbers two people compare do not match:
// NotThemAsk, the "The numbers are different" prompt (the compact form sits in
// the contact page's compare card); NotThemFold, the prompt that unfolds into
// a rose warning panel with its "This isn't them" button (the safety-number
// screen shows it); and removeAsNotThem, the confirmation and the removal,
// which removes the contact and blocks its key through the contacts layer's
// not-them removal (reached through NotThemPort, which the application
// installs; its stand-in refuses, so nothing is removed through it).
#include <functional>
#include <memory>
#include <string>

#include "controls/link_follow.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

class NotThemPort {
 public:
  virtual ~NotThemPort() = default;
  // Removes the contact held under the key and blocks the key: true when done,
  // false when the contact's key is no longer that one; fails on any other fault.
  virtual rt::Task<bool> notThem(std::string peerId, std::string key) = 0;
};

// The stand-in: every removal fails (traced once), so nothing is removed.
class NotYetNotThem final : public NotThemPort, public rt::NotYet {
 public:
  NotYetNotThem() : rt::NotYet("NotThem") {}
  rt::Task<bool> notThem(std::string peerId, std::string key) override;
};

NotThemPort& notThemPort();
// Installs the port (null puts the stand-in back).
void installNotThemPort(std::shared_ptr<NotThemPort> port);

// Asks to confirm, then removes the contact and blocks its key: true when it
// was removed (a toast says so and the navigator goes back to its first
// page); false when the user did not confirm, the application locked, the
// key changed meanwhile (said in a toast) or the removal failed ("Try
// again"). Once the place is gone no toast is shown.
rt::Task<bool> removeAsNotThem(LinkPlace place, std::string peerId, std::string key);

class NotThemAsk final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onTap;
    bool compact = false;  // the smaller, start-aligned form inside a card
  };
  explicit NotThemAsk(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class NotThemFold final : public ui::StatefulElement {
 public:
  struct Props {
    std::string peerId;
    std::string key;    // the contact's key as the safety number was computed from it
    bool open = false;  // start with the panel unfolded
  };
  explicit NotThemFold(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class NotThemFoldState final : public ui::State<NotThemFold> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool isOpen() const { return open_; }
  bool busy() const { return busy_; }

 private:
  ui::El panel(ui::BuildContext& ctx);
  void remove();
  bool open_ = false;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls
