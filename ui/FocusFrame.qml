import QtQuick

// The keyboard-focus mark for a control whose style marks focus in a colour that does not show
// on it (a frame in the fill's own colour, or none): a 2 px frame just inside the control's edge.
// The control puts it in and says when it shows and in which colour.
Rectangle {
    objectName: "focus_frame"
    anchors.fill: parent
    anchors.margins: 3
    radius: 2
    color: "transparent"
    border.width: 2
}
