// Control and resource ids of the dialogs, shared by the templates and the code that
// addresses their controls.
#pragma once

inline constexpr int IDD_MAIN = 100;
inline constexpr int IDD_ABOUT = 200;
inline constexpr int IDP_ICON = 100;

inline constexpr int IDE_SEARCH_STRING = 101;
inline constexpr int IDE_FILE_SPEC = 102;
inline constexpr int IDG_OPTIONS = 103;
inline constexpr int IDC_CASE_SENSITIVE = 104;
inline constexpr int IDB_SEARCH = 105;
inline constexpr int IDB_QUIT = 106;
inline constexpr int IDL_RESULTS = 107;
inline constexpr int IDB_CLEAR = 108;
inline constexpr int IDC_SUBDIRECTORIES = 109;
inline constexpr int IDC_ABSOLUTE = 110;
inline constexpr int IDC_FILE_NAMES_ONLY = 111;
inline constexpr int IDE_STATUS = 114;
inline constexpr int IDC_LINE_NUMBERS = 115;

inline constexpr int IDM_ABOUT = 1000;
