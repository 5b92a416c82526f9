# Installation like a Linux tool: the programs and tools in bin, a man page
# per program in man1, the README and the contrib/ examples in the package's
# doc directory; and a Debian package of the same with cpack -G DEB.
include(GNUInstallDirs)

foreach(program IN ITEMS orvpack listbin ctltovar up21to30 up33to40 up4xto50 orvinstall orvcheck orvmsg
                         mksample orvcodec uidemo)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

file(GLOB orv_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1)
install(FILES ${orv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/contrib/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/contrib)

set(CPACK_PACKAGE_NAME orvbbs)
set(CPACK_PACKAGE_VERSION 5.0.0)
set(CPACK_PACKAGE_CONTACT "OrvBBS maintainers <sysop@orvbbs.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "OrvBBS maintenance suite: message base packer, converters, installer")
set(CPACK_PACKAGE_DESCRIPTION
    "The seven maintenance programs of the OrvBBS bulletin-board system (orvpack, listbin,\n\
ctltovar, up21to30, up33to40, up4xto50, orvinstall) and orvcheck, running natively beside\n\
BBS nodes that run under a DOS emulator on the same files, and orvmsg to read, export and post messages.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the programs' shared libraries (libc, libstdc++, ncursesw).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosemu2 | dosbox-x")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
