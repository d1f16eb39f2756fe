#pragma once
// Where the shared real test files are (see the README of the test-data folder): the folder named by
// the environment variable MORVANE_TESTDATA when it is set and not empty, read at test time, else the
// folder configured as the CMake cache entry MORVANE_TESTDATA_DIR.
#include <string>

std::string testDataRoot();
// testDataRoot() + "/" + relative ("las/simple.las").
std::string testDataPath(const std::string& relative);
