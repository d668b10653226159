/*
 * Keeps a linear undo history with a cursor: actions before position are done, those from it on
 * are undone and can be redone. While a group is open, addAction collects into it, and closeGroup
 * hands it back to addAction as a single entry.
 */
#include "framework/core/UndoList.h"

namespace Halvern {

LambdaUndoAction::LambdaUndoAction(std::function<void()> redo, std::function<void()> undo,
                                   std::function<void()> completion, std::string name)
    : redoFunction(std::move(redo)), undoFunction(std::move(undo)),
      completion(std::move(completion)), name(std::move(name)) {}

void LambdaUndoAction::redo() {
    if (redoFunction)
        redoFunction();
}

void LambdaUndoAction::undo() {
    if (undoFunction)
        undoFunction();
}

void LambdaUndoAction::complete() {
    if (completion)
        completion();
}

void UndoGroup::redo() {
    for (auto& action : actions)
        action->redo();
}

void UndoGroup::undo() {
    // Later actions may build on earlier ones, so A, B, C are undone as C, B, A.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        (*it)->undo();
}

void UndoGroup::complete() {
    for (auto& action : actions)
        action->complete();
}

UndoManager::~UndoManager() = default;

void UndoManager::addAction(std::unique_ptr<UndoAction> action) {
    if (!action)
        return;
    if (group) {
        group->add(std::move(action));
        return;
    }
    // A new action discards the undone ones: with five actions and position 3, the last two are
    // deleted and position becomes 4.
    actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(position), actions.end());
    actions.push_back(std::move(action));
    position = actions.size();
    listeners.raise();
}

void UndoManager::undo() {
    if (position == 0)
        return;
    --position;
    UndoAction& action = *actions[position];
    action.undo();
    action.complete();
    listeners.raise();
}

void UndoManager::redo() {
    if (position >= actions.size())
        return;
    UndoAction& action = *actions[position];
    action.redo();
    action.complete();
    ++position;
    listeners.raise();
}

void UndoManager::openGroup(std::string name) {
    // Opens are not counted: a nested one joins the open group, and the first closeGroup ends it.
    if (!group)
        group = std::make_unique<UndoGroup>(std::move(name));
}

void UndoManager::closeGroup() {
    if (!group)
        return;
    // Moving leaves group null, so addAction puts the closed group into the history.
    std::unique_ptr<UndoGroup> closed = std::move(group);
    if (closed->size() > 0)
        addAction(std::move(closed));
}

void UndoManager::clear() {
    actions.clear();
    position = 0;
    group.reset();
    listeners.raise();
}

UndoAction* UndoManager::getAction(size_t index) const {
    return index < actions.size() ? actions[index].get() : nullptr;
}

} // namespace Halvern
