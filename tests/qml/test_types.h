#pragma once

// Types that the QML tests import as module VexilloTest.

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "ui/main_window.h"

// The real window object, made from QML for the window's test: every property and invoker is
// MainWindow's own. (The program makes it only through MainWindow::make, with its own engine.)
class TestMainWindowBackend : public vx::MainWindow {
    Q_OBJECT
    QML_ELEMENT

public:
    TestMainWindowBackend() = default;
};

// Moves the real pointer where the platform has one: on X11 the server then reports the motion
// as it reports a user's, which Qt Quick Test's simulated events are not.
class RealPointer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    Q_INVOKABLE bool available() const
    {
        return QGuiApplication::platformName() == QLatin1String("xcb");
    }
    Q_INVOKABLE void move_to(QQuickItem* item, qreal x, qreal y) const
    {
        if (!item || !item->window()) return;
        QCursor::setPos(item->window()->screen(), item->mapToGlobal(QPointF(x, y)).toPoint());
    }
};

// Observes one callback of a global or of the window as SignalSpy observes a signal: it installs a
// handler of its own (in place of any other) that counts the invocations and keeps their
// arguments. A new target starts the count again. A callback the target does not have ends the
// test run, so a misspelt name cannot pass for a callback never invoked.
class CallbackSpy : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* target READ target WRITE set_target NOTIFY targetChanged)
    Q_PROPERTY(QString callback READ callback WRITE set_callback NOTIFY callbackChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // One list of arguments per invocation.
    Q_PROPERTY(QVariantList invocations READ invocations NOTIFY countChanged)

public:
    QObject* target() const { return m_target; }
    void set_target(QObject* target)
    {
        if (m_target == target) return;
        m_target = target;
        emit targetChanged();
        install();
    }
    QString callback() const { return m_callback; }
    void set_callback(const QString& callback)
    {
        if (m_callback == callback) return;
        m_callback = callback;
        emit callbackChanged();
        install();
    }
    int count() const { return static_cast<int>(m_invocations.size()); }
    QVariantList invocations() const { return m_invocations; }

    Q_INVOKABLE void clear()
    {
        m_invocations.clear();
        emit countChanged();
    }

    Q_SIGNAL void targetChanged();
    Q_SIGNAL void callbackChanged();
    Q_SIGNAL void countChanged();
    // After the invocation is counted.
    Q_SIGNAL void invoked(const QVariantList& arguments);

private:
    template <class Global>
    using Setter = void (Global::*)(std::function<void()>);

    void install()
    {
        clear();
        if (!m_target || m_callback.isEmpty()) return;
        if (!install_without_arguments() && !install_with_arguments())
            qFatal("CallbackSpy: %s has no callback %s", m_target->metaObject()->className(),
                   qPrintable(m_callback));
    }

    bool install_without_arguments()
    {
        using Options = vx::UIMAMEOptions;
        using Paths = vx::UIPaths;
        using About = vx::UIAbout;
        using Window = vx::MainWindow;
        return install_on<Options>(
                   {{"choose_approm_clicked", &Options::set_choose_approm_clicked_handler},
                    {"choose_bootrom_clicked", &Options::set_choose_bootrom_clicked_handler},
                    {"generate_ssid_clicked", &Options::set_generate_ssid_clicked_handler},
                    {"save_requested", &Options::set_save_requested_handler},
                    {"option_selected", &Options::set_option_selected_handler},
                    {"start_mame_clicked", &Options::set_start_mame_clicked_handler}}) ||
            install_on<Paths>(
                   {{"choose_mame_path_clicked", &Paths::set_choose_mame_path_clicked_handler},
                    {"choose_python_path_clicked", &Paths::set_choose_python_path_clicked_handler},
                    {"choose_pentrel_path_clicked",
                     &Paths::set_choose_pentrel_path_clicked_handler}}) ||
            install_on<About>({{"play_sound_clicked", &About::set_play_sound_clicked_handler}}) ||
            install_on<Window>({{"stop_mame_clicked", &Window::set_stop_mame_clicked_handler}});
    }

    // The callbacks without arguments of a Global.
    template <class Global>
    bool install_on(std::initializer_list<std::pair<const char*, Setter<Global>>> callbacks)
    {
        auto* global = qobject_cast<Global*>(m_target);
        if (!global) return false;
        for (const auto& [name, set_handler] : callbacks) {
            if (m_callback == QLatin1String(name)) {
                (global->*set_handler)([spy = QPointer(this)] {
                    if (spy) spy->record({});
                });
                return true;
            }
        }
        return false;
    }

    bool install_with_arguments()
    {
        auto spy = QPointer(this);
        if (auto* paths = qobject_cast<vx::UIPaths*>(m_target);
            paths && m_callback == "link_clicked") {
            paths->set_link_clicked_handler([spy](const std::string& url) {
                if (spy) spy->record({QString::fromStdString(url)});
            });
            return true;
        }
        if (auto* window = qobject_cast<vx::MainWindow*>(m_target);
            window && m_callback == "key_typed") {
            window->set_key_typed_handler([spy](const std::string& text, bool shift) {
                if (spy) spy->record({QString::fromStdString(text), shift});
            });
            return true;
        }
        return false;
    }

    void record(const QVariantList& arguments)
    {
        m_invocations.append(QVariant(arguments));
        emit countChanged();
        emit invoked(arguments);
    }

    QPointer<QObject> m_target;
    QString m_callback;
    QVariantList m_invocations;
};
