# Checks that the version in VERSION is the one CMake's project, the help
# text (matlab/floodsum.m) and the README's package file name show.
#   cmake -DROOT=<repository> -DPROJECT_VERSION=<x.y.z> -P check_version.cmake
file(STRINGS ${ROOT}/VERSION version LIMIT_COUNT 1)
if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION holds '${version}', not X.Y.Z")
endif()
set(failures "")
if(NOT PROJECT_VERSION STREQUAL version)
  string(APPEND failures "\n  CMakeLists.txt: project version ${PROJECT_VERSION}")
endif()

# Every mention matching `pattern` in `file` must name `version`, and there
# must be one at least.
function(check file pattern prefix)
  file(READ ${ROOT}/${file} text)
  string(REGEX MATCHALL "${pattern}" mentions "${text}")
  if(NOT mentions)
    string(APPEND failures "\n  ${file}: no version")
  endif()
  foreach(mention IN LISTS mentions)
    if(NOT mention STREQUAL "${prefix}${version}")
      string(APPEND failures "\n  ${file}: ${mention}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
check(matlab/floodsum.m "floodsum [0-9]+\\.[0-9]+\\.[0-9]+" "floodsum ")
check(README.md "floodsum-[0-9]+\\.[0-9]+\\.[0-9]+" "floodsum-")

if(failures)
  message(FATAL_ERROR "VERSION says ${version}, but:${failures}")
endif()
message(STATUS "version ${version} agrees everywhere")
