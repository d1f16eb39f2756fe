# The update checker: a library of its own (Qt Core/Network/Widgets, OpenSSL's libcrypto for the
# Ed25519 signature of release archives) and its tests. Included from app/CMakeLists.txt.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

add_library(morvane_updater STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveSignature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveSignature.h
  ${CMAKE_CURRENT_LIST_DIR}/UpdateChecker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateChecker.h)
target_include_directories(morvane_updater PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Widgets only for the question box "发现新版本".
target_link_libraries(morvane_updater PUBLIC Qt5::Core Qt5::Network PRIVATE Qt5::Widgets OpenSSL::Crypto)
target_link_libraries(morvane_updater PRIVATE morvane_warnings)

if(MORVANE_BUILD_TESTS)
  file(GLOB UPDATER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/UpdateChecker*Test.cpp)
  add_executable(updater_tests ${UPDATER_TEST_SOURCES})
  target_link_libraries(updater_tests PRIVATE morvane_updater Qt5::Test OpenSSL::Crypto GTest::gtest GTest::gtest_main)
  target_link_libraries(updater_tests PRIVATE morvane_warnings)
  morvane_add_test(updater_tests)
endif()
