#pragma once

// A case of a table of test cases, which its name names in test names and failure messages.

#include <ostream>

// Made from the name alone, so that a case is written {"name", ...} without braces of its own.
struct NamedCase {
    NamedCase(const char* case_name) : name(case_name) {}  // NOLINT(google-explicit-constructor)
    const char* name;
};

inline std::ostream& operator<<(std::ostream& out, const NamedCase& c)
{
    return out << c.name;
}
