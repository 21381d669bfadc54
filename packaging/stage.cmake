# Run by cpack after the install into the package tree and before the package
# is built: adds the files that only a package has.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# How this copy was installed, read by the update dialog.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(kind deb)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(kind rpm)
else()
  return()
endif()
file(WRITE "${root}${CPACK_ZV_PACKAGED_DIR}/install-kind" "${kind}\n")

if(kind STREQUAL "deb")
  # Depends: what dpkg-shlibdeps makes of every ELF file in the package. It
  # reads debian/control where it runs, and takes the folder holding DEBIAN/
  # as the package's root (there only while it runs).
  set(shlibdeps_dir "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
  file(MAKE_DIRECTORY "${shlibdeps_dir}/debian" "${root}/DEBIAN")
  file(WRITE "${shlibdeps_dir}/debian/control"
       "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
  set(elf_files)
  foreach(f IN LISTS files)
    file(READ "${f}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${f}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
                  WORKING_DIRECTORY "${shlibdeps_dir}"
                  OUTPUT_VARIABLE substvars OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}/DEBIAN")
  string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${substvars}")
  if(CPACK_DEBIAN_PACKAGE_DEPENDS STREQUAL substvars OR CPACK_DEBIAN_PACKAGE_DEPENDS STREQUAL "")
    message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies: ${substvars}")
  endif()

  set(doc "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${doc}")

  # copyright: the program's licence, and the fonts it embeds with theirs.
  file(READ "${CPACK_ZV_SOURCE_DIR}/core/fonts/licenses/NotoSansSC-JP-KR.txt" ofl)
  string(REGEX REPLACE "^.*\n(SIL OPEN FONT LICENSE)" "\\1" ofl "${ofl}")
  string(REGEX REPLACE "[ \t]+\n" "\n" ofl "${ofl}")
  string(REGEX REPLACE "\n+$" "" ofl "${ofl}")
  # Blank lines of a licence text are written as a lone dot.
  string(REGEX REPLACE "\n\n" "\n.\n" ofl "${ofl}")
  string(REGEX REPLACE "\n\n" "\n.\n" ofl "${ofl}")
  string(REGEX REPLACE "\n" "\n " ofl " ${ofl}")
  string(SUBSTRING "${CPACK_ZV_RELEASE_DATE}" 0 4 year)
  set(ZV_OFL_TEXT "${ofl}")
  set(ZV_YEAR "${year}")
  set(ZV_PUBLISHER "${CPACK_ZV_PUBLISHER}")
  set(ZV_WEBSITE "${CPACK_PACKAGE_HOMEPAGE_URL}")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright.in" "${doc}/copyright" @ONLY)

  # changelog.gz: one entry for the packaged version (a native package).
  execute_process(COMMAND date -u -R -d "${CPACK_ZV_RELEASE_DATE} 12:00:00"
                  OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE "${doc}/changelog"
       "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
       "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
       " -- ${CPACK_PACKAGE_CONTACT}  ${when}\n")
  execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE
       GROUP_READ WORLD_READ)
endif()
