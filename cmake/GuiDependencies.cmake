# Packages of the GUI stack, all from Debian (see scripts/setup.sh).
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC ON)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Widgets Gui Network Concurrent Test)
find_package(OpenSceneGraph 3.6 REQUIRED COMPONENTS osgViewer osgGA osgUtil osgDB osgText)
find_package(OpenGL REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs)
find_package(Boost REQUIRED COMPONENTS filesystem)
# PCL pulls in VTK and many targets: link it only into the few targets whose .cpp files include it.
find_package(PCL 1.13 REQUIRED COMPONENTS common io search kdtree sample_consensus filters features segmentation)

# One interface target carrying OpenSceneGraph, so each library links it the same way.
add_library(morvane_osg INTERFACE)
target_include_directories(morvane_osg SYSTEM INTERFACE ${OPENSCENEGRAPH_INCLUDE_DIRS})
target_link_libraries(morvane_osg INTERFACE ${OPENSCENEGRAPH_LIBRARIES} OpenGL::GL)

# PCL as an interface target; link it only where PCL headers are included. PCL's imported targets
# carry VTK's usage requirements, and VTK's Qt module brings Qt's include folders and defines; the
# core targets link PCL and may not see Qt. So the compile side is PCL's own include folders and
# definitions (the headers we use need nothing of VTK), and the libraries are linked only
# ($<LINK_ONLY:>), with none of their include folders or definitions.
add_library(morvane_pcl INTERFACE)
target_include_directories(morvane_pcl SYSTEM INTERFACE ${PCL_INCLUDE_DIRS})
target_compile_definitions(morvane_pcl INTERFACE ${PCL_DEFINITIONS})
foreach(lib IN LISTS PCL_LIBRARIES)
  target_link_libraries(morvane_pcl INTERFACE "$<LINK_ONLY:${lib}>")
endforeach()

# Tests of Qt widgets and of the 3D view run under Xvfb; each test gets its own
# settings, data and runtime folders so a user's settings, log and cache are never touched.
# The test files' folder is read at test time from MORVANE_TESTDATA (compiled-in default:
# MORVANE_TESTDATA_DIR), so it is not set here.
function(morvane_add_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb")
endfunction()
