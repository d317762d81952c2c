#pragma once
// The hide picker: the chats and groups that can still go into the vault,
// each with a round check, and a button that counts the choice. Confirming
// hands the chosen chats to the caller (the vault's hide), slides their rows
// out over 260 ms and then reports how many were hidden. HidePickerScreen is
// the picker as a page of its own, which refuses to be left while hiding runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::screens {

// One chat that can be hidden.
struct HideChoice {
  std::string id;  // a person's peer id or a group's id
  std::string name;
  bool isGroup = false;
  std::optional<std::int64_t> avatar;  // a person's avatar choice
  std::int64_t members = 0;            // a group's member count
  // "g:" and the id for a group, "p:" and the id for a person.
  std::string key() const { return (isGroup ? "g:" : "p:") + id; }
  bool operator==(const HideChoice&) const = default;
};

// Hides the people and the groups given (in that order); answers how many chats were hidden.
using HideChats = std::function<rt::Task<std::int64_t>(std::vector<std::string> peers, std::vector<std::string> groups)>;

// The time hidden rows take to leave before the picker finishes.
inline constexpr int kHideLeaveMs = 260;

class HidePicker final : public ui::StatefulElement {
 public:
  struct Props {
    std::vector<HideChoice> choices;
    HideChats onHide;
    std::function<void(std::int64_t)> onDone;  // once, with the number hidden (0 for none)
    std::optional<std::string> line;           // shown under the title
    std::function<void(bool)> onBusy;          // hiding started (true) and ended (false)
  };
  explicit HidePicker(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class HidePickerState final : public ui::State<HidePicker> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // Selects a choice or lets it go (only while not busy); clears the error.
  void toggle(const std::string& key);
  // Hides the selected chats (nothing while busy; with none selected it finishes with 0).
  void hide();

  const std::vector<HideChoice>& chats() const { return chats_; }
  const std::set<std::string>& selected() const { return selected_; }
  const std::set<std::string>& gone() const { return gone_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  rt::Task<void> hideRun();
  void setBusy(bool on);
  std::vector<HideChoice> chats_;
  std::set<std::string> selected_, gone_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The picker as a page: a plain bar with the back arrow and the picker, which
// closes the page when it finishes. While hiding runs the page cannot be left.
class HidePickerScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::vector<HideChoice> choices;
    HideChats onHide;
  };
  explicit HidePickerScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

namespace hide {

// The face of a group: its name's first character in upper case, or "·".
std::string groupInitial(const std::string& name);

// The round check: a fill value springs to 1 (checked) or 0 from where it is,
// with its velocity, and is set exactly to its target once settled.
class RoundCheck final : public ui::StatefulElement {
 public:
  struct Props {
    bool checked = false;
  };
  explicit RoundCheck(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RoundCheckState final : public ui::State<RoundCheck> {
 public:
  void initState() override;
  void didUpdateElement(const RoundCheck& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double value() const { return v_->value(); }

 private:
  std::shared_ptr<ui::AnimationController> v_;
};

// A row that slides towards the start side by 60 % of its width, fades, and
// folds its height away from 35 % of the way, over 260 ms while `leaving`.
class LeavingRow final : public ui::StatefulElement {
 public:
  struct Props {
    bool leaving = false;
    ui::El child;
  };
  explicit LeavingRow(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // The look at value a: the slide share (of the width, towards the start), the opacity, the height factor.
  struct Look {
    double slide = 0, opacity = 1, height = 1;
  };
  static Look lookAt(double a);
};

class LeavingRowState final : public ui::State<LeavingRow> {
 public:
  void initState() override;
  void didUpdateElement(const LeavingRow& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double value() const { return a_->value(); }

 private:
  std::shared_ptr<ui::AnimationController> a_;
};

}  // namespace hide

}  // namespace velmo::screens
