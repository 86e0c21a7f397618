import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Vexillo

// A help text of a Setup section: wraps at the column's width and is exactly as tall as that.
Label {
    objectName: "help_text"
    width: parent ? parent.width : implicitWidth
    Layout.fillWidth: true
    Layout.fillHeight: false
    Layout.minimumHeight: implicitHeight
    Layout.preferredHeight: implicitHeight
    color: Theme.text
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
