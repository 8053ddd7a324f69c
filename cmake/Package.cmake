# The Debian package of kivo and kivod, made by "cpack -G DEB" in a build tree from what the
# install rules put under /usr. scripts/package builds, packs and checks it.

# The systemd unit of kivod, when the tree has one; installed, not enabled.
if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/kivod.service)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kivod.service DESTINATION lib/systemd/system)
endif()

# cpack packs what has been built rather than building every target first, tests included:
# scripts/package builds the installed targets beforehand.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KIVO_PACKAGE_MAINTAINER "kivo maintainers <maintainers@kivocloud.app>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KIVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "terminal client for the kivocloud notebook service, and a stand-in server")
# Lines of the long description, as the control file wants them: under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "kivo captures notes, to-dos, vocabulary words and grammar sentences from the"
       "terminal, files them under a tree of tags, and browses them, a knowledge base and"
       "news feeds in a full-screen list."
       "kivod is a self-hostable stand-in of the service: one program over one SQLite"
       "file, serving HTTP or HTTPS.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIVO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries the programs link are found by dpkg-shlibdeps. kivo loads libcurl with dlopen() on
# its first network call, which dpkg-shlibdeps cannot see; 7.85.0 brought CURLOPT_PROTOCOLS_STR.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# kivod serves without them, answering word lookups with an error without WordNet's files
# (/usr/share/wordnet) and leaving pronunciations out without espeak-ng on PATH.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wordnet-base, espeak-ng")

include(CPack)
