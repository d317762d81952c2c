#include "app/media_hooks.h"

#include <gio/gio.h>

#include <memory>

#include "app/app_state.h"
#include "app/blur_files.h"
#include "controls/update_hint.h"
#include "media/clean_copies.h"
#include "media/save_open.h"
#include "media/video_facts.h"
#include "media/voice_takes.h"
#include "runtime/task.h"
#include "vault/pictures.h"
#include "vault/shredder.h"
#include "voice/mask_jobs.h"

namespace velmo::app {

namespace {

// The system's handler of a web address, asked without blocking the loop.
rt::Task<bool> launchWebAddress(std::string address) {
  auto done = std::make_shared<rt::Completer<bool>>();
  auto* keep = new std::shared_ptr<rt::Completer<bool>>(done);
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* held = static_cast<std::shared_ptr<rt::Completer<bool>>*>(data);
        GError* error = nullptr;
        const bool ok = g_app_info_launch_default_for_uri_finish(result, &error);
        if (error) g_error_free(error);
        (*held)->complete(ok);
        delete held;
      },
      keep);
  co_return co_await done->task();
}

// The design system's opener (the update hint's link) goes through the media
// layer's one road out, which lets only web addresses pass.
class MediaOutsideOpener final : public controls::OutsideOpener {
 public:
  rt::Task<bool> openOutside(std::string address) override { return media::openOutside(std::move(address)); }
};

}  // namespace

void installMediaHooks(const EntryHooks& hooks) {
  media::mediaTraceSink() = [](const std::string& line) { ports().platform->trace(line); };
  media::mediaTemporaryFolder() = [] { return ports().platform->temporaryDir(); };
  // The vault's open copies and the voice takes live in the same private folder.
  vault::temporaryFolderHook() = [] { return ports().platform->temporaryDir(); };
  // One "saveDocument" request answered by the desktop saver; the made-file
  // road of the backups, with its progress watch, is to replace it.
  media::documentSaver() = std::make_shared<media::PlatformDocumentSaver>();
  if (hooks.shareGoesWithLock) media::shareGoesWithLock() = hooks.shareGoesWithLock;
  media::outsideLauncher() = launchWebAddress;
  controls::outsideOpener() = std::make_shared<MediaOutsideOpener>();
  vault::pictureHooks().forgetVideoFrames = [] { media::forgetVideoFrames(); };
  installBlurStore();
  media::voiceMasker() = [](std::string in, std::string out) { return voice::maskWavFile(std::move(in), std::move(out)); };
}

}  // namespace velmo::app
