#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vx {

// Sets the order in which sibling items are drawn, one over the other, and reached by focus and
// assistive technology, where it is not the order in which they are declared. (Qt 6.4's QML
// cannot call QQuickItem::stackAfter itself.)
class ItemOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ItemOrder(QObject* parent = nullptr) : QObject(parent) {}

    // `items`, siblings, come one after the other in this order among their parent's children.
    Q_INVOKABLE void stack(const QVariantList& items) const;
};

}  // namespace vx
