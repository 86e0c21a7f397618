import QtQuick

// One row of an EditableComboBox drop-down list: inverted while hovered, framed in the accent
// colour while its value is the combo's text.
Rectangle {
    id: row

    property string row_text
    property bool current: false
    property string font_family
    property int font_weight: Font.Normal
    readonly property bool hovered: pointer.containsMouse

    signal picked()

    height: 32
    radius: 0
    color: hovered ? "#ffffff" : "#2c2c2c"
    border.width: 2
    border.color: hovered ? "#ffffff" : (current ? "#60cdff" : "#2c2c2c")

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
        font.pixelSize: 14
        color: row.hovered ? "#2c2c2c" : "#ffffff"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: pointer
        objectName: "row_pointer"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.picked()
    }
}
