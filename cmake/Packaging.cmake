# What `cmake --install` and `cpack` put where: the engine, the terminal client
# and the signed catalogue the engine verifies at start.
#
# The client starts the engine from beside itself, so both go to bin/. The
# engine looks for "rules.json" and "rules.json.sig" beside itself first and
# then in ../share/dravik (newCatalogStore), so these two folders are fixed
# rather than taken from GNUInstallDirs: a changed CMAKE_INSTALL_DATADIR would
# install a catalogue the engine never finds. On Windows the catalogue sits
# beside the .exe files, as in the build.

set(DRAVIK_PACKAGE_MAINTAINER "Dravik maintainers <maintainers@dravik.invalid>" CACHE STRING
    "Maintainer field of the Debian package: a name and an e-mail address")

if(WIN32)
  set(dravik_catalog_destination bin)
else()
  set(dravik_catalog_destination share/dravik)
endif()
install(TARGETS dravik-core dravik RUNTIME DESTINATION bin)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/rules.json
              ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/rules.json.sig
        DESTINATION ${dravik_catalog_destination})

if(NOT WIN32)
  # `cpack -G DEB` in the build folder makes dravik_<version>_<arch>.deb of the
  # same files under /usr; dpkg-shlibdeps (dpkg-dev, with `file`) writes its
  # dependencies from the libraries the two executables load.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME dravik)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "find what developer tools leave on the disk and move it to the Trash")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "dravik scans a folder for the caches of developer tools and the build outputs and\n"
      "dependency folders of projects, shows them with their sizes and moves what the user\n"
      "chooses to the freedesktop Trash. It never deletes anything.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DRAVIK_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
