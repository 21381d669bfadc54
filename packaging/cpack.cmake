# Packages made from the install rules: "make deb" runs cpack -G DEB in a build
# configured for /usr. The package holds what "cmake --install" puts there,
# plus what only a package has: the install-kind file the update dialog reads,
# and Debian's copyright and changelog (added by stage.cmake).
set(ZV_PACKAGE_MAINTAINER "${ZV_BRAND_PUBLISHER} <packages@${ZV_UPDATE_DOMAIN}>" CACHE STRING
    "Maintainer field of the packages")

set(CPACK_PACKAGE_NAME zorvia)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ZV_BRAND_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${ZV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop PDF toolbox and command line")
# Lines of at most 80 characters, as a terminal shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Reads, annotates, fills, reorganises, compresses, signs and converts PDF"
       "files in a GTK 4 and libadwaita application with document tabs and 26"
       "document tools. The same program compresses, merges, extracts text from"
       "and rasterizes PDFs from the command line. Everything happens on local"
       "files.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZV_BRAND_WEBSITE}")
# The renderer and the install-kind file have absolute places, so the package
# tree is laid out with DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage.cmake")
# What stage.cmake needs at packaging time.
set(CPACK_ZV_PACKAGED_DIR "${ZV_PACKAGED_DIR}")
set(CPACK_ZV_RELEASE_DATE "${ZV_RELEASE_DATE}")
set(CPACK_ZV_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_ZV_PUBLISHER "${ZV_BRAND_PUBLISHER}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the shared libraries the program and the renderer
# link, through dpkg-shlibdeps in stage.cmake: CPack's own run of it would
# also add ldconfig calls for any library below /usr/lib, and ours is private.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# Read aloud talks to speech-dispatcher, which it starts itself when needed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "GPL-3.0-or-later")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Publishing")
set(CPACK_RPM_PACKAGE_URL "${ZV_BRAND_WEBSITE}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Directories the system already owns (the icon theme's among them) stay out
# of the package's file list.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/applications /usr/share/metainfo /usr/share/icons /usr/share/icons/hicolor
    /usr/lib)
foreach(dir scalable symbolic 128x128 256x256 512x512)
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/icons/hicolor/${dir}
       /usr/share/icons/hicolor/${dir}/apps)
endforeach()
# The debug-info links belong to a debug package, which this build does not make.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
