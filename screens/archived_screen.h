#pragma once
// The archived page: the archived chats (and the developers chat when it is
// archived), numbered, under a line that says how many rest there, each with
// a small "Unarchive" button; a tap opens the chat. On the desktop the button
// is the way back to the chat list (a mouse drag never swipes a row).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/archived_model.h"
#include "screens/chat_list_model.h"
#include "ui/element.h"

namespace velmo::screens {

// What the archived page takes from its neighbours: the application state's
// chat rows and its change notices, the lock guard's quiet test, unarchiving
// (the contact logic's, which reloads the chat list), the developers chat's
// archived setting, and the openers of a chat and of the developers chat.
class ArchivedNeighbours {
 public:
  virtual ~ArchivedNeighbours() = default;
  // Every one-to-one chat of the state, pinned first, then newest first.
  virtual std::vector<ListContact> contacts() = 0;
  virtual std::optional<ListDev> devRow() = 0;
  [[nodiscard]] virtual rt::Subscription listenState(std::function<void()> changed) = 0;
  // True while the lock state has not loaded or the application is locked.
  virtual bool quiet() = 0;
  virtual rt::Task<void> unarchive(std::string id) = 0;
  virtual rt::Task<void> setDevArchived(bool on) = 0;
  virtual void openChat(ui::BuildContext& ctx, const std::string& id) = 0;
  virtual void openDevChat(ui::BuildContext& ctx, const std::string& id) = 0;
};

// The stand-ins: no chats; nothing is unarchived or opened. Each call traces once.
class NeutralArchivedNeighbours : public ArchivedNeighbours, public rt::NotYet {
 public:
  NeutralArchivedNeighbours() : rt::NotYet("ArchivedNeighbours") {}
  std::vector<ListContact> contacts() override;
  std::optional<ListDev> devRow() override;
  rt::Subscription listenState(std::function<void()> changed) override;
  bool quiet() override;
  rt::Task<void> unarchive(std::string id) override;
  rt::Task<void> setDevArchived(bool on) override;
  void openChat(ui::BuildContext& ctx, const std::string& id) override;
  void openDevChat(ui::BuildContext& ctx, const std::string& id) override;
};

// The page: it rebuilds on every change notice of the state.
class ArchivedScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<ArchivedNeighbours> n;
  };
  explicit ArchivedScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

struct ArchivedListProps {
  std::vector<ListContact> contacts;  // the archived ones
  std::function<void(const std::string&)> onUnarchive, onOpen;
  std::optional<ListDev> devRow;      // only when archived
  std::function<void()> onUnarchiveDev;
  std::function<void(const std::string&)> onOpenDev;
  bool quiet = false;
};

class ArchivedList final : public ui::StatefulElement {
 public:
  using Props = ArchivedListProps;
  explicit ArchivedList(ArchivedListProps p) : props(std::move(p)) {}
  ArchivedListProps props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// One row; `number` counts from 1. The developers row takes its unarchive without an id.
struct ArchivedRowProps {
  ArchivedEntry entry;
  int number = 1;
  std::function<void()> onOpen, onUnarchive;
};

class ArchivedRow final : public ui::StatefulElement {
 public:
  using Props = ArchivedRowProps;
  explicit ArchivedRow(ArchivedRowProps p) : props(std::move(p)) {}
  ArchivedRowProps props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The row's screen-reader label: its number, its name, the hidden mark's word and its line.
std::string archivedRowLabel(const ArchivedEntry& e, int number);

}  // namespace velmo::screens
