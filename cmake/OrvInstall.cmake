# Installation like a Linux tool: the programs and tools in bin, a man page
# per program in man1, the README and the contrib/ examples in the package's
# doc directory; and a Debian package of the same with cpack -G DEB.
include(GNUInstallDirs)

# uidemo is a demonstration of the UI library: it stays in the build tree.
foreach(program IN ITEMS orvpack listbin ctltovar up21to30 up33to40 up4xto50 orvinstall orvcheck
                         orvmsg mksample orvcodec)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Man pages and the changelog go out compressed (gzip -9n: no name or time
# stamp, so that the same sources give the same bytes), as Debian wants them.
file(GLOB orv_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1)
set(orv_compressed_docs)
foreach(source IN LISTS orv_man_pages ITEMS ${PROJECT_SOURCE_DIR}/doc/debian/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
                     COMMAND gzip -9n -c ${source} > ${compressed}
                     DEPENDS ${source} VERBATIM)
  list(APPEND orv_compressed_docs ${compressed})
endforeach()
add_custom_target(orv_compressed_docs ALL DEPENDS ${orv_compressed_docs})
list(FILTER orv_compressed_docs INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${orv_compressed_docs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/doc/debian/copyright
        ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/contrib/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/contrib
        PATTERN "*.in" EXCLUDE)
# The systemd units name the programs where this installation puts them
# (/usr/bin from the Debian package, /usr/local/bin from `cmake --install`):
# they are made from their templates when installing, under the prefix then
# in force.
file(GLOB orv_unit_templates CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/contrib/*.in)
install(CODE "
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(ORV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  else()
    set(ORV_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
  foreach(template ${orv_unit_templates})
    get_filename_component(unit \"\${template}\" NAME_WLE)
    configure_file(\"\${template}\" \"${CMAKE_BINARY_DIR}/contrib/\${unit}\" @ONLY)
    file(INSTALL \"${CMAKE_BINARY_DIR}/contrib/\${unit}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/contrib\")
  endforeach()
")

set(CPACK_PACKAGE_NAME orvbbs)
set(CPACK_PACKAGE_VERSION 5.0.0)
set(CPACK_PACKAGE_CONTACT "OrvBBS maintainers <sysop@orvbbs.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maintenance programs of the OrvBBS bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION
    "The seven maintenance programs of the OrvBBS bulletin-board system\n\
(orvpack, listbin, ctltovar, up21to30, up33to40, up4xto50, orvinstall),\n\
orvcheck to check and repair and orvmsg to read, export and post\n\
messages, running natively beside BBS nodes that run under a DOS\n\
emulator on the same files.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the programs' shared libraries (libc, libstdc++, ncursesw).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosemu2 | dosbox-x")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
