// The one compiled copy of the plug-in's two rings (see RunnableQueue.h).

#include "framework/core/RunnableQueue.h"

namespace Halvern {

template class LockFreeQueue<SimpleAsyncRunnableQueueMessage>;
template class SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>, UiThreadRunnableChecker>;
template class SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>, VoidThreadRunnableChecker>;

} // namespace Halvern
