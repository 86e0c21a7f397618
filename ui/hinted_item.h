#pragma once

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One row of a choice list. Lists reach QML as QVariantList of these, replaced as a whole.
struct HintedItem {
    Q_GADGET
    QML_VALUE_TYPE(hintedItem)
    Q_PROPERTY(QString hint MEMBER hint)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString value MEMBER value)

public:
    QString hint;
    QString label;
    QString value;

    bool operator==(const HintedItem&) const = default;
};

Q_DECLARE_METATYPE(HintedItem)
