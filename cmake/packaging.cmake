# The Debian package of the programs, made by CPack's DEB generator:
# sorvel_<version>_amd64.deb with the install component "programs" (see
# cmake/install.cmake) under /usr. scripts/package.sh makes it, with the
# Windows zip, from a build of its own.
set(CPACK_PACKAGE_NAME sorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Sorvel developers")
# The same maintainer as in packaging/changelog.
set(CPACK_PACKAGE_CONTACT "the Sorvel developers <sorvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert wave files into Dialogic VOX (ADPCM) prompts")
set(CPACK_PACKAGE_DESCRIPTION [[
Sorvel converts wave files into Dialogic VOX files: headerless streams of
4-bit Dialogic ADPCM codes, as telephony voice boards and IVR systems play
them. Given file names or patterns, it writes one .vox file beside each
input and reports each file's progress and outcome.

Sorvel-decode decodes a VOX file back into a wave file exactly as a voice
board plays it, to hear a prompt before it goes on the board.]])

# Only the programs' component; built, stripped and installed under /usr.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};programs;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories as Debian wants them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the shared libraries the programs use, found by
# dpkg-shlibdeps (Debian package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
