import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Vexillo

// One path section of the Setup page: title, then a body indented by `indent` holding the help
// texts and links (the section's children) and a row with the path combo and its Search button.
// Carries no texts of its own: the page passes them in, so they translate as the page's.
ColumnLayout {
    id: section

    property alias title: title_label.text
    property alias placeholder_text: path_combo.placeholder_text
    property alias search_text: search_button.text
    // The path shown in the combo; the page binds it to its global.
    property string path
    property int top_padding: 0
    property int indent: 10
    default property alias texts: text_column.data

    // The user changed the path in the combo (the page writes it into its global).
    signal path_edited(string path)
    signal search_clicked()

    spacing: 15
    Layout.fillWidth: true
    Layout.fillHeight: false

    Label {
        id: title_label
        objectName: "title"
        Layout.fillWidth: true
        Layout.topMargin: section.top_padding
        Layout.minimumHeight: implicitHeight
        Layout.preferredHeight: implicitHeight
        font.pixelSize: Theme.title_font_size
        font.weight: Font.Bold
        color: Theme.text
        wrapMode: Text.NoWrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        id: body
        objectName: "body"
        spacing: 15
        Layout.fillWidth: true
        Layout.bottomMargin: 20

        // A positioner, not a layout: it places each text by the height the text has now. A
        // nested layout could keep a wrapped text's old height after its width had changed.
        Column {
            id: text_column
            objectName: "text_column"
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: section.indent
            Layout.minimumHeight: implicitHeight
            Layout.preferredHeight: implicitHeight
        }

        RowLayout {
            id: row
            objectName: "row"
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: section.indent

            EditableComboBox {
                id: path_combo
                objectName: "path_combo"
                Layout.leftMargin: 5
                Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                Layout.preferredWidth: 150
                text: section.path
                onEdited: value => section.path_edited(value)
            }

            Button {
                id: search_button
                objectName: "search_button"
                // Never wider than its text needs, but it gives way before the combo does.
                Layout.fillWidth: true
                Layout.preferredWidth: implicitWidth
                Layout.maximumWidth: implicitWidth
                Layout.fillHeight: true
                Layout.minimumWidth: 32
                Layout.minimumHeight: 32
                // The row is as tall as the combo; the button fills it rather than asking for
                // its own taller background.
                Layout.preferredHeight: 32
                Accessible.role: Accessible.Button
                Accessible.name: text
                // The style's button ignores the accessible press; make it a click.
                Accessible.onPressAction: clicked()
                onClicked: section.search_clicked()
            }
        }
    }
}
