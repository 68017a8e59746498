// The answers of a list box that are not line indices, as the list messages give them and
// as every result list (the dialog's, tessik-batch's, the tests') gives them back.
#pragma once

#include "platform/os2_types.h"

inline constexpr SHORT LIT_END = -1;
inline constexpr SHORT LIT_FIRST = -1;
inline constexpr SHORT LIT_NONE = -1;
inline constexpr SHORT LIT_MEMERROR = -2;
inline constexpr SHORT LIT_ERROR = -3;
