#pragma once
// The boot failure screen: a local fault, the failure text to copy, trying
// again; closing and reopening when the secure store stopped answering; and,
// when trying again does not help, restoring a backup or starting fresh behind
// two confirmations. Its wording and choices are decided by bootFailureView.
#include <functional>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::app {

struct BootFailureView {
  bool stuck = false;  // the reopen variant
  std::string title;
  std::string explanation;
  std::string failureText;  // shown in the box and copied unchanged
  std::string copyLabel;
  std::string mainLabel;   // the filled button
  std::optional<std::string> secondaryTryAgain;  // the plain "Try again" of the reopen variant
  std::optional<std::string> stillStuckLine;
  std::optional<std::string> restoreLabel;
  std::optional<std::string> startFreshLabel;
};
BootFailureView bootFailureView(const std::string& failureText, bool withReopen);

struct BootFailedActions {
  std::function<void()> retry;
  std::optional<std::function<void()>> reopen;  // only when the secure store stopped answering
  std::function<void()> restore;
  std::function<rt::Task<void>()> startFresh;
};

// The two confirmations of starting fresh; the action runs only when both were
// confirmed while the screen stayed. Answers whether it ran.
rt::Task<bool> confirmStartFresh(std::function<bool()> stillShown, std::function<rt::Task<void>()> startFresh);

class BootFailedScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::string failureText;
    BootFailedActions actions;
  };
  explicit BootFailedScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::app
