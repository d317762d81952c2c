#pragma once
// Files that are not stored yet, and the texts of file sizes: the too-big line
// of a picked file, a name split so that its extension always shows, the line
// of a waiting file, and the waiting card with its progress mark, which takes
// the place of an incoming file or photo while it waits (FileWaitOr).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/file_waits.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::loc {
class AppLocalizations;
}

namespace velmo::controls {

struct FileWaitMetrics {
  static constexpr double mark = 42;
  static constexpr double ring = 40;
  static constexpr double ringStroke = 2.4;
  static constexpr double icon = 18;
  static constexpr double kindIcon = 14;
  static constexpr double minShare = 0.03;
  static constexpr int ringMs = 450;
  static constexpr int ringFadeMs = 200;
  static constexpr int lineSwapMs = 160;
  static constexpr int faceSwapMs = 260;
};

// The line shown when a picked file is over the chat's limit: in humanFileSize,
// or in whole kilobytes (size rounded up, limit down) when both read alike.
std::string fileTooBigLine(const loc::AppLocalizations& l, std::int64_t size, std::int64_t limit);
std::string fileTooBigLine(std::int64_t size, std::int64_t limit);
// humanFileSize in the current catalogue (the desktop's attach tray shows it).
std::string shownFileSize(std::int64_t bytes);

// A name as base and tail (the dot and the extension, or empty).
struct NameParts {
  std::string base;
  std::string tail;
  bool operator==(const NameParts&) const = default;
};
NameParts splitFileName(std::string_view name);
// The base is laid out right to left: after a leading run of characters that
// are not ASCII letters, its first character is Hebrew, Arabic or of their
// presentation forms.
bool baseRunsRtl(std::string_view base);

// The base on one line, cut with an ellipsis in its own direction, followed by
// the whole tail left to right.
ui::El shownFileName(const NameParts& parts, const ui::TextStyle& style);

// The state line of a waiting file.
std::string fileWaitLine(const loc::AppLocalizations& l, const media::FileWait& wait,
                         std::optional<std::int64_t> secondsLeft, bool unmetered);
// The screen-reader hint of a waiting file's tap.
std::string fileWaitHint(const loc::AppLocalizations& l, media::WaitState state);

// The round mark of a waiting file: a disc, a ring of the share (hidden while
// it asks) and pause, play or a downward arrow.
class FileWaitMark final : public ui::StatelessElement {
 public:
  explicit FileWaitMark(media::FileWait wait) : wait_(wait) {}
  ui::El build(ui::BuildContext& ctx) const override;

 private:
  media::FileWait wait_;
};

class WaitingFileCard final : public ui::StatefulElement {
 public:
  struct Props {
    std::string uid;
    std::optional<std::string> name;  // none for a photo
    media::FileWait wait;
    std::function<void()> onStart;  // download or resume
    std::function<void()> onPause;
  };
  explicit WaitingFileCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class WaitingFileCardState final : public ui::State<WaitingFileCard> {
 public:
  void initState() override;
  void didUpdateElement(const WaitingFileCard& old) override;
  ui::El build(ui::BuildContext& ctx) override;
  bool unmetered() const { return unmetered_; }

 private:
  void ask();
  bool unmetered_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::uint64_t asks_ = 0;
};

// The waiting card of the uid while it has a wait, else `content`.
class FileWaitOr final : public ui::StatelessElement {
 public:
  struct Props {
    std::optional<std::string> uid;
    std::optional<std::string> name;
    std::function<void(const std::string&)> onDownload;
    std::function<void(const std::string&)> onPause;
    std::function<ui::El(ui::BuildContext&)> content;
  };
  explicit FileWaitOr(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// FileWaitOr with the port's download and pause and an empty content: what
// the conversation screens place instead of an incoming file or single photo.
ui::El fileWaitFor(std::optional<std::string> uid, std::optional<std::string> name);

}  // namespace velmo::controls
