#pragma once

#include <string>

namespace hm::test {

// A fresh temporary folder, removed with everything in it when the object goes.
class TSandbox
{
public:
    TSandbox();
    ~TSandbox();
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    const std::string& Path() const { return m_path; }
    // `name` inside the sandbox.
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Switches the whole process to a locale for the lifetime of the object and back after.
class TScopedLocale
{
public:
    explicit TScopedLocale(const char* name);
    ~TScopedLocale();
    TScopedLocale(const TScopedLocale&) = delete;
    TScopedLocale& operator=(const TScopedLocale&) = delete;

    // False when the locale is not installed (./test installs de_DE.UTF-8).
    bool Ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

} // namespace hm::test
