#pragma once
// The voice controls' devices on the desktop: the recorder of a hold-to-talk
// control over the process's recording service (WinRecord, one recorder id
// per control, its level read every 100 ms), and the voice player over the
// GStreamer audio platform (one player id per player, file URIs). The desktop
// start installs both once its media services are in.
#include <memory>

#include "controls/voice_parts.h"

namespace velmo::desktop {

class RecordPlatform;
class AudioPlatform;

std::unique_ptr<controls::VoiceRecorder> deskVoiceRecorder(std::shared_ptr<RecordPlatform> service);
std::shared_ptr<controls::VoicePlayer> deskVoicePlayer(std::shared_ptr<AudioPlatform> platform);

// Points the controls' makers at the process's recording service and audio platform.
void installDeskVoiceDevices();

}  // namespace velmo::desktop
