#pragma once
// The platform channels that only phone hosts serve, answered inside the
// process on the desktop ("wrem/platform", "wrem/tools", the database and
// secure-storage channels, and the phone-only channels that answer "not
// implemented"), and DesktopHost: the desktop's process exit, restart, wipe,
// free space and uptimes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "runtime/channels.h"
#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::desktop {

class DesktopSave;

// The channels of the database and secure-storage plug-ins.
inline constexpr const char* kDatabaseChannel = "plugins.sqlcipher";
inline constexpr const char* kSecureStorageChannel = "plugins.secure";

class DesktopHost {
 public:
  using Step = std::function<void()>;
  using Pending = std::function<rt::Task<void>()>;

  explicit DesktopHost(std::string dataDir);
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  const std::string& dataDir() const { return dataDir_; }

  // Hooks filled by the start-up and by the opening of the sealed layer.
  Step onWipeSecrets;
  Pending onWipeKeyring;
  Pending onWipeDatabases;
  Pending onWipeAutostart;
  Step onWipeEngine;
  Step onDetach;

  // The process's end and restarts; tests replace them.
  std::function<void(int status)> exit;
  std::function<rt::Task<void>()> relaunch;
  std::function<rt::Task<void>()> relaunchLink;
  // How the data folder is cleared by the wipe (answers what is left).
  std::function<std::vector<std::string>(const std::string& dataDir)> clearData;

  // The free space program and the uptime file (tests point them elsewhere).
  std::string dfProgram = "df";
  std::string uptimeFile = "/proc/uptime";

  rt::Task<std::optional<std::int64_t>> freeBytes() const;
  // Never comes back in the real process.
  rt::Task<void> wipe(bool link);
  std::int64_t uptimeMs() const;
  std::int64_t processUptimeMs() const;

 private:
  std::string dataDir_;
  std::int64_t madeAtMs_;
};

// The available bytes of the last line of "df -Pk" output; none when it has no
// fourth field or that field is not a number.
std::optional<std::int64_t> dfAvailableBytes(const std::string& output);
// The seconds before the first space of "/proc/uptime" text, in milliseconds.
std::optional<std::int64_t> uptimeMsOf(const std::string& text);
// {"uri", "name", "size", "inPlace": true}, or none when nothing is at the path.
std::optional<codec::Value> pickedAt(const std::string& path);
// Runs a program with arguments and answers its standard output; fails when it
// cannot be started or does not end with status 0. Blocking.
std::string runProgramOutput(const std::string& program, const std::vector<std::string>& args);

// One channel's answer: a value, none for "not here" (answered as not
// implemented), or a failure (rt::PlatformError keeps its code; any other
// failure answers the code "desktop" with its text).
using AnswerOp = std::function<rt::Task<std::optional<codec::Value>>(const codec::MethodCall& call)>;
using AnswerTable = std::map<std::string, AnswerOp>;
using DbAnswer = std::function<rt::Task<codec::Value>(std::string method, codec::Value args)>;
using OpenDialog = std::function<rt::Task<std::optional<std::string>>(std::string kind)>;

struct AnswerParts {
  DesktopHost* host = nullptr;
  DbAnswer db;
  DesktopSave* saver = nullptr;  // the process's saver when none
  OpenDialog openDialog;         // the platform's open dialog when none
};

AnswerTable desktopAnswers(AnswerParts parts);
// Puts the table's answers in the messenger (the process's when none).
void installAnswers(const AnswerTable& table, rt::Messenger* messenger = nullptr);

// The message handler of one answer (decodes, answers, encodes).
rt::MessageHandler answerHandler(AnswerOp op);

}  // namespace velmo::desktop
