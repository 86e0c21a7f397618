import QtQuick
import Vexillo

// A link of a Setup section: an address shown as wrapped italic text. A click anywhere in its
// box, also beside a short last line, hands the text as shown (so a translated address) on.
SetupPageHelpText {
    id: link
    objectName: "link"
    color: Theme.link
    font.italic: true

    MouseArea {
        objectName: "link_area"
        anchors.fill: parent
        onClicked: UIPaths.link_clicked(link.text)
    }
}
