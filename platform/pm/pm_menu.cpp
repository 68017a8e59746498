// The system menu. The window manager owns the title bar's menu, so a frame's system menu
// is its own pop-up: a bar window (FID_SYSMENU) whose one item opens the pull-down, as the
// menu messages expect, with the pull-down shown as a QMenu.
#include "platform/pm/pm_menu.h"

#include <QAction>
#include <QMenu>

#include "platform/pm/pm.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/text_conversion.h"

namespace pm {
namespace {

// Keeps menus as window records in the same registry as frames and controls, with a QMenu as the
// widget of each pop-up. A menu's own list of entries answers the menu messages, while
// AppendMenuItem adds an action to the QMenu and an entry to that list together, so the two stay
// in the same order. Picking an item climbs the owner chain to the frame and sends the command
// there. ShowSystemMenu opens nothing until CreateSystemMenu has run for the frame; a menu from
// WinCreateMenu starts empty, is filled through MM_INSERTITEM and is opened by WinPopupMenu.
struct SystemItem {
  USHORT command;
  PCSZ text;
};

// Shown in this order. Each command becomes its item's id, and so comes back as the first
// parameter of WM_SYSCOMMAND when the item is picked.
constexpr SystemItem kSystemItems[] = {
    {SC_RESTORE, "~Restore"},
    {SC_MINIMIZE, "Mi~nimize"},
    {SC_MAXIMIZE, "Ma~ximize"},
    {SC_CLOSE, "~Close"},
};

// The frame a menu window belongs to.
HWND FrameOf(const Window& menu) {
  // From the system pull-down this takes two steps, first to the bar and then to the frame. A
  // chain that breaks off yields NULLHANDLE, for which Dispatch does nothing.
  HWND handle = menu.owner;
  const Window* window = FindWindow(handle);
  while (window != nullptr && window->windowClass != WC_FRAME) {
    handle = window->owner;
    window = FindWindow(handle);
  }
  return window == nullptr ? NULLHANDLE : handle;
}

// The window procedure of a menu window (a bar or a pull-down).
MRESULT MenuMessage(Window& menu, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case MM_QUERYITEMCOUNT:
      return MRFROMLONG(static_cast<LONG>(menu.menuItems.size()));
    case MM_ITEMIDFROMPOSITION: {
      const auto position = static_cast<SHORT>(SHORT1FROMMP(mp1));
      // The sign is tested before the cast to an unsigned type: 0xFFFF arrives as -1 and is
      // refused. With four items, positions 0 to 3 pass.
      if (position < 0 || static_cast<std::size_t>(position) >= menu.menuItems.size())
        return MRFROMSHORT(MIT_ERROR);
      return MRFROMLONG(menu.menuItems[static_cast<std::size_t>(position)].item.id);
    }
    case MM_QUERYITEM: {
      auto* out = static_cast<MENUITEM*>(PVOIDFROMMP(mp2));
      return MRFROMLONG(out != nullptr && FindMenuItem(menu, SHORT1FROMMP(mp1), *out));
    }
    case MM_SETITEMATTR: {
      const USHORT mask = SHORT1FROMMP(mp2);
      const USHORT values = SHORT2FROMMP(mp2);
      for (MenuEntry& entry : menu.menuItems) {
        if (entry.item.id != SHORT1FROMMP(mp1))
          continue;
        // Bits outside the mask keep their state, and value bits outside it are ignored:
        // attributes 0x5 with mask 0x4 and values 0 become 0x1.
        entry.item.afAttribute =
            static_cast<USHORT>((entry.item.afAttribute & ~mask) | (values & mask));
        // The bar's item has no action, so there the change stays in the entry alone.
        if (entry.action != nullptr && (mask & MIA_DISABLED) != 0)
          entry.action->setEnabled((values & MIA_DISABLED) == 0);
        return MRFROMLONG(TRUE);
      }
      return MRFROMLONG(FALSE);
    }
    case MM_INSERTITEM: {
      const auto* item = static_cast<const MENUITEM*>(PVOIDFROMMP(mp1));
      if (item == nullptr || item->iPosition != MIT_END)
        return MRFROMSHORT(MIT_ERROR);  // only appending is supported
      return MRFROMSHORT(AppendMenuItem(menu, *item, static_cast<PCSZ>(PVOIDFROMMP(mp2))));
    }
    default:
      return nullptr;
  }
}

}  // namespace

