# Run at install time: writes the desktop entry with the whole path of the start script in
# Exec=, for the prefix this install goes to (`cmake --install --prefix` may name another one
# than the build was configured with), so that the desktop starts the program even when the
# prefix's bin folder is not on its PATH. Set before it is included:
#   QUINTARA_DESKTOP_TEMPLATE  the entry, with @QUINTARA_EXEC@ where Exec='s value goes
#   QUINTARA_DESKTOP_STAGING   a folder of the build where the entry is written first
#   QUINTARA_BINDIR, QUINTARA_DATADIR  GNUInstallDirs' folders, relative to the prefix or whole

function(quintara_under_prefix folder out)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

# One argument as a desktop entry's Exec= line writes it: quoted when it holds a reserved
# character, with " ` $ \ escaped inside the quotes; then every backslash doubled once more for
# the escapes of the entry's strings, and % written %%.
function(quintara_exec_argument path out)
  if(path MATCHES "[\n\r\t]")
    message(FATAL_ERROR "The install prefix holds a line break or a tab, which a desktop entry cannot: ${path}")
  endif()
  set(quoted FALSE)
  foreach(reserved IN ITEMS " " "\"" "'" "\\" ">" "<" "~" "|" "&" ";" "$" "*" "?" "#" "(" ")" "`")
    string(FIND "${path}" "${reserved}" at)
    if(NOT at EQUAL -1)
      set(quoted TRUE)
    endif()
  endforeach()
  set(argument "${path}")
  if(quoted)
    string(REPLACE "\\" "\\\\" argument "${argument}")
    foreach(special IN ITEMS "\"" "`" "$")
      string(REPLACE "${special}" "\\${special}" argument "${argument}")
    endforeach()
    set(argument "\"${argument}\"")
  endif()
  string(REPLACE "\\" "\\\\" argument "${argument}")
  string(REPLACE "%" "%%" argument "${argument}")
  set(${out} "${argument}" PARENT_SCOPE)
endfunction()

quintara_under_prefix("${QUINTARA_BINDIR}" quintara_bindir)
quintara_under_prefix("${QUINTARA_DATADIR}" quintara_datadir)
quintara_exec_argument("${quintara_bindir}/quintara-start" QUINTARA_EXEC)
# One staging folder a prefix, so that two installs to different prefixes keep apart.
string(MD5 quintara_prefix_key "${CMAKE_INSTALL_PREFIX}")
set(quintara_entry "${QUINTARA_DESKTOP_STAGING}/${quintara_prefix_key}/quintara.desktop")
configure_file("${QUINTARA_DESKTOP_TEMPLATE}" "${quintara_entry}" @ONLY)
# file(INSTALL) honours DESTDIR and lists the file in the install manifest, as install(FILES) does.
file(INSTALL DESTINATION "${quintara_datadir}/applications" TYPE FILE FILES "${quintara_entry}")
