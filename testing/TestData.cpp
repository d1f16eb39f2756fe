/*
 * Finds the test data folder at call time: the environment variable first, else the configured
 * folder.
 */
#include "testing/TestData.h"

#include <cstdlib>

std::string testDataRoot() {
    const char* env = std::getenv("MORVANE_TESTDATA");
    // A set but empty variable also falls back.
    return env && *env ? std::string(env) : std::string(MORVANE_TESTDATA_DIR);
}

std::string testDataPath(const std::string& relative) {
    return testDataRoot() + "/" + relative;
}
