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
// "Waiting for PATH: no answer for N s", while one request of the search waits for a server.
inline constexpr std::string_view kStatusWaitingFor = "Waiting for ";       // + the path
inline constexpr std::string_view kStatusNoAnswerFor = ": no answer for ";  // + N + " s"

inline constexpr std::string_view kNoMatchesLine = "***** No Matches Found *****";
inline constexpr std::string_view kHeaderPrefix = "*** File: ";  // + the path
inline constexpr std::string_view kSeparatorLine = " ";

}  // namespace tessik
