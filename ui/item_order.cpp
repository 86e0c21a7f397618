/*
 * Lets QML reorder siblings by stacking each listed item right after the one before it.
 */
#include "ui/item_order.h"

#include <QQuickItem>

namespace vx {

void ItemOrder::stack(const QVariantList& items) const
{
    QQuickItem* previous = nullptr;
    for (const QVariant& element : items) {
        auto* item = qobject_cast<QQuickItem*>(element.value<QObject*>());
        // An entry that is not an item resets the chain, so the next item keeps its place.
        if (item && previous) item->stackAfter(previous);
        previous = item;
    }
}

}  // namespace vx
