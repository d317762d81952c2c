#pragma once
// Services the core reaches over Tor for the application: the handle registry,
// the core's file service, plain web requests (the everyday and the decoy
// identity's), link previews, GIF search and media, and the core's crash file.
// Every call that can wait on the network runs on a worker of its own with a
// time limit; only progress, cancel and the crash file are direct calls.
//
// Time limits and their words: the registry calls 75 s ("registry"), the web
// calls 80 s ("tor"), GIF search and trending 60 s and GIF media 80 s ("gif"),
// file offers and fetches 7200 s, take-back and got 180 s, values 60 s
// ("files"). The everyday handle look-up and link previews get the same 80 s
// and "tor" as the decoy look-up, so that a core that never answers cannot
// hold them forever.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "engine/wrem_engine.h"
#include "runtime/task.h"

namespace velmo::engine {

// Where the services are: the relay service's web endpoint and the donation
// service (an onion service). Tests may point them elsewhere.
std::string relayWebBase();
std::string donationBase();
void setServiceBasesForTesting(std::optional<std::string> relayWeb, std::optional<std::string> donation);
// The registry record URL of a handle.
std::string handleRecordUrl(const std::string& handle);

// --- The handle registry ---
rt::Task<std::string> ownHandleGetJson(std::string url);
rt::Task<std::string> handleClaim(std::string handle, std::string invite, std::string bio);
rt::Task<std::string> handleRelease(std::string handle);
rt::Task<std::string> handleCheck(std::string handle);
rt::Task<std::string> decoyHandleCheck(std::string handle);
rt::Task<std::string> handleListing(std::string handle, bool listed, std::string name);

// --- Files ---
rt::Task<std::string> fileSend(std::string job);
rt::Task<std::string> fileValues(std::string job);
rt::Task<std::string> fileTakeBack(std::string job);
rt::Task<std::string> fileFetch(std::string job);
rt::Task<std::string> fileGot(std::string host, std::string id, std::string token);

// A transfer's progress: bytes done, still preparing, bytes in all.
struct FileProgress {
  std::int64_t done = 0;
  bool preparing = false;
  std::int64_t total = 0;
  bool operator==(const FileProgress&) const = default;
};
// "done total[ 1]": none unless two integer words with a total above 0.
std::optional<FileProgress> parseFileProgress(std::string_view text);
std::optional<FileProgress> fileProgressOf(WremEngine& e, const std::string& key);
std::optional<std::pair<std::int64_t, std::int64_t>> fileProgress(WremEngine& e, const std::string& key);
void fileCancel(WremEngine& e, const std::string& key);

// The core's answer to a send job: an offer, or none for an error or a text
// that does not read.
struct FileOffer {
  std::string id, key, sum;
  std::int64_t size = 0, chunks = 0;
  std::map<std::string, std::string> tokens;  // only 64-hex-digit tokens
  bool sent = true;
};
std::optional<FileOffer> parseFileOffer(const std::string& answer);

// --- Web requests over Tor ---
rt::Task<std::string> torGetJson(std::string url);
// The everyday handle look-up's GET.
rt::Task<std::string> handleLookupGet(std::string url);
rt::Task<std::string> decoyTorGetJson(std::string url);
// A donation invoice: POST of the body to the donation service's "/invoice".
rt::Task<std::string> torPost(std::string body);
rt::Task<std::string> searchPost(std::string url, std::string body);
rt::Task<std::string> decoyTorPost(std::string url, std::string body);
// A link from the composer or a message: only http and https reach the core,
// which also refuses loopback and local names.
rt::Task<std::string> torStrictGet(std::string url);
rt::Task<std::string> gifPost(std::string body);
rt::Task<std::string> gifGet(std::string url);
rt::Task<std::string> gifGetFile(std::string url, std::string path);

// --- The crash file ---
// True when the core answers "ok"; false when the export is missing.
bool traceCrash(WremEngine& e, const std::string& path);
// With tracing on (the trace file's folder given) the core gets the crash file
// "engine-crash.txt" beside the trace, and the answer is the trace line to
// write: "engine crash file on" or "engine crash file off". Without tracing
// the core gets no crash file and there is no line.
std::optional<std::string> setUpCrashFile(WremEngine& e, const std::optional<std::string>& traceFolder);

}  // namespace velmo::engine
