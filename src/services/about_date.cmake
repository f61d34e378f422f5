# Writes the About box's date of build, in its own words, into OUTPUT (about_date.h): the day of
# the release, that is of SOURCE_DATE_EPOCH when it is set, else of the last commit of the
# sources in SOURCE_DIR, else of this build. Run at every build, not when the tree is
# configured, so that a tree that is built again after a commit says the new commit's day; the
# file is written only when the day changes, so that nothing is built again for it otherwise.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P about_date.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    endif()
  endif()
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH.
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP month "%m" UTC)
string(TIMESTAMP year "%Y" UTC)
string(REGEX REPLACE "^0" "" day "${day}")
string(REGEX REPLACE "^0" "" month "${month}")
set(months января февраля марта апреля мая июня июля августа сентября октября ноября декабря)
math(EXPR month_index "${month} - 1")
list(GET months ${month_index} month_name)
set(text "#pragma once\n\n// Written by about_date.cmake at every build: the day of the release.\n#define BOMCUT_ABOUT_DATE L\"${day} ${month_name} ${year} года\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
