# The layers of the build.
#
#   morvane_warnings        the warning flags every target of ours compiles with (PRIVATE link)
#   morvane_core_library()  a core target: standard library, Eigen, common; PCL/OpenCV only inside its
#                           .cpp files; NO Qt and NO OpenSceneGraph. The build holds this: Qt is not on
#                           a core target's include path (it links no Qt, and PCL comes as
#                           morvane_pcl, without the Qt folders VTK would bring), and the folder
#                           cmake/core_guard stands first on it, whose stand-ins for the OpenSceneGraph
#                           headers every OpenSceneGraph header includes stop the compile with
#                           "core targets may not include OpenSceneGraph".
#   morvane_core_guard()    the same guard for any other target (a core test program, a benchmark).
#
# Adapter targets (scene nodes, handlers, widgets, window slots) are ordinary libraries that link
# their folder's core: `<folder>` links `<folder>_core`.

add_library(morvane_warnings INTERFACE)
target_compile_options(morvane_warnings INTERFACE -Wall -Wextra)

# Every test program registered with ctest compiles with the warnings too; checked once the whole tree
# is configured, so a new test program that forgets them stops the configure.
function(morvane_check_test_warnings)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
    foreach(test IN LISTS tests)
      if(TARGET ${test})
        get_target_property(libs ${test} LINK_LIBRARIES)
        if(NOT "morvane_warnings" IN_LIST libs)
          message(FATAL_ERROR "test program ${test} does not link morvane_warnings")
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morvane_check_test_warnings)

set(MORVANE_CORE_GUARD_DIR ${CMAKE_CURRENT_LIST_DIR}/core_guard CACHE INTERNAL "")

# Libraries a core target may never link (directly; what they bring is refused by the guard too).
set(MORVANE_NOT_IN_CORE
    "^(Qt5::.*|morvane_osg|scene|appsettings|morvane_app|ribbon|cloud|cloud_dialogs|slicing|analysis|draw2d|draw3d|morvane_testing|morvane_view_test_main)$")

function(morvane_core_guard target)
  target_include_directories(${target} BEFORE PRIVATE ${MORVANE_CORE_GUARD_DIR})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# morvane_core_library(<name> SOURCES <files...> [PUBLIC <libs...>] [PRIVATE <libs...>])
#   A static core library: links Eigen and `common` publicly and the warnings privately, plus the
#   given libraries (PCL as morvane_pcl and OpenCV only PRIVATE, for the .cpp files that need them).
function(morvane_core_library name)
  cmake_parse_arguments(CORE "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  foreach(lib IN LISTS CORE_PUBLIC CORE_PRIVATE)
    if(lib MATCHES "${MORVANE_NOT_IN_CORE}")
      message(FATAL_ERROR "core target ${name} may not link ${lib} (no Qt, no OpenSceneGraph in a core target)")
    endif()
  endforeach()
  add_library(${name} STATIC ${CORE_SOURCES})
  morvane_core_guard(${name})
  set(base Eigen3::Eigen)
  if(NOT name STREQUAL "common")
    list(APPEND base common)
  endif()
  target_link_libraries(${name} PUBLIC ${base} ${CORE_PUBLIC} PRIVATE morvane_warnings ${CORE_PRIVATE})
endfunction()

# Tests that prove the guard on a real core target: two probe libraries made with
# morvane_core_library (left out of the normal build) that link PCL as the real core targets do, one
# including an OpenSceneGraph header and one including Qt; building either must fail, with the
# guard's message or for want of Qt on the path.
function(morvane_add_core_guard_tests)
  set(dir ${CMAKE_BINARY_DIR}/core_guard_check)
  file(WRITE ${dir}/includes_osg.cpp "#include <osg/Vec3d>\nint probe() { return 0; }\n")
  file(WRITE ${dir}/includes_qt.cpp "#include <QString>\nint probe() { return 0; }\n")
  foreach(kind osg qt)
    morvane_core_library(core_guard_probe_${kind} SOURCES ${dir}/includes_${kind}.cpp PRIVATE morvane_pcl)
    set_target_properties(core_guard_probe_${kind} PROPERTIES EXCLUDE_FROM_ALL ON)
    add_test(NAME core_guard_refuses_${kind}
             COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target core_guard_probe_${kind})
  endforeach()
  set_tests_properties(core_guard_refuses_osg PROPERTIES
    PASS_REGULAR_EXPRESSION "core targets may not include OpenSceneGraph")
  set_tests_properties(core_guard_refuses_qt PROPERTIES PASS_REGULAR_EXPRESSION "QString: No such file")
endfunction()
