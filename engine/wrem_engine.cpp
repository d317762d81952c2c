#include "engine/wrem_engine.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/native_text.h"

namespace velmo::engine {
namespace {

std::mutex g_engine_mu;
WremEngine* g_engine = nullptr;  // never freed: the engine lives as long as the process

// The desktop trace switch (VELMO_TRACE is exactly "1"), read at each
// construction: the core's own diagnostics follow it.
bool engineLogWanted() {
  const char* v = std::getenv("VELMO_TRACE");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

WremEngine::WremEngine() {
  _lib = wremLibrary();
  _version.bind(_lib, "WremVersion");
  _genIdentity.bind(_lib, "WremGenerateIdentity");
  _restoreIdentity.bind(_lib, "WremRestoreIdentity");
  _myId.bind(_lib, "WremMyId");
  _myEdPub.bind(_lib, "WremMyEdPubkey");
  _myXPub.bind(_lib, "WremMyXPubkey");
  _myEdPriv.bind(_lib, "WremMyEdPrivkey");
  _myXPriv.bind(_lib, "WremMyXPrivkey");
  _encryptFor.bind(_lib, "WremEncryptFor");
  _decryptFrom.bind(_lib, "WremDecryptFrom");
  _start.bind(_lib, "WremStartListener");
  _drainInbox.bind(_lib, "WremDrainInbox");
  _getStatus.bind(_lib, "WremGetStatus");
  _nostrKick.bind(_lib, "WremNostrKick");
  _memStats.bind(_lib, "WremMemStats");
  _nostrInit.bind(_lib, "WremNostrInit");
  _nostrSubscribe.bind(_lib, "WremNostrSubscribe");
  _nostrPoll.bind(_lib, "WremNostrPoll");
  _fcPk.bind(_lib, "WremFirstContactPk");
  _txState.bind(_lib, "WremTransportState");
  _torPaused.bind(_lib, "WremTorPaused");
  _restartTor.bind(_lib, "WremRestartTor");
  _setMode.bind(_lib, "WremSetTransportMode");
  _idFromEdPub.bind(_lib, "WremIdFromEdPub");
  _decryptBackup.bind(_lib, "WremDecryptBackup");
  _setDebug.bind(_lib, "WremSetDebug");
  _setDebug(engineLogWanted() ? 1 : 0);
}

WremEngine& _engine() {
  std::lock_guard<std::mutex> l(g_engine_mu);
  if (!g_engine) g_engine = new WremEngine();  // a throw leaves no engine behind
  return *g_engine;
}

void forgetEngineForTesting() {
  std::lock_guard<std::mutex> l(g_engine_mu);
  g_engine = nullptr;  // deliberately not freed, like the engine of a running process
}

}  // namespace velmo::engine
