#pragma once
// Received files across the application's border: saved where the user
// chooses (pictures and videos cleaned in a temporary copy first, installers
// byte for byte), handed to another app or the share sheet (installers never),
// camera pictures given to the pictures collection, web addresses opened
// outside, and bytes that arrived whole written into the media folder.
//
// On the desktop "openFile" is refused, sharing out fails at once, and saving
// asks for a place through the desktop saver. Interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "runtime/codec.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::media {

// The outcome of a document save (unchecked: saved, but the copy was not
// verified; full: no space at the place chosen).
enum class SaveState { saved, unchecked, cancelled, failed, full };

struct SaveRecord {
  bool lost = false;  // the saver's answer was given up on (not used here)
  SaveState state = SaveState::failed;
  std::optional<std::string> where;  // the folder that received the file
  bool operator==(const SaveRecord&) const = default;
};

enum class OpenAnswer { opened, refused, nothing };
enum class ShareEnd { picked, closed, failed };
// The kind of conversation whose rule keeps its files from other apps.
enum class KeptIn { chat, group, room };

// The road of a made file out through the host's save dialog (the document
// saver: "wrem/platform" "saveDocument" with its progress watch).
class DocumentSaver {
 public:
  virtual ~DocumentSaver() = default;
  virtual rt::Task<SaveRecord> saveDocumentOut(std::string path, std::string name) = 0;
};
// The process's saver (a stand-in that saves nothing until one is installed).
std::shared_ptr<DocumentSaver>& documentSaver();
// One "saveDocument" request and its answer, without the progress watch and
// the give-up of the made-file road (which is to take its place).
class PlatformDocumentSaver final : public DocumentSaver {
 public:
  rt::Task<SaveRecord> saveDocumentOut(std::string path, std::string name) override;
};
// The record of a host's answer to "saveDocument".
SaveRecord saveRecordOf(const codec::Value& answer);

// Runs the save inside the app lock's hold (raising vault::LockDropped when
// the lock switched containers meanwhile); tests replace it.
using SaveHold = std::function<rt::Task<SaveRecord>(std::function<rt::Task<SaveRecord>()> action)>;
SaveHold& saveHold();

// Whether a share-out goes quietly with the lock (true while the running
// container is a quiet one or the vault is open); false until the start
// replaces it.
std::function<bool()>& shareGoesWithLock();
// The launcher behind openOutside (the platform's URL launcher; a stand-in
// that opens nothing until one is installed).
std::function<rt::Task<bool>(std::string address)>& outsideLauncher();
// Whether this is the desktop program (no share sheet).
bool& onDesktopProgram();

// The paths whose save runs now; each change replaces the set.
rt::ValueNotifier<std::set<std::string>>& savingFiles();

// The notice of a saver record, none for a cancelled save.
std::optional<std::string> saveAnswerLine(const SaveRecord& record);

// The view that asked for a save: whether it is still on screen, and its toast.
struct SaveView {
  std::function<bool()> onScreen;
  std::function<void(const std::string& text)> toast;
};

// Saves a received file where the user chooses; never fails. A second save of
// a path while one runs is ignored.
rt::Task<void> saveReceivedFile(SaveView view, std::string path, std::optional<std::string> name);

rt::Task<OpenAnswer> openWithAnotherApp(std::string path, std::optional<std::string> name);

struct ShareOut {
  std::optional<std::string> name;
  std::optional<std::string> text;
  std::optional<std::string> subject;
  bool backup = false;
  bool quiet = false;
};
rt::Task<ShareEnd> shareFileOut(std::string path, ShareOut how = {});

rt::Task<bool> exportToPictures(std::vector<std::uint8_t> bytes, std::string name, std::string mime);

// Opens a web address outside: only http and https addresses reach the
// launcher; anything else, and any failure, answers false.
rt::Task<bool> openOutside(std::string address);
// Whether openOutside would hand the address on.
bool webAddress(const std::string& address);
// Opens the map link of a place found in a message outside: only a "geo:"
// link in the form the place reader writes it (coordinates, an optional zoom
// and the query with its encoded label) reaches the launcher; anything else,
// and any failure, answers false.
rt::Task<bool> openPlaceOutside(std::string address);
// Whether openPlaceOutside would hand the address on.
bool placeAddress(const std::string& address);

// Bytes that arrived whole, written into a fresh file of the container's media
// folder; the answer is its path. Fails when the file cannot be written.
rt::Task<std::string> saveFileBytes(std::vector<std::uint8_t> bytes, std::string fileName, db::WremContainer container);
rt::Task<std::string> saveMediaBytes(std::vector<std::uint8_t> bytes, db::WremContainer container);

// Bytes as they are, a list of integers 0..255 copied into bytes, else none.
std::optional<std::vector<std::uint8_t>> blobOf(const codec::Value& value);

}  // namespace velmo::media
