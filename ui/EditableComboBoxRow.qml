import QtQuick
import Vexillo

// One row of an EditableComboBox drop-down list: inverted while hovered, framed in the accent
// colour while its value is the combo's text.
Rectangle {
    id: row

    property string row_text
    property bool current: false
    property string font_family
    property int font_weight: Font.Normal
    readonly property bool hovered: hover.hovered

    signal picked()

    height: Theme.list_row_height
    radius: 0
    color: hovered ? Theme.text : Theme.surface
    border.width: 2
    border.color: hovered ? Theme.text : (current ? Theme.accent : Theme.surface)

    Text {
        objectName: "row_text"
        x: 6
        y: 6
        width: row.width - 12
        height: 20
        text: row.row_text
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        font.family: row.font_family
        font.weight: row.font_weight
        font.pixelSize: Theme.field_font_size
        color: row.hovered ? Theme.surface : Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // Hover comes from a handler. With a MouseArea's hover, a list opened under a resting X11
    // pointer lit the row that lay under it before the list was moved into place (as if the
    // list stood at the window's corner), and that row stayed lit wherever the pointer went.
    HoverHandler {
        id: hover
    }

    MouseArea {
        objectName: "row_pointer"
        anchors.fill: parent
        onClicked: row.picked()
    }
}
