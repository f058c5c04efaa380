# The manual pages of the program and of dbxtool, and dbxtool's bash completion, installed where
# man and bash-completion look for them. Included from the top CMakeLists.txt after
# GNUInstallDirs.
install(FILES ${PROJECT_SOURCE_DIR}/docs/quintara.1 ${PROJECT_SOURCE_DIR}/docs/dbxtool.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/dbxtool.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dbxtool)
