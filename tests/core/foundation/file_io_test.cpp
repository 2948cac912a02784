/*
 * Checks that WriteFileAtomic replaces a file wholly and sets its mode, that ReadWholeFile gives
 * no value for a missing file, and that AppendLine behaves as below.
 */
#include "core/foundation/file_io.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hm {
namespace {

TEST(FileIo, AtomicWriteReplacesWholeFileWithMode)
{
    test::TSandbox box;
    const auto path = box.File("sub/dir/secret.ini");
    ASSERT_TRUE(WriteFileAtomic(path, "old", 0600));
    ASSERT_TRUE(WriteFileAtomic(path, "new\r\n", 0600));
    EXPECT_EQ(ReadWholeFile(path).value_or("?"), "new\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The replacing write still leaves mode 0600 on the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(ReadWholeFile(box.File("missing")).has_value());
}

TEST(FileIo, AppendLineRepairsAMissingLineBreak)
{
    test::TSandbox box;
    const auto path = box.File("log.csv");
    ASSERT_TRUE(AppendLine(path, "a\r\n"));
    ASSERT_TRUE(WriteFileAtomic(path, "a\r\nb-without-end"));
    // The existing content lacks a final line break, so AppendLine adds CRLF before "c".
    ASSERT_TRUE(AppendLine(path, "c\r\n"));
    EXPECT_EQ(ReadWholeFile(path).value_or("?"), "a\r\nb-without-end\r\nc\r\n");
}

} // namespace
} // namespace hm
