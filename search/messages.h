// The texts the search shows the user, exactly as they must read.
#pragma once

#include <string_view>

namespace tessik {

inline constexpr std::string_view kSearchStringRequired = "A Search String Must Be Entered.";
inline constexpr std::string_view kFileSpecRequired = "A File Spec Must Be Entered.";
inline constexpr std::string_view kInvalidSearchString = "Invalid Search String Specified.";
inline constexpr std::string_view kUnableToAllocate = "Unable to Allocate Memory.";
inline constexpr std::string_view kErrorOpeningFile = "Error Opening File\n";  // + the path

inline constexpr std::string_view kStatusSearching = "Searching";
inline constexpr std::string_view kStatusCompleted = "### Search Completed ###";

inline constexpr std::string_view kNoMatchesLine = "***** No Matches Found *****";
inline constexpr std::string_view kHeaderPrefix = "*** File: ";  // + the path
inline constexpr std::string_view kSeparatorLine = " ";

}  // namespace tessik
