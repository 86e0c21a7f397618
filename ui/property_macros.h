#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <utility>

// One notifying property: getter `name()`, setter `set_name()`, signal `nameChanged()` (the
// QML naming, so QML handlers read onNameChanged whether the object is C++ or QML).
// moc expands the macro, so QML sees an ordinary Q_PROPERTY. Setting the value it already
// has emits nothing, so two-way links between a page and a global settle at once.
#define VX_PROPERTY(Type, name)                                                  \
    Q_PROPERTY(Type name READ name WRITE set_##name NOTIFY name##Changed)        \
public:                                                                            \
    Type name() const { return m_##name; }                                         \
    void set_##name(const Type& value)                                             \
    {                                                                              \
        if (m_##name == value)                                                     \
            return;                                                                \
        m_##name = value;                                                          \
        emit name##Changed();                                                     \
    }                                                                              \
    Q_SIGNAL void name##Changed();                                                \
                                                                                   \
private:                                                                           \
    Type m_##name{};

// A string property with UTF-8 accessors for the plain C++ side of the program.
#define VX_STRING_PROPERTY(name)                                                   \
    VX_PROPERTY(QString, name)                                                     \
public:                                                                            \
    std::string name##_utf8() const { return m_##name.toStdString(); }            \
    void set_##name##_utf8(const std::string& value)                               \
    {                                                                              \
        set_##name(QString::fromStdString(value));                                 \
    }                                                                              \
                                                                                   \
private:

// A callback without arguments: one replaceable handler, invoked from QML by its name.
#define VX_CALLBACK(name)                                                          \
public:                                                                            \
    void set_##name##_handler(std::function<void()> handler)                       \
    {                                                                              \
        m_##name##_handler = std::move(handler);                                   \
    }                                                                              \
    Q_INVOKABLE void name()                                                        \
    {                                                                              \
        /* a copy, so a handler may replace itself while it runs */                \
        if (auto handler = m_##name##_handler)                                     \
            handler();                                                             \
        emit name##_invoked();                                                     \
    }                                                                              \
    /* lets QML tests observe an invocation without a C++ handler */               \
    Q_SIGNAL void name##_invoked();                                                \
                                                                                   \
private:                                                                           \
    std::function<void()> m_##name##_handler;
