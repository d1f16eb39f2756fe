#pragma once
// Where the real test point files are (see testdata/README.md): the folder named by the environment
// variable MORVANE_TESTDATA when it is set and not empty, read at test time, else the folder
// configured as the CMake cache entry MORVANE_TESTDATA_DIR (by default the repository's testdata/).
#include <string>

std::string testDataRoot();
// testDataRoot() + "/" + relative ("las/simple.las").
std::string testDataPath(const std::string& relative);
