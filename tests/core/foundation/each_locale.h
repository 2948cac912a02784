#pragma once

#include "support/sandbox.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace hm::test {

// Runs `check` under the C locale and again under de_DE.UTF-8 (decimal comma, day-first dates),
// so a conversion that leans on the C library's locale shows up.
template <typename Check> void InEachLocale(Check&& check)
{
    for (const char* name : {"C", "de_DE.UTF-8"}) {
        TScopedLocale locale(name);
        if (!locale.Ok()) {
            ADD_FAILURE() << "locale " << name << " is not installed";
            continue;
        }
        SCOPED_TRACE(name);
        check();
    }
}

// Sets an environment variable for the lifetime of the object (TZ is re-read at once).
class TScopedEnv
{
public:
    TScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value, 1);
        ::tzset();
    }
    ~TScopedEnv()
    {
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
        ::tzset();
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace hm::test
