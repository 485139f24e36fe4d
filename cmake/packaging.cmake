# Install rules and the CPack packages. Only the program, the README and the sample input files
# are installed: no test, benchmark or fuzz program, and no output a run left in examples/.

# Under a prefix (the Debian package's /usr), the program goes into bin/ and the documents into
# share/doc/vornel; the Windows zip holds the same files side by side at its top.
if(WIN32)
  set(VORNEL_INSTALL_BINDIR .)
  set(VORNEL_INSTALL_DOCDIR .)
else()
  include(GNUInstallDirs)
  set(VORNEL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VORNEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

# Installing and packaging build nothing, so that a package never waits for the tests and the
# benchmarks to be built: build the program first (cmake --build --target vornel).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS vornel RUNTIME DESTINATION ${VORNEL_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${VORNEL_INSTALL_DOCDIR})
install(FILES examples/vornel.dat examples/uso.asc examples/perm.asc examples/bacini.asc
        DESTINATION ${VORNEL_INSTALL_DOCDIR}/examples)

# --- packages: a .deb on Debian, a .zip from the Windows cross build
set(CPACK_PACKAGE_NAME vornel)
set(CPACK_PACKAGE_VENDOR "VORNEL developers")
set(CPACK_PACKAGE_CONTACT "VORNEL developers <vornel@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Curve Number of a raster and mean CN of each drainage basin")
# Each line is a line of the Debian package's long description.
set(CPACK_PACKAGE_DESCRIPTION "A console batch program for hydrologists. For every cell of a
raster it takes the land-use class and the permeability class, looks the pair up in a
Curve Number table, writes the CN raster as an ESRI ASCII grid and reports the
mean CN of every drainage basin. The README and a sample run folder come with it.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The files at the zip's top, not in a folder named after the package.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  # dpkg-shlibdeps (Debian's dpkg-dev) fills Depends with the libraries the program links.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
