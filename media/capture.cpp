#include "media/capture.h"

#include <algorithm>
#include <cstdlib>

#include "app/db/common.h"
#include "media/picks.h"
#include "runtime/channels.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "vault/shredder.h"

namespace velmo::media {

namespace {
// The folders of handed copies under the temporary folder: the in-app share
// folder and the queue of plain copies (the desktop has no share component of
// its own, so no third folder).
const char* const kShareFolders[] = {"share", "share_q"};

std::string lower(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

bool endsWithAny(const std::string& s, std::initializer_list<const char*> ends) {
  return std::any_of(ends.begin(), ends.end(), [&](const char* e) { return s.ends_with(e); });
}

// Plain pictures and videos (not the application's own "velmo-" files) and
// backup files. Only the file's own name is tested: the folders above it may
// carry the product's name themselves (the desktop's runtime folder is
// "velmo-<tag>"), which must not spare every file below them.
bool leftoverName(const std::string& path) {
  const std::string p = "/" + lower(rt::baseName(path));
  if (endsWithAny(p, {".jpg", ".jpeg", ".mp4"}) && p.find("/velmo-") == std::string::npos) return true;
  return p.find("/velmo-backup-") != std::string::npos ||
         (p.find("/backup_") != std::string::npos && p.ends_with(".bin"));
}

std::vector<std::string> filesDirectlyIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const rt::DirEntry& e : rt::directory(folder)->list(false, false)) {
    if (e.type == rt::EntityType::file) out.push_back(e.path);
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::function<void()> CaptureWatch::watch(std::function<void(Capture)> callback) {
  // The channel feeds the process's one watch (a watch of its own, as in a
  // test, takes messages only through take).
  if (!installed_ && this == &captureWatch()) {
    installed_ = true;
    rt::messenger().setMessageHandler(kCaptureChannel, [](rt::Bytes message) -> rt::Task<rt::Reply> {
      captureWatch().take(std::string(message.begin(), message.end()));
      return rt::ready(rt::Reply(rt::Bytes{}));
    });
  }
  const std::uint64_t id = next_++;
  callbacks_.push_back({id, std::move(callback)});
  return [this, id] {
    callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(), [id](const Entry& e) { return e.id == id; }),
                     callbacks_.end());
  };
}

void CaptureWatch::take(const std::string& message) {
  std::optional<Capture> kind;
  if (message == "shot") kind = Capture::shot;
  if (message == "rec:1") kind = Capture::recording;
  if (!kind || callbacks_.empty()) return;
  auto last = callbacks_.back().callback;  // a copy: the callback may remove itself
  last(*kind);
}

CaptureWatch& captureWatch() {
  static CaptureWatch* w = new CaptureWatch();
  return *w;
}

bool privateFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return false;
  const std::string f = rt::normalizePath(folder);
  std::vector<std::string> shared = {"/", "/tmp", "/var/tmp", "/dev/shm", "/run/shm", "/usr/tmp"};
  if (const char* t = std::getenv("TMPDIR"); t && *t == '/') shared.push_back(rt::normalizePath(t));
  if (std::find(shared.begin(), shared.end(), f) != shared.end()) return false;
  return rt::rawFileAccess([&] {
    if (rt::typeOf(f, false) != rt::EntityType::directory) return false;
    const rt::FileStat st = rt::directory(f)->stat();
    return st.type == rt::EntityType::directory && (st.mode & 077) == 0;
  });
}

namespace {
rt::Task<void> bothPickerSweeps(std::string temporary) {
  auto leftovers = sweepPickerLeftovers(temporary);
  co_await leftovers;
  auto copies = sweepFilePickerCopies(temporary);
  co_await copies;
}
}  // namespace

std::function<rt::Task<void>(std::string)>& pickerLeftoverSweep() {
  static std::function<rt::Task<void>(std::string)> hook = bothPickerSweeps;
  return hook;
}

rt::Task<void> sweepShareCopies(std::string temporary) {
  if (!privateFolder(temporary)) {
    db::note("sweep: share copies left alone (not the private temporary folder)");
    co_return;
  }
  for (const char* name : kShareFolders) {
    const std::string folder = rt::joinPath(temporary, name);
    if (rt::typeOf(folder, false) != rt::EntityType::directory) continue;
    auto sweeping = vault::sweepHanded(folder);
    co_await sweeping;
  }
}

rt::Task<void> sweepCaptures(SweepFolders folders) {
  try {
    if (folders.support) {
      const std::string captures = rt::joinPath(*folders.support, "captures");
      if (rt::typeOf(captures, false) == rt::EntityType::directory) {
        for (const std::string& f : filesDirectlyIn(captures)) {
          auto shred = vault::shredFile(f);
          co_await shred;
        }
      }
    }
    if (!folders.temporary) co_return;
    const std::string tmp = *folders.temporary;
    if (!privateFolder(tmp)) {
      db::note("sweep: refused a temporary folder that is not the application's own");
      co_return;
    }
    for (const std::string& f : filesDirectlyIn(tmp)) {
      if (!leftoverName(f)) continue;
      auto shred = vault::shredFile(f);
      co_await shred;
    }
    auto shares = sweepShareCopies(tmp);
    co_await shares;
    const std::string saveClean = rt::joinPath(tmp, "save_clean");
    if (rt::typeOf(saveClean, false) == rt::EntityType::directory) {
      auto tree = vault::shredTree(saveClean);
      co_await tree;
    }
    if (auto& pickers = pickerLeftoverSweep()) {
      auto picking = pickers(tmp);
      co_await picking;
    }
  } catch (...) {
    db::note("sweep: " + rt::errorTypeName(std::current_exception()));
  }
}

}  // namespace velmo::media
