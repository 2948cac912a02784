/*
 * Tests TIniFile, which parses INI text into sections and keys, answers typed reads, applies edits
 * and writes the result back to disk. A parameterized fixture parses one sample with LF and with
 * CR LF line ends. It checks that section and key lookup ignores case, that values are trimmed,
 * that the last duplicate key wins and that same-named sections merge. Further tests cover
 * in-place writes and appended keys, locale-independent floats, erasing sections and keys, and
 * loading and saving with a file mode. They also check that an unreadable file is never
 * overwritten and that another process always sees a whole file while updates repeat.
 */
#include "core/foundation/file_io.h"
#include "core/settings/ini_file.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hm {
namespace {

// One file in both line-end styles, with the oddities hand-edited files have.
constexpr const char* kSample = "stray=before any section\n"
                                "[Program]\n"
                                "TimeFormat=1\n"
                                "  Spaced Key  =  spaced value  \n"
                                "Equation=a=b=c\n"
                                "; a comment\n"
                                "Empty=\n"
                                "Hex=$1F\n"
                                "Big=4294967296\n"
                                "Flag=2\n"
                                "Negative=-1\n"
                                "Word=true\n"
                                "Comma=0,25\n"
                                "Stop=0.25\n"
                                "Exp=1e-3\n"
                                "TwoCommas=1,2,3\n"
                                "Inf=inf\n"
                                "Dup=first\n"
                                "DUP=last\n"
                                "\n"
                                "[Unknown Section]\n"
                                "just a line\n"
                                "x=1\n"
                                "[program]\n"
                                "Merged=yes\n";

// Inserts a carriage return before every newline, so "a\nb" becomes "a\r\nb". The sample has no CR
// of its own, so this yields clean CR LF text.
std::string WithCrLf(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// The parameter true feeds the sample with CR LF line ends and false with plain LF. Each test gets
// a freshly parsed TIniFile.
class IniText : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { ini.SetText(GetParam() ? WithCrLf(kSample) : std::string(kSample)); }
    TIniFile ini;
};

TEST_P(IniText, ReadsValuesByTheirRules)
{
    // The expected result of each of the four typed reads for one key, given the fallbacks named
    // below.
    struct Case
    {
        const char* key;
        std::int32_t integer;
        bool boolean;
        double number;
        const char* text;
    };
    // Fallbacks: integer 7, boolean true, float 9.5, string "fallback".
    const Case cases[] = {
        {"TimeFormat", 1, true, 1, "1"},
        {"timeformat", 1, true, 1, "1"},
        {"Spaced Key", 7, true, 9.5, "spaced value"},
        {"Equation", 7, true, 9.5, "a=b=c"},
        {"Empty", 7, true, 9.5, ""},
        {"Hex", 7, true, 9.5, "$1F"},
        {"Big", 7, true, 4294967296.0, "4294967296"},
        {"Flag", 2, true, 2, "2"},
        {"Negative", -1, true, -1, "-1"},
        {"Word", 7, true, 9.5, "true"},
        {"Comma", 7, true, 0.25, "0,25"},
        {"Stop", 7, true, 0.25, "0.25"},
        {"Exp", 7, true, 0.001, "1e-3"},
        {"TwoCommas", 7, true, 9.5, "1,2,3"},
        {"Inf", 7, true, 9.5, "inf"},
        {"Dup", 7, true, 9.5, "last"},
        {"Merged", 7, true, 9.5, "yes"},
        {"Missing", 7, true, 9.5, "fallback"},
    };
    // Integer reads accept only plain decimal within 32 bits, so "$1F", "4294967296" and "true"
    // give 7. Float reads take a comma or a point as the decimal mark, and exponent form, but
    // reject "1,2,3" and "inf". The mixed "PROGRAM"/"Program" spellings also check that section
    // lookup ignores case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger("PROGRAM", c.key, 7), c.integer);
        EXPECT_EQ(ini.ReadBool("Program", c.key, true), c.boolean);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("Program", c.key, 9.5), c.number);
        EXPECT_EQ(ini.ReadString("Program", c.key, "fallback"), c.text);
    }
    // With a fallback of true, every case above reads true. A fallback of false shows that a
    // missing key and the word "true" both return the fallback rather than a parsed value.
    EXPECT_FALSE(ini.ReadBool("Program", "Missing", false));
    EXPECT_FALSE(ini.ReadBool("Program", "Word", false));
    // An empty value still counts as present.
    EXPECT_TRUE(ini.ValueExists("program", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("Nowhere", "x"));
}

