#pragma once
// Tray, start hidden and start with the computer: the two settings in the vault
// item "velmo.run", the tray words the runner shows, the tray before the vault
// opens, and start with the computer through an XDG autostart entry or, in a
// sandboxed install, the desktop portal's background request (made by the
// runner).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/channels.h"
#include "runtime/codec.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::desktop {

enum class StartAnswer { on, off, refused };

using VaultReader = std::function<std::optional<std::string>(const std::string& key)>;
using VaultWriter = std::function<rt::Task<void>(const std::string& key, const std::string& value)>;

// Calls on "velmo/desktop"; every error (no runner, not implemented) is caught.
class DeskChannel {
 public:
  explicit DeskChannel(rt::Messenger* m = nullptr) : m_(m) {}
  // The answer, or none on any error.
  rt::Task<std::optional<codec::Value>> call(std::string method, codec::Value args = nullptr) const;

 private:
  rt::Messenger* m_;
};

class ChannelPortal {
 public:
  explicit ChannelPortal(DeskChannel ch = DeskChannel()) : ch_(ch) {}
  rt::Task<std::optional<bool>> autostart(bool on) const;

 private:
  DeskChannel ch_;
};

class StartPlace {
 public:
  virtual ~StartPlace() = default;
  virtual rt::Task<void> mend() = 0;
  virtual rt::Task<StartAnswer> read() = 0;
  virtual rt::Task<StartAnswer> set(bool on) = 0;
  virtual bool portal() const { return false; }
};

class LinuxStart final : public StartPlace {
 public:
  LinuxStart(std::string folder, std::string program) : folder_(std::move(folder)), program_(std::move(program)) {}
  std::string file() const { return folder_ + "/app.velmo.Velmo.desktop"; }
  const std::string& program() const { return program_; }
  rt::Task<void> mend() override;
  rt::Task<StartAnswer> read() override;
  rt::Task<StartAnswer> set(bool on) override;

 private:
  StartAnswer readNow() const;
  StartAnswer setNow(bool on) const;
  std::string folder_, program_;
};

class PortalStart final : public StartPlace {
 public:
  PortalStart(ChannelPortal portal, VaultReader read, VaultWriter write)
      : portal_(portal), read_(std::move(read)), write_(std::move(write)) {}
  rt::Task<void> mend() override { return rt::ready(); }
  rt::Task<StartAnswer> read() override;
  rt::Task<StartAnswer> set(bool on) override;
  bool portal() const override { return true; }

 private:
  ChannelPortal portal_;
  VaultReader read_;
  VaultWriter write_;
};

class DesktopRun;

class ChannelTray {
 public:
  explicit ChannelTray(DeskChannel ch = DeskChannel()) : ch_(ch) {}
  rt::Task<void> show() const;  // the tray words, unlocked
  rt::Task<void> hide() const;
  rt::Task<std::optional<bool>> shown() const;

 private:
  DeskChannel ch_;
};

class DesktopRun : public rt::Notifier {
 public:
  DesktopRun(std::unique_ptr<StartPlace> place, VaultReader readVault, VaultWriter writeVault,
             ChannelTray tray = ChannelTray());

  rt::Task<void> begin();
  rt::Task<void> refresh();
  rt::Task<void> setTray(bool on);
  rt::Task<StartAnswer> setStart(bool on);
  rt::Task<void> markHinted();

  bool trayOn() const;
  bool trayHinted() const;
  bool hasPlace() const { return place_ != nullptr; }
  StartPlace* place() const { return place_.get(); }

  std::optional<bool> trayShown;
  std::optional<StartAnswer> startAnswer;
  bool startRefused = false;
  std::int64_t settleDelayMs = 500;

 private:
  rt::Task<std::optional<bool>> settled();
  rt::Task<void> keep(std::string key, bool value);
  std::map<std::string, bool> kept() const;

  ChannelTray tray_;
  std::unique_ptr<StartPlace> place_;
  VaultReader readVault_;
  VaultWriter writeVault_;
};

// The process's controller: none until the vault first opens.
DesktopRun* deskRun();
void setDeskRun(std::unique_ptr<DesktopRun> run);

// The tray words: "open", "quit", "tip" (locked or running), "hint" when asked.
codec::Value trayWords(bool hint, bool locked);
rt::Task<void> sayTrayWords(bool locked, DeskChannel ch = DeskChannel());
rt::Task<std::optional<bool>> startedHidden(DeskChannel ch = DeskChannel());
rt::Task<bool> trayBeforeOpen(DeskChannel ch = DeskChannel());
rt::Task<void> showWindow(DeskChannel ch = DeskChannel());

using Environment = std::map<std::string, std::string>;
Environment processEnvironment();
// The start place of this install, none when none can be found.
std::unique_ptr<StartPlace> startPlaceHere(VaultReader read, VaultWriter write, const Environment& env,
                                           const std::string& program, bool flatpakInfo, DeskChannel ch = DeskChannel());
std::unique_ptr<StartPlace> startPlaceHere(VaultReader read, VaultWriter write);
// Turns start with the computer off for the wipe.
rt::Task<void> startOffHere();

std::optional<std::string> desktopExec(const std::string& path);
std::string autostartEntry(const std::string& exec);
bool entrySaysOff(const std::string& text);
std::string linuxStartFile(const std::string& path, const Environment& env);

}  // namespace velmo::desktop
