// The texts the search shows the user, exactly as they must read.
#pragma once

#include <string_view>

namespace tessik {

inline constexpr std::string_view kSearchStringRequired = "A Search String Must Be Entered.";
inline constexpr std::string_view kFileSpecRequired = "A File Spec Must Be Entered.";
inline constexpr std::string_view kInvalidSearchString = "Invalid Search String Specified.";
inline constexpr std::string_view kUnableToAllocate = "Unable to Allocate Memory.";
// A message about a path: its words and a newline, then the path. Where a message must
// stand on one line (tessik-batch), the words alone come before the path.
inline constexpr std::string_view kErrorOpeningFile = "Error Opening File\n";
inline constexpr std::string_view kErrorOpeningDirectory = "Error Opening Directory\n";

// The words of such a message, without the newline that ends them.
constexpr std::string_view WordsOf(std::string_view aboutPath) {
  return aboutPath.substr(0, aboutPath.size() - 1);
}

inline constexpr std::string_view kStatusSearching = "Searching";
inline constexpr std::string_view kStatusCompleted = "### Search Completed ###";
// "Waiting for PATH: no answer for N s", while one request of the search waits for a server.
inline constexpr std::string_view kStatusWaitingFor = "Waiting for ";       // + the path
inline constexpr std::string_view kStatusNoAnswerFor = ": no answer for ";  // + N + " s"

inline constexpr std::string_view kNoMatchesLine = "***** No Matches Found *****";
inline constexpr std::string_view kHeaderPrefix = "*** File: ";  // + the path
inline constexpr std::string_view kSeparatorLine = " ";

}  // namespace tessik