TEST_P(IniText, KeepsOrderAndUnknownSectionsOnWriteBack)
{
    // The later "[program]" merges into the first section, so only two names come back, spelled as
    // they first appeared.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Program", "Unknown Section"}));
    const auto keys = ini.ReadSection("program");
    // There are 15 distinct keys in the first [Program] block, because DUP replaces Dup and keeps
    // the first spelling, plus Merged from the second block. That puts Dup at index 14.
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys.front(), "TimeFormat");
    EXPECT_EQ(keys[14], "Dup");
    EXPECT_EQ(keys.back(), "Merged");
    // Text() always writes CR LF with a blank line after each section. A line without "=" in an
    // unknown section is kept as it is.
    const std::string text = ini.Text();
    EXPECT_NE(text.find("[Unknown Section]\r\njust a line\r\nx=1\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("Spaced Key=spaced value\r\n"), std::string::npos);
    EXPECT_NE(text.find("Dup=last\r\n"), std::string::npos);
    // The duplicate's spelling, the comment and the line before any section are all dropped.
    EXPECT_EQ(text.find("DUP="), std::string::npos);
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_EQ(text.find("stray"), std::string::npos);
    // Reparsing the output reproduces it byte for byte.
    TIniFile again;
    again.SetText(text);
    EXPECT_EQ(again.Text(), text);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, IniText, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "CrLf" : "Lf"; });

TEST(IniFile, WritesInPlaceAndAppendsNewKeysAndSections)
{
    TIniFile ini;
    ini.SetText("[A]\r\none=1\r\ntwo=2\r\n");
    // The names match [A]/one regardless of case, so the value is replaced in place under the
    // original spelling. "three" is appended after the last key of A, and B is a new section at
    // the end.
    ini.WriteInteger("a", "ONE", -5);
    ini.WriteBool("A", "three", true);
    ini.WriteFloat("B", "f", 0.15);
    // The product overflows to infinity, which the expected text shows written as 0.
    ini.WriteFloat("B", "g", 1e300 * 1e300);
    // Each CR and each LF becomes a space, so "\r\n" turns into two spaces and "[Injected]" stays
    // inside the value. The reread below confirms it does not open a section.
    ini.WriteString("B", "s", "line\r\nbreak\n[Injected]");
    EXPECT_EQ(ini.Text(), "[A]\r\none=-5\r\ntwo=2\r\nthree=1\r\n\r\n"
                          "[B]\r\nf=0.15\r\ng=0\r\ns=line  break [Injected]\r\n\r\n");
    TIniFile reread;
    reread.SetText(ini.Text());
    EXPECT_FALSE(reread.SectionExists("Injected"));
}

TEST(IniFile, FloatsIgnoreTheLocale)
{
    test::TScopedLocale german("de_DE.UTF-8");
    // A missing locale skips the test rather than passing it.
    if (!german.Ok()) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    TIniFile ini;
    ini.WriteFloat("S", "f", 0.15);
    EXPECT_EQ(ini.ReadString("S", "f", ""), "0.15");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", 0), 0.15);
}

TEST(IniFile, EraseClearAndDeleteKeepTheRestInOrder)
{
    TIniFile ini;
    ini.SetText("[A]\na=1\n[B]\nb=1\nc=2\nd=3\n[C]\nc=1\n");
    // ClearSection empties [B] but keeps its place, so "new" lands there.
    ini.ClearSection("b");
    ini.WriteString("B", "new", "x");
    ini.DeleteKey("A", "a");
    ini.DeleteKey("A", "missing");
    // [C] goes away completely, and the new [D] is appended after [B]. [A] stays even after its
    // last key is deleted. Deleting a missing key or section changes nothing.
    ini.EraseSection("c");
    ini.EraseSection("missing");
    ini.WriteString("D", "d", "y");
    EXPECT_EQ(ini.Text(), "[A]\r\n\r\n[B]\r\nnew=x\r\n\r\n[D]\r\nd=y\r\n\r\n");
    EXPECT_TRUE(ini.SectionExists("a"));
    EXPECT_FALSE(ini.SectionExists("C"));
    EXPECT_EQ(ini.ReadString("d", "D", ""), "y");
}

