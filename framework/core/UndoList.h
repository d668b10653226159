#pragma once
// The undo list of one plug-in instance.
//
// `UndoManager` keeps the actions in order (oldest first) and a position: the oldest undone
// action, or the end of the list when nothing is undone. Adding an action deletes every undone
// one; `undo` steps one action back and undoes it; `redo` redoes the action at the position and
// steps forward. Every change is followed by the listener event. While a group is open, added
// actions go into the group, which becomes one action of the list when it is closed (undone in
// reverse order, redone in order). There is no limit on the number of actions.
//
// Threading: main thread only (no locks).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/Event.h"

namespace Halvern {

class UndoAction {
public:
    virtual ~UndoAction() = default;
    virtual void redo() = 0;
    virtual void undo() = 0;
    // Called after each undo or redo; does nothing unless overridden.
    virtual void complete() {}
    virtual std::string getName() const { return {}; }
};

// An action made of callables; an empty completion does nothing.
class LambdaUndoAction : public UndoAction {
public:
    LambdaUndoAction(std::function<void()> redo, std::function<void()> undo,
                     std::function<void()> completion = {}, std::string name = {});
    void redo() override;
    void undo() override;
    void complete() override;
    std::string getName() const override { return name; }

private:
    std::function<void()> redoFunction;
    std::function<void()> undoFunction;
    std::function<void()> completion;
    std::string name;
};

// Actions collected while a group is open.
class UndoGroup : public UndoAction {
public:
    explicit UndoGroup(std::string name = {}) : name(std::move(name)) {}
    void add(std::unique_ptr<UndoAction> action) { actions.push_back(std::move(action)); }
    void redo() override;
    void undo() override;
    void complete() override;
    std::string getName() const override { return name; }
    size_t size() const { return actions.size(); }

private:
    std::vector<std::unique_ptr<UndoAction>> actions;
    std::string name;
};

class UndoManager {
public:
    UndoManager() = default;
    virtual ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Raised after every change of the list or the position.
    Event<> listeners;

    // Appends an action (see the file comment). A null action is ignored.
    virtual void addAction(std::unique_ptr<UndoAction> action);
    virtual void undo();
    virtual void redo();

    // Opens a group (nothing when one is open already).
    void openGroup(std::string name = {});
    // Closes the open group and adds it as one action when it holds any.
    void closeGroup();
    bool isGroupOpen() const { return group != nullptr; }

    // Deletes every action; the listeners are called.
    void clear();

    bool canUndo() const { return position > 0; }
    bool canRedo() const { return position < actions.size(); }
    size_t size() const { return actions.size(); }
    // Number of actions that are not undone.
    size_t getPosition() const { return position; }
    // The action at index (oldest first), or null.
    UndoAction* getAction(size_t index) const;

private:
    std::vector<std::unique_ptr<UndoAction>> actions;
    size_t position = 0;
    std::unique_ptr<UndoGroup> group;
};

} // namespace Halvern
