#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vx {

// What the About page's toolkit badge shows: the Qt version the program runs on, which QML
// cannot read by itself.
class AboutBadgeInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString qt_version READ qt_version CONSTANT)

public:
    explicit AboutBadgeInfo(QObject* parent = nullptr) : QObject(parent) {}

    QString qt_version() const;
};

}  // namespace vx
