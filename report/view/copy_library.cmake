# cmake -DFROM=DIR -DTO=DIR -P copy_library.cmake: copies the files of three.js
# the 3D view loads from the npm package FROM (node_modules/three) into TO,
# side by side; does nothing when FROM lacks them (the report then leaves the
# view out and says so).
set(files build/three.min.js examples/js/controls/OrbitControls.js LICENSE)
foreach(f ${files})
  if(NOT EXISTS "${FROM}/${f}")
    return()
  endif()
endforeach()
file(MAKE_DIRECTORY "${TO}")
foreach(f ${files})
  get_filename_component(name "${f}" NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FROM}/${f}" "${TO}/${name}")
endforeach()
