# Holds the rule of the file work's face: outside dbxfile/ and its tests, only the public headers
# of dbxfile are included. Run as `cmake -DSOURCE=<the source tree> -P public_headers.cmake`; names
# every include of another of its headers (the tests' seam aside), and fails when there is one.
cmake_minimum_required(VERSION 3.20)

# The interface and what it is made of, the code page's order of list lines, the folder's own
# files, the callsign hash, and os.h, the floor of its own that every system call goes through.
set(public
  dbxfile.h record.h block.h folderlock.h notices.h wholefile.h
  listorder.h ownfiles.h callhash.h os.h)

# The seams the tests and the benchmarks look inside through (dbxfile_testing, which nothing
# shipped links): for them alone, never for the program, dbxtool or the tools.
set(testing testing.h)
set(testing_folders tests/ bench/)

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
    set(excepted FALSE)
    if(header IN_LIST testing)
      foreach(folder IN LISTS testing_folders)
        string(FIND "${path}" "${folder}" at)
        if(at EQUAL 0)
          set(excepted TRUE)
        endif()
      endforeach()
    endif()
    if(NOT excepted)
      list(APPEND reached "${path}: dbxfile/${header}")
    endif()
  endforeach()
endforeach()

if(reached)
  list(JOIN reached "\n  " listed)
  message(FATAL_ERROR "headers of the file work that are not its face, included from outside it:\n  ${listed}")
endif()
message(STATUS "outside dbxfile/, only its public headers are included")
