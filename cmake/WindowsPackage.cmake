# The Windows programs as Windows shows them: each with its version information, the
# application manifest (winpack/quintara.manifest) and an icon, compiled from
# winpack/version.rc.in by the resource compiler.
set(QUINTARA_WINPACK ${CMAKE_BINARY_DIR}/winpack)
string(REPLACE "." ";" quintara_version_parts "${PROJECT_VERSION}")
list(GET quintara_version_parts 0 quintara_major)
list(GET quintara_version_parts 1 quintara_minor)
math(EXPR quintara_minor "${quintara_minor}")  # "01" is 1
set(QUINTARA_VERSION_COMMAS "${quintara_major},${quintara_minor},0,0")
set(QUINTARA_VERSION_DOTS "${quintara_major}.${quintara_minor}.0.0")
set(QUINTARA_MANIFEST ${QUINTARA_WINPACK}/quintara.manifest)
configure_file(${PROJECT_SOURCE_DIR}/winpack/quintara.manifest ${QUINTARA_MANIFEST} @ONLY)

# quintara_windows_program(TARGET DESCRIPTION [ICON]): ICON gives the program the program's icon,
# for those whose own resources have none.
function(quintara_windows_program target description)
  set(QUINTARA_FILE_DESCRIPTION "${description}")
  set(QUINTARA_FILE_NAME "${target}")
  set(QUINTARA_ICON_LINE "")
  if(ARGN STREQUAL "ICON")
    set(QUINTARA_ICON_LINE "1 ICON \"${PROJECT_SOURCE_DIR}/resources/quintara.ico\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/winpack/version.rc.in ${QUINTARA_WINPACK}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${QUINTARA_WINPACK}/${target}.rc)
  set_source_files_properties(${QUINTARA_WINPACK}/${target}.rc PROPERTIES OBJECT_DEPENDS
    "${QUINTARA_MANIFEST};${PROJECT_SOURCE_DIR}/resources/quintara.ico")
endfunction()

quintara_windows_program(quintara "Quintara, the amateur-radio station directory")
quintara_windows_program(dbxtool "dbxtool, the station directory from the command line" ICON)
quintara_windows_program(i_view32 "The picture viewer of Quintara" ICON)

# The shipped files, in Quintara/ under the build: the three programs without their debug
# information (kept beside them in debug/, each program naming its file by a debug link), the
# help page written for Windows from the page both builds share (cmake/WindowsHelpPage.cmake), and the first-steps text README.txt with Windows' line ends (for the zip alone:
# the installer's Start menu says where to begin). From them quintara-windows.zip, a folder to unpack anywhere, and quintara.msi,
# the installer (winpack/quintara.wxs).
find_program(QUINTARA_OBJCOPY ${MINGW_TRIPLET}-objcopy REQUIRED)
set(QUINTARA_STAGE ${CMAKE_BINARY_DIR}/Quintara)
set(QUINTARA_DEBUG ${CMAKE_BINARY_DIR}/debug)
file(MAKE_DIRECTORY ${QUINTARA_STAGE} ${QUINTARA_DEBUG})
set(quintara_shipped "")
foreach(program quintara dbxtool i_view32)
  add_custom_command(
    OUTPUT ${QUINTARA_STAGE}/${program}.exe ${QUINTARA_DEBUG}/${program}.exe.debug
    COMMAND ${QUINTARA_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${program}.exe.debug
    COMMAND ${QUINTARA_OBJCOPY} --strip-debug --add-gnu-debuglink=${program}.exe.debug
            $<TARGET_FILE:${program}> ${QUINTARA_STAGE}/${program}.exe
    WORKING_DIRECTORY ${QUINTARA_DEBUG}
    DEPENDS ${program}
    COMMENT "Keeping the debug information of ${program}.exe apart")
  list(APPEND quintara_shipped ${QUINTARA_STAGE}/${program}.exe)
endforeach()
add_custom_command(
  OUTPUT ${QUINTARA_STAGE}/quintr_e.htm
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/viewers/quintr_e.htm
          -DTARGET=${QUINTARA_STAGE}/quintr_e.htm -P ${PROJECT_SOURCE_DIR}/cmake/WindowsHelpPage.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/viewers/quintr_e.htm ${PROJECT_SOURCE_DIR}/cmake/WindowsHelpPage.cmake
  COMMENT "Writing the help page for Windows")
add_custom_command(
  OUTPUT ${QUINTARA_STAGE}/README.txt
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/winpack/README.txt -DTARGET=${QUINTARA_STAGE}/README.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/WindowsLineEnds.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/winpack/README.txt ${PROJECT_SOURCE_DIR}/cmake/WindowsLineEnds.cmake)
list(APPEND quintara_shipped ${QUINTARA_STAGE}/quintr_e.htm ${QUINTARA_STAGE}/README.txt)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/quintara-windows.zip
  COMMAND ${CMAKE_COMMAND} -E rm -f quintara-windows.zip
  COMMAND ${CMAKE_COMMAND} -E tar cf quintara-windows.zip --format=zip Quintara/quintara.exe Quintara/dbxtool.exe
          Quintara/i_view32.exe Quintara/quintr_e.htm Quintara/README.txt
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${quintara_shipped}
  COMMENT "Packing quintara-windows.zip")
set(quintara_packages ${CMAKE_BINARY_DIR}/quintara-windows.zip)

# The installer, when wixl (Debian's wixl, of msitools) is there; make windows installs it. Its
# source cannot say that the directory's folder outlives an uninstall, so msibuild marks that
# component permanent afterwards: 276 is 64-bit (256), permanent (16), kept by its registry
# value (4).
find_program(QUINTARA_WIXL wixl)
find_program(QUINTARA_MSIBUILD msibuild)
if(QUINTARA_WIXL AND QUINTARA_MSIBUILD)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/quintara.msi
    COMMAND ${QUINTARA_WIXL} --arch x64 -D Version=${PROJECT_VERSION} -D Files=Quintara -o quintara.msi
            ${PROJECT_SOURCE_DIR}/winpack/quintara.wxs
    COMMAND ${QUINTARA_MSIBUILD} quintara.msi -q
            "UPDATE Component SET Attributes = 276 WHERE Component = 'DirectoryFolder'"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${quintara_shipped} ${PROJECT_SOURCE_DIR}/winpack/quintara.wxs
    COMMENT "Building the installer quintara.msi"
    VERBATIM)
  list(APPEND quintara_packages ${CMAKE_BINARY_DIR}/quintara.msi)
else()
  message(STATUS "wixl and msibuild (msitools) not found: no installer")
endif()
add_custom_target(windows_packages ALL DEPENDS ${quintara_packages})
