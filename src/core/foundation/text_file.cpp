/*
 * Holds a file as a list of lines. The constructors read the file whole and split it, callers edit
 * or add lines, and Save joins the lines with CR LF, writes them atomically and then empties the
 * list. The destructor calls Save only when lines remain, so a list emptied by a successful Save
 * is not written twice.
 */
#include "core/foundation/text_file.h"

#include "core/foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {

namespace {

bool FileExists(const std::string& filename)
{
    struct stat info {};
    return ::stat(filename.c_str(), &info) == 0;
}

} // namespace

TStringList SplitLines(std::string_view text)
{
    TStringList lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF counts as one line end: "a\r\nb\rc\n" gives "a", "b" and "c", and no empty
            // last line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

std::string JoinLines(const TStringList& lines)
{
    std::size_t size = 0;
    for (const auto& line : lines) {
        // Two more bytes for each CR LF, so one reserve covers the whole text.
        size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text.append(line);
        text.append("\r\n");
    }
    return text;
}

TTextfile::TTextfile(std::string filename, TTextfileOptions options)
    : m_filename(std::move(filename)), m_options(options)
{
    if ((m_options & tfNew) == 0 && FileExists(m_filename)) {
        auto bytes = ReadWholeFile(m_filename);
        m_loaded = bytes.has_value();
        if (bytes) {
            m_lines = SplitLines(*bytes);
        }
    }
}

TTextfile::TTextfile(std::string filename) : m_filename(std::move(filename))
{
    if (FileExists(m_filename)) {
        if (auto bytes = ReadWholeFile(m_filename)) {
            m_lines = SplitLines(*bytes);
        }
    } else {
        // A missing file marks the list new, which lets Save write it.
        m_options |= tfNew;
    }
}

TTextfile::~TTextfile()
{
    m_position = 0;
    if (!m_lines.empty()) {
        (void)Save(); // nobody left to tell about a failure
    }
}

bool TTextfile::WriteLine(std::string line)
{
    // The position may equal the size, which appends; with 3 lines, positions 0 to 3 are valid.
    if (m_position < 0 || static_cast<std::size_t>(m_position) > m_lines.size()) {
        return false;
    }
    m_lines.insert(m_lines.begin() + m_position, std::move(line));
    ++m_position;
    return true;
}

bool TTextfile::Save()
{
    // With neither tfNew nor tfWrite set, the list is read-only: it keeps its lines and reports
    // success.
    if ((m_options & (tfNew | tfWrite)) == 0) {
        return true;
    }
    if (!WriteFileAtomic(m_filename, JoinLines(m_lines))) {
        return false;
    }
    // Lines are dropped only after a successful write, so a failed Save can be tried again.
    m_lines.clear();
    return true;
}

std::int64_t FileSizeOf(const std::string& filename) noexcept
{
    const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // The size comes from fstat on the opened descriptor, so a file that exists but cannot be
    // opened for reading gives -1.
    const std::int64_t size = ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
    ::close(fd);
    return size;
}

} // namespace hm
