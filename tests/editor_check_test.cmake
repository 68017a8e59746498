# Run with cmake -P: the build's check of TESSIK_EDITOR, over paths that can and cannot be
# started.
include(${CMAKE_CURRENT_LIST_DIR}/../results/editor_check.cmake)

# A scratch directory of this run's own, so that runs at the same time keep apart.
execute_process(COMMAND mktemp -d "${CMAKE_CURRENT_BINARY_DIR}/editor-check-XXXXXX"
  OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${scratch}/plain-file" "")
file(WRITE "${scratch}/script" "#!/bin/sh\n")
file(CHMOD "${scratch}/script" PERMISSIONS OWNER_READ OWNER_EXECUTE)

set(cases
  "${scratch}/script|"
  "${scratch}/plain-file|is not executable"
  "${scratch}|is a directory"
  "${scratch}/missing|does not exist"
  "xdg-open|is not an absolute path")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 path)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 1)
    list(GET parts 1 expected)
  endif()
  tessik_editor_problem("${path}" problem)
  if(NOT problem STREQUAL expected)
    message(FATAL_ERROR "${path}: expected \"${expected}\", got \"${problem}\"")
  endif()
endforeach()
file(REMOVE_RECURSE "${scratch}")
