/*
 * Reads an environment variable on construction and writes it back on destruction, whatever
 * happened between.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace vesper::test {

/// Restores an environment variable when leaving the scope.
class SavedVariable
{
public:
    explicit SavedVariable(const char* name) : m_name(name), m_value(qgetenv(name)) {}
    ~SavedVariable()
    {
        // A null value means the variable was unset, which differs from set but empty.
        if (m_value.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_value);
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    // Not copied, so the text must outlive the object.
    const char* m_name;
    QByteArray m_value;
};

} // namespace vesper::test
