# Writes the build texts of oxBuildInfo into OUTPUT: version, the version after it, build
# number, build time and date, commit id. Runs at every build (cmake -P), so that a new
# commit or a new day is stamped without configuring again; the file is rewritten only
# when one of them changed, so an unchanged tree rebuilds nothing. The build time is the
# time of that rewrite. Without git the commit is all zeros and the number 0.
#   cmake -DOUTPUT=<header> -DSOURCE_DIR=<repository> -DVERSION=<major.minor.patch> -P oxBuildTexts.cmake

execute_process(COMMAND git rev-parse HEAD
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
  string(REPEAT "0" 40 commit)
endif()
execute_process(COMMAND git rev-list --count HEAD
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT number MATCHES "^[0-9]+$")
  set(number "0")
endif()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
math(EXPR next_patch "${patch} + 1")

# The compiler's date form: "May  7 2026" (day padded to two characters with a blank).
string(TIMESTAMP month "%b" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
string(REGEX REPLACE "^0" " " day "${day}")

set(stamped "#pragma once
#define OX_VERSION_TEXT \"${VERSION}\"
#define OX_SECOND_VERSION_TEXT \"${major}.${minor}.${next_patch}\"
#define OX_BUILD_NUMBER_TEXT \"${number}\"
#define OX_BUILD_DATE_TEXT \"${month} ${day} ${year}\"
#define OX_GIT_COMMIT_TEXT \"${commit}\"
")
set(time_pattern "#define OX_BUILD_TIME_TEXT \"[0-9]*\"\n")

if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
  string(REGEX REPLACE "${time_pattern}" "" previous "${previous}")
  if(previous STREQUAL stamped)
    return()
  endif()
endif()
string(TIMESTAMP seconds "%s" UTC)
file(WRITE ${OUTPUT} "${stamped}#define OX_BUILD_TIME_TEXT \"${seconds}\"\n")