SHORT AppendMenuItem(Window& menu, const MENUITEM& item, PCSZ text) {
  // The system menu's bar has no widget, so appending to it ends here with MIT_ERROR.
  auto* popup = qobject_cast<QMenu*>(menu.widget);
  if (popup == nullptr)
    return MIT_ERROR;
  QAction* action = nullptr;
  // A separator gets no handler but still gets an entry, so it counts as a position.
  if ((item.afStyle & MIS_SEPARATOR) != 0) {
    action = popup->addSeparator();
  } else {
    action = popup->addAction(MnemonicText(text == nullptr ? "" : text));
    // The handler keeps the handle, not the record, and looks it up anew at each pick, because the
    // record can leave the registry before the QMenu dies.
    const HWND menuHandle = menu.handle;
    const USHORT id = item.id;
    const bool system = (item.afStyle & MIS_SYSCOMMAND) != 0;
    QObject::connect(action, &QAction::triggered, popup, [menuHandle, id, system] {
      const Window* owner = FindWindow(menuHandle);
      if (owner == nullptr)
        return;
      // Like PM: a system command goes out as WM_SYSCOMMAND, any other item as WM_COMMAND.
      Dispatch(FrameOf(*owner), system ? WM_SYSCOMMAND : WM_COMMAND, MPFROMSHORT(id),
               MPFROM2SHORT(CMDSRC_MENU, TRUE));
    });
  }
  MENUITEM stored = item;
  // The entry records its real index in place of MIT_END: the fourth item gets 3.
  stored.iPosition = static_cast<SHORT>(menu.menuItems.size());
  menu.menuItems.push_back(MenuEntry{stored, action});
  return stored.iPosition;
}

bool FindMenuItem(const Window& menu, USHORT id, MENUITEM& out) {
  for (const MenuEntry& entry : menu.menuItems) {
    if (entry.item.id == id) {
      out = entry.item;
      return true;
    }
  }
  return false;
}

void CreateSystemMenu(Window& frame) {
  auto bar = std::make_unique<Window>();
  bar->windowClass = WC_MENU;
  bar->id = FID_SYSMENU;
  bar->parent = frame.handle;
  bar->owner = frame.handle;
  bar->procedure = MenuMessage;
  Window& barRecord = *bar;
  // The bar is registered first because the pull-down needs its handle as parent and owner. The
  // reference taken above stays good, since the move hands over the pointer and leaves the record
  // where it is.
  const HWND barHandle = RegisterWindow(std::move(bar));

  auto pullDown = std::make_unique<Window>();
  pullDown->windowClass = WC_MENU;
  pullDown->id = SC_SYSMENU;
  pullDown->parent = barHandle;
  pullDown->owner = barHandle;
  pullDown->procedure = MenuMessage;
  auto* popup = new QMenu(frame.widget);  // owned by the frame's widget
  popup->setAccessibleName(QStringLiteral("System menu"));
  pullDown->widget = popup;
  Window& pullDownRecord = *pullDown;
  const HWND pullDownHandle = RegisterWindow(std::move(pullDown));

  // Added only now, as the item carries the pull-down's handle, which ShowSystemMenu follows.
  barRecord.menuItems.push_back(
      MenuEntry{MENUITEM{0, MIS_SUBMENU, 0, SC_SYSMENU, pullDownHandle, 0}, nullptr});
  for (const SystemItem& item : kSystemItems) {
    AppendMenuItem(pullDownRecord,
                   MENUITEM{MIT_END, MIS_TEXT | MIS_SYSCOMMAND, 0, item.command, NULLHANDLE, 0},
                   item.text);
  }
}

void ShowSystemMenu(HWND frame, const QPoint& globalPosition) {
  const Window* bar = nullptr;
  if (const Window* record = FindWindow(frame)) {
    for (HWND child : record->children) {
      const Window* candidate = FindWindow(child);
      if (candidate != nullptr && candidate->id == FID_SYSMENU)
        bar = candidate;
    }
  }
  if (bar == nullptr || bar->menuItems.empty())
    return;
  const Window* pullDown = FindWindow(bar->menuItems.front().item.hwndSubMenu);
  if (pullDown == nullptr)
    return;
  if (auto* popup = qobject_cast<QMenu*>(pullDown->widget))
    popup->popup(globalPosition);
}

}  // namespace pm

HWND WinCreateMenu(HWND owner, const void* menuTemplate) {
  pm::TraceCall("WinCreateMenu");
  pm::Window* ownerRecord = pm::FindWindow(owner);
  if (menuTemplate != nullptr || ownerRecord == nullptr || ownerRecord->widget == nullptr)
    return NULLHANDLE;  // only empty pop-ups are made, for the items the program adds
  auto menu = std::make_unique<pm::Window>();
  menu->windowClass = WC_MENU;
  menu->parent = owner;
  menu->owner = owner;
  menu->procedure = pm::MenuMessage;
  menu->widget = new QMenu(ownerRecord->widget);  // owned by the owner's widget
  return pm::RegisterWindow(std::move(menu));
}

BOOL WinPopupMenu(HWND parent, HWND, HWND menu, LONG x, LONG y, LONG, ULONG) {
  pm::TraceCall("WinPopupMenu");
  const pm::Window* parentRecord = pm::FindWindow(parent);
  const pm::Window* menuRecord = pm::FindWindow(menu);
  auto* popup = menuRecord == nullptr ? nullptr : qobject_cast<QMenu*>(menuRecord->widget);
  if (parentRecord == nullptr || parentRecord->widget == nullptr || popup == nullptr)
    return FALSE;
  // The position counts from the top left of the parent's widget. The call returns without waiting
  // for a choice, which arrives later as a message to the frame.
  popup->popup(parentRecord->widget->mapToGlobal(QPoint(x, y)));
  return TRUE;
}
