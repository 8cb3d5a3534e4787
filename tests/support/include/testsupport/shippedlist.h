#pragma once
// The word list that the server ships, as the build made it.

#include <string>

namespace testsupport {

// The file's bytes; throws std::runtime_error when it cannot be read, so that a test never runs
// on an empty list in its place.
std::string shippedWordList();

} // namespace testsupport
