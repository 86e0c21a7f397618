import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import Vexillo

// MAME's console while it runs: the text view, which the console edits where its text changed,
// the two checks that make the view follow the output, and the copy, jump and stop buttons
// over its top-right corner.
Item {
    id: root

    required property ConsoleModel model
    // The checks run only while this is true (while MAME runs).
    property bool active: false

    // The trigger value of the last output check and whether the view was at its end then.
    property int last_scroll_trigger: 0
    property bool console_at_bottom: false
    // The output check's test: within one visible height and 900 px of the end. The console
    // reads it too, to know whether the view will follow what it adds.
    readonly property bool near_end: distance_to_end() <= visible_height() + 900
    // Whether the view was near its end before the output that the next output check looks at
    // came in; null while none came.
    property var near_end_before_output: null

    signal copy_clicked
    signal stop_clicked

    function visible_height() {
        return flick.height - 24
    }
    function viewport_height() {
        return Math.max(visible_height(), flick.contentHeight - 24)
    }
    function viewport_y() {
        return -flick.contentY
    }
    function distance_to_end() {
        return viewport_y() - (visible_height() - viewport_height())
    }
    function show_end() {
        flick.contentY = Math.max(0, viewport_height() - visible_height())
    }
    function cursor_to_end() {
        // Both ends of the selection at the end of the text: nothing selected, end shown.
        model.show_end()
        area.select(area.length, area.length)
        show_end()
    }

    // Each check runs once at the next turn of the event loop after an input of its condition
    // changed, so several changes give one check on the latest values.
    function scroll_check() {
        if (!(active && model.scroll_trigger !== last_scroll_trigger))
            return
        // Where the view was before the output came, not after: output arrives in bursts (many
        // lines in one read, and all reads of a turn at once), and a burst taller than the
        // margin would otherwise stop the view following the end.
        console_at_bottom = near_end_before_output !== null ? near_end_before_output : near_end
        near_end_before_output = null
        if (console_at_bottom || model.force_scroll) {
            cursor_to_end()
            model.force_scroll = false
        }
        last_scroll_trigger = model.scroll_trigger
    }

    function resize_check() {
        if (!(active && height !== 0))
            return
        const visible = visible_height()
        console_at_bottom = visible - viewport_height() >= viewport_y() - 1.5 * visible
        if (console_at_bottom)
            show_end()
    }

    // (Qt 6.4's qmllint takes Qt.callLater for a property; it is a method.)
    onActiveChanged: {
        near_end_before_output = null
        Qt.callLater(scroll_check) // qmllint disable type
        Qt.callLater(resize_check) // qmllint disable type
    }
    onHeightChanged: Qt.callLater(resize_check) // qmllint disable type
    Connections {
        target: root.model
        function onScroll_triggerChanged() {
            Qt.callLater(root.scroll_check) // qmllint disable type
        }
        function onOutput_arriving() {
            if (root.near_end_before_output === null)
                root.near_end_before_output = root.near_end
        }
        function onView_shifted(dy: real) {
            // No further than the end: a view that showed the whole of a short text shows its end.
            flick.contentY = Math.min(flick.contentY + dy,
                                      Math.max(0, root.viewport_height() - root.visible_height()))
        }
    }
    Binding {
        target: root.model
        property: "view_follows"
        value: root.near_end
    }
    // Older parts of a long line come in as the user scrolls up to them.
    Binding {
        target: root.model
        property: "view_near_top"
        value: flick.contentY < flick.height
    }
    Component.onCompleted: model.view = area

    component IconButton: Rectangle {
        id: button
        property alias source: icon.source
        signal clicked

        y: 8
        width: 24
        height: 24
        radius: 5
        color: Theme.surface
        border.width: 1
        border.color: Theme.surface

        IconImage {
            id: icon
            x: 0
            y: 0
            width: 24
            height: 24
            sourceSize.width: 24
            sourceSize.height: 24
            color: pointer.containsMouse ? Theme.text : Theme.icon
        }
        MouseArea {
            id: pointer
            objectName: button.objectName + "Area"
            anchors.fill: icon
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }

    Flickable {
        id: flick
        objectName: "consoleFlickable"
        anchors.fill: parent
        contentWidth: width
        contentHeight: area.implicitHeight
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Drawn whenever the text does not fit, not only while dragged: while MAME writes, the
        // view follows the end, and the bar is what shows that there is more above.
        ScrollBar.vertical: ScrollBar {
            id: scroll_bar
            objectName: "consoleScrollBar"
            hoverEnabled: true
            contentItem: Rectangle {
                implicitWidth: 6
                implicitHeight: 6
                radius: width / 2
                visible: scroll_bar.size < 1.0
                color: scroll_bar.pressed || scroll_bar.hovered ? Theme.scroll_handle_active
                                                                : Theme.scroll_handle
            }
        }

        // Shows the console's text, which edits it (model.view); never given a text here.
        TextArea {
            id: area
            objectName: "consoleView"
            width: flick.width
            textFormat: TextEdit.PlainText
            renderType: Text.NativeRendering
            readOnly: true
            selectByMouse: true
            // Tab typed here goes to MAME like any key, instead of moving the focus on.
            activeFocusOnTab: false
            wrapMode: TextEdit.Wrap
            topPadding: 12
            bottomPadding: 12
            leftPadding: 14
            rightPadding: 14
            color: area.palette.text
            selectionColor: area.palette.highlight
            selectedTextColor: area.palette.highlightedText
            background: null
        }
    }

    IconButton {
        objectName: "copyButton"
        x: root.width - 131
        source: "icons/copy.svg"
        onClicked: {
            root.copy_clicked()
            root.model.copy_selection()
        }
    }
    IconButton {
        objectName: "jumpButton"
        x: root.width - 95
        source: "icons/jump_to_end.svg"
        onClicked: root.cursor_to_end()
    }
    IconButton {
        objectName: "stopButton"
        x: root.width - 59
        source: "icons/stop.svg"
        onClicked: root.stop_clicked()
    }
}
