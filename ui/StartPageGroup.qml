import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexillo

// A titled block of the Start page: the title, 5 below it the content the page puts in, and 10
// free below that. Exactly as tall as its content asks, never taller or shorter.
Item {
    id: group

    property alias title: title_label.text
    default property alias content: box.data

    implicitHeight: box.implicitHeight + 10
    Layout.fillWidth: true
    Layout.fillHeight: false
    Layout.minimumHeight: implicitHeight
    Layout.preferredHeight: implicitHeight
    Layout.maximumHeight: implicitHeight

    ColumnLayout {
        id: box
        width: group.width
        height: implicitHeight
        spacing: 5

        // Takes the window's family; only size and weight are its own.
        Label {
            id: title_label
            objectName: "title"
            Layout.fillWidth: true
            Layout.minimumHeight: implicitHeight
            Layout.maximumHeight: implicitHeight
            font.pixelSize: Theme.title_font_size
            font.weight: Font.Bold
            color: Theme.text
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
