/*
 * Resolves paths under the directory that the HM_TEST_DATA_DIR build definition names, and reads
 * such a file whole, throwing std::runtime_error when it cannot be read.
 */
#include "support/test_data.h"

#include "core/foundation/file_io.h"

#include <stdexcept>

namespace hm::test {

std::string TestDataPath(const std::string& relative)
{
    return std::string(HM_TEST_DATA_DIR) + "/" + relative;
}

std::string ReadTestData(const std::string& relative)
{
    auto bytes = ReadWholeFile(TestDataPath(relative));
    if (!bytes) {
        throw std::runtime_error("missing test data: " + relative);
    }
    return *bytes;
}

} // namespace hm::test
