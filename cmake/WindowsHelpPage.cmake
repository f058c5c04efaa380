# cmake -DSOURCE=... -DTARGET=... -P WindowsHelpPage.cmake: the help page of the Windows package,
# made from the one page both builds share. What holds for Linux alone stands between
# <!--linux--> and <!--/linux-->, and is left out here; what holds for Windows alone stands in a
# comment <!--windows ... windows-->, which the Linux page keeps hidden and this page shows.
file(READ "${SOURCE}" page)
string(REGEX REPLACE "<!--linux-->([^<]|<[^!]|<![^-]|<!-[^-]|<!--[^/])*<!--/linux-->" "" page "${page}")
string(REGEX REPLACE "<!--windows[ \t\r\n]" "" page "${page}")
string(REGEX REPLACE "[ \t\r\n]windows-->" "" page "${page}")
if(page MATCHES "<!--linux-->|<!--/linux-->")
  message(FATAL_ERROR "${SOURCE}: a Linux passage without its end")
endif()
file(WRITE "${TARGET}" "${page}")
