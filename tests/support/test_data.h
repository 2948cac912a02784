#pragma once

#include <string>

namespace hm::test {

// Absolute path of a file under tests/data.
std::string TestDataPath(const std::string& relative);
// The file's bytes; throws when it is missing (a broken checkout, not a test outcome).
std::string ReadTestData(const std::string& relative);

} // namespace hm::test
