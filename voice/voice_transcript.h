#pragma once
// The transcript line placed under every voice bubble: it shows nothing and
// takes no room.
#include <memory>
#include <string>

#include "ui/element.h"

namespace velmo::voice {

class VoiceTranscript final : public ui::StatefulElement {
 public:
  struct Props {
    std::string msgUid;
    std::string path;  // the voice file
  };
  explicit VoiceTranscript(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VoiceTranscriptState final : public ui::State<VoiceTranscript> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
};

}  // namespace velmo::voice