TEST(IniFile, LoadsAndWritesTheFileWithItsMode)
{
    test::TSandbox box;
    TIniFile missing(box.File("missing.ini"));
    // A missing file makes Load return false and leaves no sections.
    EXPECT_FALSE(missing.Load());
    EXPECT_TRUE(missing.ReadSections().empty());

    const auto path = box.File("secret.ini");
    // The file starts with a UTF-8 byte order mark and has mode 0644. The read below shows that
    // Load skips the mark.
    ASSERT_TRUE(WriteFileAtomic(path, "\xEF\xBB\xBF[S]\nk=v\n", 0644));
    TIniFile ini(path, 0600);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
    ini.WriteString("S", "k", "w");
    ASSERT_TRUE(ini.UpdateFile());
    // The rewritten file has CR LF line ends and no byte order mark.
    EXPECT_EQ(ReadWholeFile(path).value_or(""), "[S]\r\nk=w\r\n\r\n");
    struct stat info
    {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mode given to the constructor replaces the 0644 the file had on disk.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A default-constructed TIniFile has no file name, so UpdateFile returns false.
    EXPECT_FALSE(TIniFile().UpdateFile());
}

// A file that is there but cannot be read holds settings nobody knows: it is never replaced. A
// missing one is simply new.
TEST(IniFile, AFileThatCannotBeReadIsNeverWritten)
{
    test::TSandbox box;
    TIniFile missing(box.File("missing.ini"));
    EXPECT_FALSE(missing.Load());
    // A missing file is not Unreadable, so the write below creates it.
    EXPECT_FALSE(missing.Unreadable());
    missing.WriteString("S", "k", "v");
    EXPECT_TRUE(missing.UpdateFile());

    const auto unreadable = box.File("unreadable.ini");
    ASSERT_EQ(::mkdir(unreadable.c_str(), 0700), 0); // a read fails as on an I/O error
    TIniFile ini(unreadable);
    EXPECT_FALSE(ini.Load());
    EXPECT_TRUE(ini.Unreadable());
    ini.WriteString("S", "k", "v");
    // UpdateFile refuses, and the directory is left in place.
    EXPECT_FALSE(ini.UpdateFile());
    struct stat info
    {};
    ASSERT_EQ(::stat(unreadable.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// A reader in another process sees the old file or the new one, never a mix or a part.
TEST(IniFile, ReaderInAnotherProcessNeverSeesAHalfFile)
{
    test::TSandbox box;
    const auto path = box.File("hivemeter.ini");
    TIniFile small(path, 0600);
    small.WriteString("Program", "Which", "small");
    TIniFile large(path, 0600);
    // With 5000 keys the large text is much longer than the small one, which widens the window in
    // which a write done in pieces could be read.
    for (int i = 0; i < 5000; ++i) {
        large.WriteInteger("Program", "Key" + std::to_string(i), i);
    }
    const std::string smallText = small.Text();
    const std::string largeText = large.Text();
    // The file starts with the small text, matching the reader's initial lastSmall of true.
    ASSERT_TRUE(small.UpdateFile());

    // The reader runs until it has seen the file change often enough (or gives up), so both
    // processes overlap; exit status 1 is a partial read, 2 too little overlap.
    constexpr int kReadLimit = 2000000;
    constexpr int kChangesWanted = 50;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int changes = 0;
        bool lastSmall = true;
        for (int i = 0; i < kReadLimit && changes < kChangesWanted; ++i) {
            const auto bytes = ReadWholeFile(path);
            // A failed read, or content equal to neither full text, ends the child with status 1.
            if (!bytes || (*bytes != smallText && *bytes != largeText)) {
                ::_exit(1);
            }
            const bool isSmall = *bytes == smallText;
            // Counts each switch between the small and the large text.
            changes += isSmall != lastSmall;
            lastSmall = isSmall;
        }
        ::_exit(changes < kChangesWanted ? 2 : 0);
    }
    int status = 0;
    bool finished = false;
    // Even counts write the large text, so the first write changes the file. The non-blocking
    // waitpid ends the loop as soon as the child exits.
    for (int writes = 0; writes < 200000 && !finished; ++writes) {
        ASSERT_TRUE((writes % 2 ? small : large).UpdateFile());
        finished = ::waitpid(child, &status, WNOHANG) == child;
    }
    // A reader still running after 200000 writes is killed and reaped before the test fails.
    if (!finished) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the reader did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the reader saw a partial file";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader and the writer hardly overlapped";
}

} // namespace
} // namespace hm
