// Window handles: the registry of their records, sending a window a message, and the
// widgets the handles stand for.
#include "platform/pm/pm_window.h"

#include <QVariant>
#include <algorithm>

#include "platform/pm/pm.h"
#include "platform/pm/pm_qt.h"
#include "platform/pm/pm_trace.h"

namespace pm {
namespace {

constexpr char kHandleProperty[] = "pmWindow";
constexpr HWND kFirstHandle = 0x100;  // handles below are kept for HWND_DESKTOP and the like

WindowRegistry& Registry() {
  static WindowRegistry registry;
  return registry;
}

HWND nextHandle = kFirstHandle;

}  // namespace

Window* FindWindow(HWND handle) {
  const auto found = Registry().find(handle);
  return found == Registry().end() ? nullptr : found->second.get();
}

HWND ChildFromId(HWND parent, ULONG id) {
  const Window* window = FindWindow(parent);
  if (window == nullptr)
    return NULLHANDLE;
  for (HWND child : window->children) {
    const Window* record = FindWindow(child);
    if (record != nullptr && record->id == id)
      return child;
  }
  return NULLHANDLE;
}

HWND RegisterWindow(std::unique_ptr<Window> window) {
  const HWND handle = nextHandle++;
  window->handle = handle;
  if (window->widget != nullptr)
    window->widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(handle));
  if (Window* parent = FindWindow(window->parent))
    parent->children.push_back(handle);
  Registry().emplace(handle, std::move(window));
  return handle;
}

void UnregisterWindow(HWND handle) {
  // Records leave the registry before any widget dies, so that what a dying widget's
  // signals look up is already gone rather than half destroyed.
  std::vector<std::unique_ptr<Window>> leaving;
  std::vector<HWND> pending{handle};
  while (!pending.empty()) {
    const HWND next = pending.back();
    pending.pop_back();
    const auto found = Registry().find(next);
    if (found == Registry().end())
      continue;
    pending.insert(pending.end(), found->second->children.begin(), found->second->children.end());
    leaving.push_back(std::move(found->second));
    Registry().erase(found);
  }
  if (!leaving.empty()) {
    if (Window* parent = FindWindow(leaving.front()->parent))
      std::erase(parent->children, handle);
  }
  // The frame (first) goes last: its widget takes its children's widgets with it.
  while (!leaving.empty())
    leaving.pop_back();
}

void DestroyAllWindows() {
  auto leaving = std::move(Registry());
  Registry().clear();
  // Children's records hold no widgets of their own; the frames' widgets go with theirs.
  leaving.clear();
}

const WindowRegistry& AllWindows() {
  return Registry();
}

MRESULT Dispatch(HWND handle, ULONG message, MPARAM mp1, MPARAM mp2) {
  Window* window = FindWindow(handle);
  if (window == nullptr || window->procedure == nullptr)
    return nullptr;
  return window->procedure(*window, message, mp1, mp2);
}

HWND FrameOfNativeWindow(quintptr native) {
  for (const auto& [handle, window] : Registry()) {
    if (window->windowClass == WC_FRAME && window->widget != nullptr &&
        window->widget->internalWinId() == native)
      return handle;
  }
  return NULLHANDLE;
}

QWidget* WidgetFromWindow(HWND window) {
  const Window* record = FindWindow(window);
  return record == nullptr ? nullptr : record->widget.data();
}

HWND WindowFromWidget(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant handle = widget->property(kHandleProperty);
    if (handle.isValid() && FindWindow(static_cast<HWND>(handle.toULongLong())) != nullptr)
      return static_cast<HWND>(handle.toULongLong());
  }
  return NULLHANDLE;
}

}  // namespace pm

using pm::TraceCall;

HWND WinWindowFromID(HWND parent, ULONG id) {
  TraceCall("WinWindowFromID");
  return pm::ChildFromId(parent, id);
}

MRESULT WinSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
  TraceCall("WinSendMsg");
  return pm::Dispatch(window, message, mp1, mp2);
}

MRESULT WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG message, MPARAM mp1, MPARAM mp2) {
  TraceCall("WinSendDlgItemMsg");
  return pm::Dispatch(pm::ChildFromId(dialog, id), message, mp1, mp2);
}
