#pragma once
// The video channel "velmo/video" as the players use it: a player on the
// host's side opens a stored file (the sealed file's own key travels with the
// path when it has one), draws its frames into a texture and answers play,
// pause, seek, state and close. The desktop answers none of it, so every
// "open" fails there. Also: the display shape of an opened video
// (VideoShape), and what the viewers need of the application (ViewerHost:
// window secrecy, the life cycle, a player's texture).
//
// "open" never fails to its caller (any failure is no answer) and nothing of
// its arguments is ever written anywhere: its message is wiped once sent. The
// other calls are not guarded; their failures reach the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/channels.h"
#include "runtime/codec.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

inline constexpr const char* kVideoChannel = "velmo/video";

// A number of an answer map (an integer or a real, taken as an integer);
// none when the member is missing or no number.
std::optional<std::int64_t> answerNumber(const codec::Value& answer, const char* key);

struct VideoShape {
  double aspect = 16.0 / 9.0;  // width over height
  int turns = 0;               // quarter turns clockwise, 0..3
  // From an "open" answer: w / h when both are above 0, else the fallback;
  // the turns taken modulo 4.
  static VideoShape from(const codec::Value& answer, double fallback);
  bool operator==(const VideoShape&) const = default;
};

// An answer of "state".
struct VideoNow {
  std::int64_t ms = 0;
  bool playing = false;
  bool done = false;
  // From a "state" answer: "ms" 0 when missing; the flags only when true.
  static VideoNow from(const codec::Value& answer);
};

class VideoChannel {
 public:
  // The arguments of "open" with the file's key added (the vault's rule when none is given).
  using WithKey = std::function<codec::Value(const std::string& path, codec::Value args)>;
  explicit VideoChannel(WithKey withKey = nullptr, rt::Messenger* messenger = nullptr);

  // The answer map of "open", or none when it fails in any way.
  rt::Task<std::optional<codec::Value>> open(std::string path);
  rt::Task<void> play(std::int64_t id);
  rt::Task<void> pause(std::int64_t id);
  rt::Task<void> seek(std::int64_t id, std::int64_t ms);
  // None for an empty or no-map answer.
  rt::Task<std::optional<VideoNow>> state(std::int64_t id);
  // Sent and not waited for; its outcome is ignored.
  void close(std::int64_t id);

 private:
  rt::Task<codec::Value> call(std::string method, codec::Value args);
  WithKey withKey_;
  rt::Messenger* messenger_;
};

// The process's video channel (tests put one in with a key rule or a messenger of their own).
std::shared_ptr<VideoChannel>& videoChannel();

// What the viewers need of the application; the composition root installs it.
class ViewerHost {
 public:
  virtual ~ViewerHost() = default;
  // Window secrecy is a nesting count: true adds a holder, false takes one
  // back (never below none); the window is secret while any holder remains.
  virtual void forceSecure(bool on) = 0;
  // Every change of the application's life cycle, told whether it is in front now.
  [[nodiscard]] virtual rt::Subscription onLife(std::function<void(bool front)> fn) = 0;
  // The view of a player's frames.
  virtual ui::El texture(std::int64_t id) = 0;
};

// The stand-in until the application installs its host: it keeps the count
// itself, hears no life cycle and draws black for a texture (each said once).
class NotYetViewerHost final : public ViewerHost, public rt::NotYet {
 public:
  NotYetViewerHost() : rt::NotYet("ViewerHost") {}
  void forceSecure(bool on) override;
  rt::Subscription onLife(std::function<void(bool front)> fn) override;
  ui::El texture(std::int64_t id) override;
  int count() const { return count_; }

 private:
  int count_ = 0;
};

std::shared_ptr<ViewerHost>& viewerHost();

}  // namespace velmo::controls
