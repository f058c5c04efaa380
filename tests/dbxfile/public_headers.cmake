# Holds the rule of the file work's face: outside dbxfile/ and its tests, only the public headers
# of dbxfile are included. Run as `cmake -DSOURCE=<the source tree> -P public_headers.cmake`; names
# every include of another of its headers, and fails when there is one that is no exception.
cmake_minimum_required(VERSION 3.20)

# The interface and what it is made of, the code page's order of list lines, the folder's own
# files, the callsign hash, and os.h, the floor of its own that every system call goes through.
set(public
  dbxfile.h record.h block.h folderlock.h notices.h wholefile.h
  listorder.h ownfiles.h callhash.h os.h)

# What only tests and benchmarks may look at inside the file work (the library dbxfile_testing).
set(test_only testing.h)

# Includes that stay for now, each a folder (or file) and a header: the next step empties this list.
# dbxtool/ takes the journal's names and journalLeft() from dbxfile.h, and publishes a new
# directory through publishDirectory(); the tests that plant a journal with the Journal class,
# and the fuzz target of the journal, move to the file work's own tests.
set(exceptions
  "dbxtool/:journal.h"
  "tests/shell/:journal.h"
  "tests/support/:journal.h"
  "tests/fuzz/:journal.h"
  "bench/:journal.h")

if(NOT SOURCE)
  message(FATAL_ERROR "SOURCE, the source tree, is not given")
endif()
file(GLOB tops RELATIVE ${SOURCE} ${SOURCE}/*)
set(files)
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY ${SOURCE}/${top} OR top MATCHES "^(\\.|build)" OR top STREQUAL "dbxfile")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${SOURCE} ${SOURCE}/${top}/*.h ${SOURCE}/${top}/*.cpp ${SOURCE}/${top}/*.hpp)
  list(APPEND files ${found})
endforeach()

set(reached)
set(used)
foreach(path IN LISTS files)
  if(path MATCHES "^tests/dbxfile/")
    continue()
  endif()
  file(STRINGS ${SOURCE}/${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]dbxfile/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*[\"<]dbxfile/([^\">]+)[\">].*" "\\1" header "${line}")
    if(header IN_LIST public)
      continue()
    endif()
    if(header IN_LIST test_only AND path MATCHES "^(tests|bench)/")
      continue()
    endif()
    set(excepted FALSE)
    foreach(exception IN LISTS exceptions)
      string(REPLACE ":" ";" parts "${exception}")
      list(GET parts 0 where)
      list(GET parts 1 allowed)
      string(FIND "${path}" "${where}" at)
      if(at EQUAL 0 AND header STREQUAL allowed)
        set(excepted TRUE)
        list(APPEND used "${exception}")
      endif()
    endforeach()
    if(NOT excepted)
      list(APPEND reached "${path}: dbxfile/${header}")
    endif()
  endforeach()
endforeach()

foreach(exception IN LISTS exceptions)
  if(NOT exception IN_LIST used)
    message(STATUS "an exception no longer needed, to be taken out: ${exception}")
  endif()
endforeach()
if(reached)
  list(JOIN reached "\n  " listed)
  message(FATAL_ERROR "headers of the file work that are not its face, included from outside it:\n  ${listed}")
endif()
message(STATUS "outside dbxfile/, only its public headers are included")
