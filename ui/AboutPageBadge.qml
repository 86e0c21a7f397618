import QtQuick
import QtQuick.Controls.Basic
import Vexillo

// The About page's toolkit badge: a card naming the UI toolkit and the version it runs on.
// Exposed to assistive technology as one graphic with that line as its name.
Control {
    id: badge
    objectName: "about_badge"

    readonly property string summary: made_with.text + " " + toolkit.text + " " + version.text

    padding: 0
    implicitWidth: 0
    implicitHeight: 150
    Accessible.role: Accessible.Graphic
    Accessible.name: summary

    Rectangle {
        objectName: "badge_card"
        anchors.centerIn: parent
        width: Math.min(parent.width, 280)
        height: parent.height
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.card_frame

        Column {
            anchors.centerIn: parent
            spacing: 2

            Label {
                id: made_with
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Made with")
                color: Theme.text_dim
                Accessible.ignored: true
            }
            Label {
                id: toolkit
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Qt")
                font.pixelSize: 48
                font.weight: Font.Bold
                color: Theme.accent
                Accessible.ignored: true
            }
            Label {
                id: version
                objectName: "badge_version"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Qt Quick") + " " + AboutBadgeInfo.qt_version
                color: Theme.text_dim
                Accessible.ignored: true
            }
        }
    }
}
