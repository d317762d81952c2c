#include "voice/voice_transcript.h"

#include "ui/layout.h"

namespace velmo::voice {

std::unique_ptr<ui::StateBase> VoiceTranscript::createState() const { return std::make_unique<VoiceTranscriptState>(); }

ui::El VoiceTranscriptState::build(ui::BuildContext&) { return ui::sizedBox(0, 0); }

}  // namespace velmo::voice
