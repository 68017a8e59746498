// The main dialog and the About box, item by item: class, id, text, style as stored,
// position and size in dialog units (origin lower left), and the frame's creation flags.
// Template order is creation order, and so the order in which Tab visits the tab stops.
#include <array>

#include "resources/module_resources.h"
#include "resources/tessik.h"

namespace tessik {
namespace {

constexpr USHORT kNoId = 0xFFFF;
constexpr USHORT kNoPresParams = 0xFFFF;

constexpr DLGTITEM Item(ULONG windowClass, int id, PCSZ text, ULONG style, SHORT x, SHORT y,
                        SHORT cx, SHORT cy) {
  return DLGTITEM{
      0, 0,    windowClass, text, style, x, y, cx, cy, static_cast<USHORT>(id), kNoPresParams,
      0, false};
}

constexpr DLGTITEM Frame(int id, USHORT children, PCSZ text, ULONG style, SHORT x, SHORT y,
                         SHORT cx, SHORT cy, ULONG frameFlags) {
  return DLGTITEM{0,
                  children,
                  WC_FRAME,
                  text,
                  style,
                  x,
                  y,
                  cx,
                  cy,
                  static_cast<USHORT>(id),
                  kNoPresParams,
                  frameFlags,
                  true};
}

constexpr ULONG kFrameStyle = 0x94000800;  // WS_VISIBLE WS_CLIPSIBLINGS WS_SAVEBITS FS_SIZEBORDER
constexpr ULONG kText = 0x80010001;        // WS_VISIBLE WS_GROUP SS_TEXT DT_LEFT DT_TOP
constexpr ULONG kGroupBox = 0x80010002;    // WS_VISIBLE WS_GROUP SS_GROUPBOX
constexpr ULONG kEntry = 0x8002000C;       // WS_VISIBLE WS_TABSTOP ES_LEFT ES_AUTOSCROLL ES_MARGIN
constexpr ULONG kReadOnlyEntry = 0x8000002C;  // WS_VISIBLE ES_AUTOSCROLL ES_MARGIN ES_READONLY
constexpr ULONG kCheckBox = 0x80020002;       // WS_VISIBLE WS_TABSTOP BS_AUTOCHECKBOX
constexpr ULONG kList = 0x80000008;           // WS_VISIBLE LS_HORZSCROLL
constexpr ULONG kDefaultButton = 0x80030400;  // WS_VISIBLE WS_GROUP WS_TABSTOP BS_DEFAULT
constexpr ULONG kButton = 0x80020000;         // WS_VISIBLE WS_TABSTOP BS_PUSHBUTTON

constexpr std::array kMainItems{
    Frame(IDD_MAIN, 17, "TESSIK --- File Search and Display", kFrameStyle, 9, -21, 366, 189,
          FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON),
    Item(WC_STATIC, kNoId, "Search S~tring:", kText, 2, 178, 63, 8),
    Item(WC_ENTRYFIELD, IDE_SEARCH_STRING, "", kEntry, 69, 177, 154, 8),
    Item(WC_STATIC, kNoId, "~File Spec:", kText, 20, 164, 46, 8),
    Item(WC_ENTRYFIELD, IDE_FILE_SPEC, "", kEntry, 69, 164, 154, 8),
    Item(WC_STATIC, IDG_OPTIONS, "Options", kGroupBox, 244, 126, 120, 63),
    Item(WC_BUTTON, IDC_CASE_SENSITIVE, "~Case Sensitive", kCheckBox, 249, 171, 83, 10),
    Item(WC_BUTTON, IDC_SUBDIRECTORIES, "Search Sub~directories", kCheckBox, 249, 149, 107, 10),
    Item(WC_BUTTON, IDC_ABSOLUTE, "~Absolute Search String", kCheckBox, 249, 160, 111, 10),
    Item(WC_BUTTON, IDC_FILE_NAMES_ONLY, "File ~Names Only", kCheckBox, 250, 138, 87, 10),
    Item(WC_BUTTON, IDC_LINE_NUMBERS, "Display ~Line Numbers", kCheckBox, 250, 128, 106, 10),
    Item(WC_STATIC, kNoId, "Status:", kGroupBox, 4, 134, 229, 24),
    Item(WC_ENTRYFIELD, IDE_STATUS, "", kReadOnlyEntry, 9, 140, 215, 8),
    Item(WC_STATIC, kNoId, "Search Results:", kText, 5, 124, 70, 8),
    Item(WC_LISTBOX, IDL_RESULTS, "", kList, 5, 4, 304, 122),
    Item(WC_BUTTON, IDB_SEARCH, "~Search", kDefaultButton, 320, 83, 40, 27),
    Item(WC_BUTTON, IDB_CLEAR, "Cl~ear", kButton, 321, 45, 40, 27),
    Item(WC_BUTTON, IDB_QUIT, "~Quit", kButton, 322, 9, 40, 27),
};

constexpr std::array kAboutItems{
    Frame(IDD_ABOUT, 6, "TESSIK - About", kFrameStyle, 91, 82, 161, 89, FCF_TITLEBAR),
    Item(WC_STATIC, kNoId, "TESSIK", kText, 57, 77, 43, 8),
    Item(WC_STATIC, kNoId, "String Search and Display Utility", kText, 13, 68, 138, 8),
    Item(WC_STATIC, kNoId, "Linux desktop", kText, 38, 53, 81, 8),
    Item(WC_STATIC, kNoId, "Free to share", kText, 40, 42, 76, 8),
    Item(WC_STATIC, kNoId, "Version 1.0     04/15/93", kText, 27, 26, 102, 8),
    Item(WC_BUTTON, DID_OK, "OK", kButton, 58, 6, 40, 14),
};

// Header values shared by both templates: codepage 437, status 1, no focus item.
constexpr DLGTEMPLATE kMainDialog{0, 437, 1, 0xFFFF, 0, kMainItems};
constexpr DLGTEMPLATE kAboutDialog{0, 437, 1, 0xFFFF, 0, kAboutItems};

}  // namespace

const DLGTEMPLATE* FindDialogTemplate(HMODULE module, ULONG dialogId) {
  if (module != NULLHANDLE)
    return nullptr;
  switch (dialogId) {
    case IDD_MAIN:
      return &kMainDialog;
    case IDD_ABOUT:
      return &kAboutDialog;
    default:
      return nullptr;
  }
}

}  // namespace tessik
