#pragma once
// What the platform tells of a video (its size, length and a small poster
// frame), asked once per path and remembered for the process: at most 40
// videos, the oldest forgotten first. Concurrent asks for one path share one
// request. When the pictures are shut every poster handed out is zeroed in
// place, so a view still holding the facts draws no frame afterwards. On the
// desktop the platform has no answer, so every video has no facts (callers
// use 16/9 and show no length). Interface thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::media {

inline constexpr std::size_t kVideoFactsKept = 40;
inline constexpr int kPosterEdge = 640;

struct VideoInfo {
  std::optional<std::vector<std::uint8_t>> jpeg;  // the poster frame
  bool wiped = false;                             // the poster was wiped from memory
  std::int64_t lengthMs = 0;
  int width = 16;
  int height = 9;
};
using VideoFacts = std::shared_ptr<VideoInfo>;  // null: no facts

// The remembered facts, the request under way, or a new request; never fails.
rt::Task<VideoFacts> videoInfoFor(std::string path);
// The remembered facts at once; asks nothing.
VideoFacts videoInfoNow(const std::string& path);
// Drops what is remembered; a request under way for it is not remembered.
void forgetVideoInfo(const std::string& path);
// Zeroes and drops every poster handed out; the next ask of those asks again.
void forgetVideoFrames();
// One platform request ("wrem/platform" "videoInfo"); none on any failure.
rt::Task<VideoFacts> askVideoInfo(std::string path);

// "m:ss" under an hour, "h:mm:ss" from one hour.
std::string videoLength(std::int64_t ms);

// Forgets everything (tests).
void forgetVideoFactsForTesting();

}  // namespace velmo::media
