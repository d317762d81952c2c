#pragma once
// The errors of the Signal layer: a failed library call (LsError with its code)
// and the refusals that sealing and opening raise.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmo::signal {

// Codes in use: 2 and 3 a signature that does not verify; 4 a message that does
// not read; 5 no session; 6 a duplicate opener; 7 not the expected identity;
// 8 a named pre-key is gone; 9 a classic input refused; 99 a malformed frame or
// result. Any other status of the library is carried as it came.
class LsError : public std::runtime_error {
 public:
  explicit LsError(std::int64_t code) : std::runtime_error("LsError(" + std::to_string(code) + ")"), code_(code) {}
  std::int64_t code() const { return code_; }

 private:
  std::int64_t code_;
};

// The library was built from sources other than the pinned ones.
class LsBuildRefused : public std::logic_error {
 public:
  LsBuildRefused() : std::logic_error("libvelmo_signal was built from other sources") {}
};

// A session or a card without its post-quantum parts.
class ClassicRefused : public std::runtime_error {
 public:
  explicit ClassicRefused(std::string message)
      : std::runtime_error("ClassicRefused: " + message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The session must be rebuilt from the peer's card, which has not come yet.
class StartingAfresh : public std::runtime_error {
 public:
  StartingAfresh() : std::runtime_error("StartingAfresh: waiting for their card") {}

 protected:
  explicit StartingAfresh(const char* text) : std::runtime_error(text) {}
};

// An opener cannot go now; the message waits for the peer's answer.
class WaitsForAnswer : public StartingAfresh {
 public:
  WaitsForAnswer() : StartingAfresh("WaitsForAnswer: too big for an opener") {}
};

// Only an answered session was asked for, and there is none.
class NotSettled : public std::runtime_error {
 public:
  NotSettled() : std::runtime_error("NotSettled: no answered session") {}
};

}  // namespace velmo::signal
