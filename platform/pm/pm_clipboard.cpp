// The clipboard and the atom table that names its formats, and the warning sound.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm/pm.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"

namespace pm {
namespace {

// WinInitialize hands out this one anchor block.
constexpr HAB kAnchorBlock = 1;
constexpr HATOMTBL kSystemAtomTable = 1;
// Atoms of formats are counted from here, as the system's own are below it.
constexpr ATOM kFirstAtom = 0xC000;

// An atom is kFirstAtom plus an index into this list, so entries are only ever appended: removing
// or reordering one would change what atoms already handed out mean.
std::vector<std::string>& Atoms() {
  static std::vector<std::string> atoms;
  return atoms;
}

// What the program puts in between opening and closing the clipboard.
std::unique_ptr<QMimeData>& Pending() {
  // Being non-null is itself the open state; there is no separate flag to keep in step.
  static std::unique_ptr<QMimeData> pending;
  return pending;
}

bool Open(HAB anchorBlock) {
  return anchorBlock == kAnchorBlock && qApp != nullptr && Pending() != nullptr;
}

}  // namespace
}  // namespace pm

HAB WinQueryAnchorBlock(HWND window) {
  pm::TraceCall("WinQueryAnchorBlock");
  return pm::FindWindow(window) == nullptr ? NULLHANDLE : pm::kAnchorBlock;
}

BOOL WinOpenClipbrd(HAB anchorBlock) {
  pm::TraceCall("WinOpenClipbrd");
  // A second open fails until WinCloseClipbrd has taken the pending data.
  if (anchorBlock != pm::kAnchorBlock || qApp == nullptr || pm::Pending() != nullptr)
    return FALSE;
  pm::Pending() = std::make_unique<QMimeData>();
  return TRUE;
}

BOOL WinEmptyClipbrd(HAB anchorBlock) {
  pm::TraceCall("WinEmptyClipbrd");
  if (!pm::Open(anchorBlock))
    return FALSE;
  // Only the pending data is replaced; the desktop's clipboard keeps its contents until the close.
  pm::Pending() = std::make_unique<QMimeData>();
  return TRUE;
}

BOOL WinSetClipbrdData(HAB anchorBlock, PCSZ data, ULONG format, ULONG formatInfo) {
  pm::TraceCall("WinSetClipbrdData");
  if (!pm::Open(anchorBlock) || data == nullptr || formatInfo != CFI_POINTER)
    return FALSE;
  if (format == CF_TEXT) {
    pm::Pending()->setText(QString::fromUtf8(data));
    return TRUE;
  }
  const std::vector<std::string>& atoms = pm::Atoms();
  // The lower bound is tested first, as the unsigned subtraction would wrap below it. With two
  // atoms held, 0xC001 gives index 1 and 0xC002 is refused.
  if (format < pm::kFirstAtom || format - pm::kFirstAtom >= atoms.size())
    return FALSE;
  // The atom's name serves as the MIME type. The bytes are copied up to the first NUL, so a
  // format's data must be a C string.
  pm::Pending()->setData(QString::fromStdString(atoms[format - pm::kFirstAtom]), QByteArray(data));
  return TRUE;
}

BOOL WinCloseClipbrd(HAB anchorBlock) {
  pm::TraceCall("WinCloseClipbrd");
  if (!pm::Open(anchorBlock))
    return FALSE;
  // The clipboard takes ownership, and release() leaves the pointer null, which also marks the
  // clipboard closed.
  QApplication::clipboard()->setMimeData(pm::Pending().release());
  return TRUE;
}

HATOMTBL WinQuerySystemAtomTable() {
  pm::TraceCall("WinQuerySystemAtomTable");
  return pm::kSystemAtomTable;
}

ATOM WinAddAtom(HATOMTBL table, PCSZ name) {
  pm::TraceCall("WinAddAtom");
  if (table != pm::kSystemAtomTable || name == nullptr || *name == '\0')
    return 0;
  std::vector<std::string>& atoms = pm::Atoms();
  // A name added before gets its old atom back; the comparison is case-sensitive.
  for (std::size_t at = 0; at < atoms.size(); ++at) {
    if (atoms[at] == name)
      return pm::kFirstAtom + static_cast<ATOM>(at);
  }
  atoms.emplace_back(name);
  return pm::kFirstAtom + static_cast<ATOM>(atoms.size() - 1);
}

BOOL WinAlarm(HWND desktop, ULONG) {
  pm::TraceCall("WinAlarm");
  // The alarm's kind is ignored, so each one sounds the same beep.
  if (desktop != HWND_DESKTOP || qApp == nullptr)
    return FALSE;
  QApplication::beep();
  return TRUE;
}
