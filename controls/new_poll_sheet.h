#pragma once
// The sheet where a group member writes a poll: the question, 2 to 12 options
// (an empty field always waits at the end for the next one until there are
// twelve) and whether several answers are allowed. It hands back the poll as
// the polls rules tidied it (trimmed, blanks and repeats in another case left
// out), or nothing when it was closed without sending; it sends nothing
// itself and reads nothing of the application.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace velmo::controls {

// What the sheet gives back.
struct NewPoll {
  bool multi = false;
  std::vector<std::string> options;
  std::string question;
  bool operator==(const NewPoll&) const = default;
};

// Opens the sheet over ctx's navigator; none when it is closed without Send.
rt::Task<std::optional<NewPoll>> showNewPollSheet(ui::BuildContext& ctx);

// The sheet's content; `onSend` gets the tidied poll (the sheet closes with it).
class NewPollSheet final : public ui::StatefulElement {
 public:
  struct Props {
    std::function<void(NewPoll)> onSend;
  };
  explicit NewPollSheet(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class NewPollSheetState final : public ui::State<NewPollSheet> {
 public:
  // One option's field.
  struct Field {
    std::int64_t id = 0;  // its key among the rows
    std::unique_ptr<ui::TextEditingController> text;
    std::unique_ptr<ui::FocusNode> focus;
    bool settled = false;  // its entrance ran (or was not needed)
    bool gone = false;     // removed, animating out; no longer counts
    int index = 0;         // its place among the live fields, renewed on every build
    rt::ListenerId textWatch = 0, focusWatch = 0;
  };

  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // For tests and the rows.
  ui::TextEditingController& question() { return question_; }
  ui::FocusNode& questionFocus() { return questionFocus_; }
  bool multi() const { return multi_; }
  const std::vector<std::shared_ptr<Field>>& fields() const { return fields_; }
  std::vector<std::shared_ptr<Field>> live() const;
  // Whether the field offers its remove button.
  bool removable(const Field& f) const;
  // The draft as it would be sent, none while it cannot be.
  std::optional<NewPoll> draft() const;
  void remove(const std::shared_ptr<Field>& f);
  void send();
  void setMulti(bool on);

 private:
  std::shared_ptr<Field> addField(bool settled);
  void changed(const std::shared_ptr<Field>& f);
  void dropGone(const std::shared_ptr<Field>& f);
  void release(Field& f);
  void focusAfter(const Field& f);
  ui::El fieldRow(ui::BuildContext& ctx, const std::shared_ptr<Field>& f, bool lastLive, int liveCount);

  ui::TextEditingController question_;
  rt::ListenerId questionWatch_ = 0;
  ui::FocusNode questionFocus_;
  bool multi_ = false;
  std::int64_t nextId_ = 0;
  std::vector<std::shared_ptr<Field>> fields_;
};

}  // namespace velmo::controls
