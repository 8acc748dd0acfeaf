# The Debian package of what `cmake --install` puts in place: `cpack -G DEB` in a release tree.
# The libraries the program links come from dpkg-shlibdeps; Depends adds what it needs at run time
# without linking it: the colour emoji font, for emoji that people type into notes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessellarium)
set(CPACK_PACKAGE_CONTACT "Tessellarium")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private notes, encrypted on your device")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")
include(CPack)
