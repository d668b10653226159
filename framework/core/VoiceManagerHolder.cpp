#include "framework/core/VoiceManagerHolder.h"

namespace Halvern {

VoiceManagerHolder::~VoiceManagerHolder() {
    replaceVoiceManager(nullptr);
}

void VoiceManagerHolder::replaceVoiceManager(std::unique_ptr<IVoiceManager> next) noexcept {
    takeOverVoiceManager(std::move(next)).reset();
}

std::unique_ptr<IVoiceManager> VoiceManagerHolder::takeOverVoiceManager(std::unique_ptr<IVoiceManager> next) noexcept {
    // seq_cst exchange, then the wait: a reader that entered before the exchange is waited for;
    // one that enters afterwards reads the new manager.
    std::unique_ptr<IVoiceManager> previous(voiceManager.exchange(next.release()));
    voiceReaders.waitForReaders();
    return previous;
}

} // namespace Halvern
