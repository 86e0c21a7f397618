import QtQuick

// Placeholder until the widget lands.
Item {
    property string text
}
