# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS):
# stops when the staged tree holds no three.js for the report's 3D view.
file(GLOB_RECURSE three "${CPACK_TEMPORARY_DIRECTORY}/*/share/survey-tools/three/three.min.js")
if(NOT three)
  message(FATAL_ERROR
    "The package would have no 3D view: three.js is not in the build "
    "(share/survey-tools/three/three.min.js). Install it and build again:\n"
    "  . scripts/lib.sh; need_npm_view\n"
    "  cmake --build build -j && (cd build && cpack)")
endif()
