# `cpack` in the build folder makes a .deb of what `cmake --install` installs,
# under /usr; dpkg-shlibdeps works out the libraries it depends on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME survey-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Survey tools developers <survey-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Registration of GPS-placed laser-scanning surveys (varnel, with survey_report) and BOV converters (tarvik, quendle)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package without three.js would make reports without their 3D view: cpack
# stops and says how to get it.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_needs_three.cmake)
include(CPack)
