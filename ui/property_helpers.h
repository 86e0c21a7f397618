#pragma once

#include <utility>

namespace vx {

// The body of every notifying setter. Setting the value a property already has emits nothing,
// so two-way links between a page and a global settle at once.
template <class Owner, class T, class U>
void change_and_notify(Owner& owner, T& stored, U&& value, void (Owner::*changed)())
{
    if (stored == value) return;
    stored = std::forward<U>(value);
    (owner.*changed)();
}

// The body of every invoker: the handler, if there is one, runs from a copy, so that it may
// replace itself while it runs.
template <class Handler, class... Args>
void invoke_handler(const Handler& handler, Args&&... args)
{
    if (auto copy = handler) copy(std::forward<Args>(args)...);
}

}  // namespace vx
