#pragma once
// Named channels between the application and its host. A message is the encoded
// method call; a reply is an encoded answer, or none, which means "not
// implemented". Channels answered inside the process take precedence over the host.
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::rt {

using codec::Bytes;
using Reply = std::optional<Bytes>;
using MessageHandler = std::function<Task<Reply>(Bytes message)>;

// The error answer of a channel: a code, a message and details.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string code, std::optional<std::string> message = std::nullopt,
                codec::Value details = nullptr);
  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const codec::Value& details() const { return details_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  codec::Value details_;
};

// No handler for the method or channel (an empty reply).
class NotImplemented : public std::runtime_error {
 public:
  NotImplemented(const std::string& method, const std::string& channel);
};

class Messenger {
 public:
  using HostSend = std::function<Task<Reply>(const std::string& channel, Bytes message)>;

  // Answers a channel in process; an empty handler removes the answer.
  void setAnswer(const std::string& channel, MessageHandler handler);
  bool answersInProcess(const std::string& channel) const { return answers_.count(channel) != 0; }
  // Handles messages that the host sends on a channel; an empty handler removes it.
  void setMessageHandler(const std::string& channel, MessageHandler handler);
  // The transport to the host (the runner); none leaves host channels unanswered.
  void setHost(HostSend send) { host_ = std::move(send); }

  // Sends from the application: the in-process answer, else the host.
  Task<Reply> send(const std::string& channel, Bytes message);
  // A message from the host: the channel's handler, else an empty reply.
  Task<Reply> deliver(const std::string& channel, Bytes message);

  void clear();

 private:
  std::map<std::string, MessageHandler> answers_;
  std::map<std::string, MessageHandler> handlers_;
  HostSend host_;
};

// The process's messenger.
Messenger& messenger();

class MethodChannel {
 public:
  using CallHandler = std::function<Task<codec::Value>(const codec::MethodCall& call)>;

  explicit MethodChannel(std::string name, Messenger* m = nullptr);

  const std::string& name() const { return name_; }
  // Calls a method; fails with PlatformError for an error answer and with
  // NotImplemented for an empty one.
  Task<codec::Value> invokeMethod(const std::string& method, codec::Value args = nullptr) const;
  // Handles calls from the host on this channel. The handler throws NotImplemented
  // for a method it does not know, PlatformError for an error answer; any other
  // failure answers an error with fallbackCode and the failure's text.
  void setMethodCallHandler(CallHandler handler, std::string fallbackCode = "error") const;

  // Turns a method handler into a message handler (for in-process answers).
  static MessageHandler answerer(CallHandler handler, std::string fallbackCode = "error");

 private:
  std::string name_;
  Messenger* m_;
};

}  // namespace velmo::rt
