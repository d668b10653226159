#include "framework/core/VoiceManagerHolder.h"

#include "framework/core/SpinWait.h"

namespace Halvern {

VoiceManagerHolder::~VoiceManagerHolder() {
    replaceVoiceManager(nullptr);
}

void VoiceManagerHolder::replaceVoiceManager(std::unique_ptr<IVoiceManager> next) noexcept {
    // seq_cst exchange then seq_cst load of the count: a reader that raised the count before the
    // exchange is seen here; a reader that raises it afterwards reads the new manager.
    IVoiceManager* previous = voiceManager.exchange(next.release());
    waitForNoReaders(voiceReaders);
    delete previous;
}

} // namespace Halvern
