/*
 * Gives tests a private temporary folder and a process-wide locale switch; each is undone by its
 * destructor.
 */
#include "support/sandbox.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace hm::test {

TSandbox::TSandbox()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp, and mkdtemp replaces the six X's in place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/hivemeter-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

TSandbox::~TSandbox()
{
    std::error_code error;
    // The error_code form keeps removal failures from throwing out of a destructor.
    std::filesystem::remove_all(m_path, error);
}

TScopedLocale::TScopedLocale(const char* name)
{
    if (const char* current = std::setlocale(LC_ALL, nullptr)) {
        m_previous = current;
    }
    m_ok = std::setlocale(LC_ALL, name) != nullptr;
}

TScopedLocale::~TScopedLocale()
{
    // Restores "C" when no previous locale name could be read.
    std::setlocale(LC_ALL, m_previous.empty() ? "C" : m_previous.c_str());
}

} // namespace hm::test
