import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Shapes
import Vexillo

ApplicationWindow {
    id: root

    // The C++ MainWindow: the properties the controller drives and the invokers of its handlers.
    required property MainWindowBackend backend

    // Console view state: the trigger value of the last output check and whether the view
    // was at its end then.
    property int last_scroll_trigger: 0
    property bool console_at_bottom: false
    // How far from the end the view was before the output that the next output check looks
    // at came in; -1 while none came.
    property real console_distance_before_output: -1
    // Selects the copy notice's state; set by the copy button, cleared once it shows.
    property bool copy_notice_shown: false

    readonly property bool error_shown: backend.error_message !== ""

    width: 800
    height: 600
    minimumWidth: 800
    minimumHeight: 600
    title: qsTr("Vexillo")

    // "Helvetica" and "Monaco" fall back to the embedded VXHelvetica and VXMonaco.
    font.family: backend.mame_running ? "Monaco" : "Helvetica"
    font.pixelSize: Theme.font_size
    font.weight: Font.Normal

    palette {
        window: Theme.background
        windowText: Theme.text
        base: Theme.surface
        alternateBase: Theme.alternate_base
        text: Theme.text
        button: Theme.surface
        buttonText: Theme.text
        brightText: Theme.text
        highlight: Theme.accent
        highlightedText: Theme.background
        link: Theme.accent
        linkVisited: Theme.accent
        light: Theme.card_frame
        midlight: Theme.midlight
        mid: Theme.frame
        dark: Theme.background
        shadow: Theme.shade
        placeholderText: Theme.placeholder
        toolTipBase: Theme.surface
        toolTipText: Theme.text
    }

    // The console view's two checks. Each runs once at the next turn of the event loop after
    // an input of its condition changed, so several changes give one check on the latest
    // values.
    function console_visible_height() {
        return consoleFlickable.height - 24
    }
    function console_viewport_height() {
        return Math.max(console_visible_height(), consoleFlickable.contentHeight - 24)
    }
    function console_viewport_y() {
        return -consoleFlickable.contentY
    }
    function console_show_end() {
        consoleFlickable.contentY = Math.max(0, console_viewport_height() - console_visible_height())
    }
    function console_cursor_to_end() {
        // Both ends of the selection at the end of the text: nothing selected, end shown.
        consoleView.select(consoleView.length, consoleView.length)
        console_show_end()
    }

    function console_distance_to_end() {
        return console_viewport_y() - (console_visible_height() - console_viewport_height())
    }
    function console_note_distance_before_output() {
        if (console_distance_before_output < 0)
            console_distance_before_output = console_distance_to_end()
    }

    function console_scroll_check() {
        if (!(backend.mame_running && backend.console_scroll_trigger !== last_scroll_trigger))
            return
        const visible = console_visible_height()
        // Where the view was before the output came, not after: output arrives in bursts (many
        // lines in one read, and all reads of a turn at once), and a burst taller than the
        // margin would otherwise stop the view following the end.
        const distance = console_distance_before_output >= 0 ? console_distance_before_output : console_distance_to_end()
        console_distance_before_output = -1
        console_at_bottom = distance <= visible + 900
        if (console_at_bottom || backend.console_force_scroll) {
            console_cursor_to_end()
            backend.console_force_scroll = false
        }
        last_scroll_trigger = backend.console_scroll_trigger
    }

    function console_resize_check() {
        if (!(backend.mame_running && height !== 0))
            return
        const visible = console_visible_height()
        console_at_bottom = visible - console_viewport_height() >= console_viewport_y() - 1.5 * visible
        if (console_at_bottom)
            console_show_end()
    }

    // (Qt 6.4's qmllint takes Qt.callLater for a property; it is a method.)
    Connections {
        target: root.backend
        function onMame_runningChanged() {
            root.console_distance_before_output = -1
            Qt.callLater(root.console_scroll_check) // qmllint disable type
            Qt.callLater(root.console_resize_check) // qmllint disable type
            if (root.backend.mame_running)
                keyHandler.forceActiveFocus()
        }
        function onConsole_scroll_triggerChanged() {
            Qt.callLater(root.console_scroll_check) // qmllint disable type
        }
        // The view changes only where the text changed: MAME's output adds lines at the end and
        // the oldest go, and laying out the whole console anew each time would not keep up.
        function onConsole_text_replaced() {
            root.console_note_distance_before_output()
            consoleView.text = root.backend.console_text
        }
        function onConsole_view_edited(removed: int, prepended: string, appended: string) {
            // (Older lines coming in above are no output.)
            if (removed !== 0 || appended.length > 0)
                root.console_note_distance_before_output()
            consoleView.remove(0, removed < 0 ? consoleView.length : removed)
            if (prepended.length > 0) {
                // Older lines come in above: what is in sight stays in sight.
                const height_before = consoleFlickable.contentHeight
                consoleView.insert(0, prepended)
                consoleFlickable.contentY += consoleFlickable.contentHeight - height_before
            }
            if (appended.length > 0)
                consoleView.insert(consoleView.length, appended)
        }
    }
    onHeightChanged: Qt.callLater(root.console_resize_check) // qmllint disable type

    function copy_notice_check_reset() {
        // The reset exists while the notice is more than 0.7 opaque.
        if (copyNotice.opacity > 0.7)
            copy_notice_shown = false
    }

    component Tab: TabButton {
        id: tab
        width: Math.max(160, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: 32
        padding: 6
        leftPadding: 20
        rightPadding: 20
        onClicked: TabBar.tabBar.currentIndex = TabBar.index // the user's choice ends the binding

        contentItem: Label {
            text: tab.text
            font: tab.font
            color: tab.checked || tab.hovered ? Theme.text : Theme.text_dim
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: tab.pressed ? Theme.tab_pressed : tab.hovered ? Theme.tab_hovered : "transparent"
            radius: 4
            Rectangle {
                visible: tab.checked
                width: 36
                height: 3
                radius: 1.5
                x: (parent.width - width) / 2
                y: parent.height - 6
                color: Theme.accent
            }
            // The tab draws no focus of its own.
            FocusFrame {
                visible: tab.visualFocus
                border.color: Theme.accent
            }
        }
    }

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
            color: area.containsMouse ? Theme.text : Theme.icon
        }
        MouseArea {
            id: area
            objectName: button.objectName + "Area"
            anchors.fill: icon
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }

    // Error bar: a 4 px margin around a 34 px rectangle, only while there is an error.
    Item {
        id: errorBar
        objectName: "errorBar"
        x: 0
        y: 0
        width: root.width
        height: 42

        Rectangle {
            id: errorRect
            objectName: "errorRect"
            x: 4
            y: 4
            width: parent.width - 8
            height: 34
            visible: root.error_shown
            color: "transparent"
            border.width: 2
            border.color: Theme.error_frame

            Label {
                id: errorText
                objectName: "errorText"
                text: root.backend.error_message
                wrapMode: Text.NoWrap
                elide: Text.ElideNone
                x: (errorRect.width - implicitWidth) / 2
                y: (errorRect.height - implicitHeight) / 2
                width: implicitWidth
                height: implicitHeight
            }
        }
    }

    // Tab widget: its bottom edge lies 3 px below the window's in both states.
    Item {
        id: tabWidget
        objectName: "tabWidget"
        x: 0
        y: root.error_shown ? 45 : 3
        width: root.width
        height: root.error_shown ? root.height - 42 : root.height

        TabBar {
            id: tabBar
            objectName: "tabBar"
            x: 0
            y: 0
            width: parent.width
            currentIndex: root.backend.mame_unusable ? 1 : 0
            // The bar moves between tabs on Left/Right by itself, which leaves the binding in
            // place. Any index the binding would not give is the user's choice: keep it.
            onCurrentIndexChanged: {
                if (currentIndex !== (root.backend.mame_unusable ? 1 : 0))
                    currentIndex = currentIndex
            }
            background: null

            Tab {
                objectName: "startTab"
                text: qsTr("Start MAME")
            }
            Tab {
                objectName: "setupTab"
                text: qsTr("Set me up")
            }
            Tab {
                objectName: "aboutTab"
                text: qsTr("About")
            }
        }

        StackLayout {
            id: pages
            objectName: "pages"
            x: 0
            y: tabBar.height
            width: parent.width
            height: parent.height - tabBar.implicitHeight
            clip: true
            currentIndex: tabBar.currentIndex

            StartPage {
                opacity: root.backend.mame_unusable ? 0.2 : 1.0
            }
            SetupPage {}
            AboutPage {}
        }
    }

    // Tab line, straddling the bottom edge of the 32 px tab bar.
    Rectangle {
        id: tabLine
        objectName: "tabLine"
        x: 0
        y: tabWidget.y + 31
        width: root.width
        height: 2
        color: Theme.surface
    }

    // Busy overlay: spinner and the latest job's text; swallows the pointer.
    Item {
        id: busyOverlay
        objectName: "busyOverlay"
        x: 0
        y: 0
        width: root.width
        height: root.height
        visible: root.backend.busy_count > 0
        opacity: 0.85

        Rectangle {
            anchors.fill: parent
            color: Theme.shade
        }
        BusyIndicator {
            id: spinner
            objectName: "busySpinner"
            readonly property real side: root.width / 4
            readonly property real stroke: Math.max(4, side / 24)
            x: (root.width - side) / 2
            y: (root.height - side) / 2
            width: side
            height: side
            running: busyOverlay.visible
            padding: 0

            contentItem: Item {
                // Drawn in the spinner's own measures: its content fills it (no padding).
                Shape {
                    anchors.fill: parent
                    layer.enabled: true
                    layer.samples: 4
                    ShapePath {
                        strokeColor: Theme.spinner_track
                        strokeWidth: spinner.stroke
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc {
                            centerX: spinner.side / 2
                            centerY: spinner.side / 2
                            radiusX: spinner.side / 2 - spinner.stroke
                            radiusY: spinner.side / 2 - spinner.stroke
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                    ShapePath {
                        strokeColor: Theme.accent
                        strokeWidth: spinner.stroke
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc {
                            centerX: spinner.side / 2
                            centerY: spinner.side / 2
                            radiusX: spinner.side / 2 - spinner.stroke
                            radiusY: spinner.side / 2 - spinner.stroke
                            startAngle: -90
                            sweepAngle: 100
                        }
                    }
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 1100
                        loops: Animation.Infinite
                        running: spinner.running
                    }
                }
            }
        }
        Label {
            id: busyText
            objectName: "busyText"
            x: 0
            y: spinner.y + spinner.side + 7
            width: root.width
            height: 32
            text: root.backend.busy_text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            font.pixelSize: 16
            font.weight: 800
            color: Theme.text
        }
        MouseArea {
            objectName: "busyBlocker"
            anchors.fill: parent
            enabled: root.backend.busy_count > 0
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    // Console panel: covers everything while MAME runs; keys typed here go to MAME.
    MouseArea {
        id: consoleCatcher
        objectName: "consoleCatcher"
        x: 0
        y: 0
        width: root.width
        height: root.height
        enabled: root.backend.mame_running
        hoverEnabled: enabled
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true

        FocusScope {
            id: keyHandler
            objectName: "keyHandler"
            anchors.fill: parent
            enabled: root.backend.mame_running

            Keys.onPressed: event => {
                root.backend.key_typed(event.key === Qt.Key_Return || event.key === Qt.Key_Enter ? "\n" : event.text, (event.modifiers & Qt.ShiftModifier) !== 0)
                event.accepted = true
            }

            Rectangle {
                id: consolePanel
                objectName: "consolePanel"
                anchors.fill: parent
                visible: root.backend.mame_running
                color: Theme.surface

                Flickable {
                    id: consoleFlickable
                    objectName: "consoleFlickable"
                    anchors.fill: parent
                    contentWidth: width
                    contentHeight: consoleView.implicitHeight
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar {
                        objectName: "consoleScrollBar"
                    }

                    TextArea {
                        id: consoleView
                        objectName: "consoleView"
                        width: consoleFlickable.width
                        // Follows console_text through its edits (above).
                        Component.onCompleted: text = root.backend.console_text
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        topPadding: 12
                        bottomPadding: 12
                        leftPadding: 14
                        rightPadding: 14
                        color: root.palette.text
                        selectionColor: root.palette.highlight
                        selectedTextColor: root.palette.highlightedText
                        background: null
                    }
                }

                IconButton {
                    objectName: "copyButton"
                    x: root.width - 131
                    source: "icons/copy.svg"
                    onClicked: {
                        copyNotice.text = "Selection Copied!"
                        // Fixed from the first copy on: a later resize leaves the notice alone.
                        copyNotice.x = root.width - 189
                        copyNotice.y = 40
                        root.copy_notice_shown = true
                        consoleView.copy()
                    }
                }
                IconButton {
                    objectName: "jumpButton"
                    x: root.width - 95
                    source: "icons/jump_to_end.svg"
                    onClicked: root.console_cursor_to_end()
                }
                IconButton {
                    objectName: "stopButton"
                    x: root.width - 59
                    source: "icons/stop.svg"
                    onClicked: root.backend.stop_mame_clicked()
                }
            }
        }
    }

    // Over the Start page's content while MAME is unusable; the tab bar stays usable.
    MouseArea {
        id: unusableBlocker
        objectName: "unusableBlocker"
        x: 0
        y: tabWidget.y + 33
        width: root.width
        height: root.height - (tabWidget.y + 33)
        enabled: root.backend.mame_unusable && tabBar.currentIndex === 0
        hoverEnabled: enabled
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Item {
        id: copyNotice
        objectName: "copyNotice"
        property alias text: noticeText.text

        x: root.width - width - 8
        y: root.height - height - 8
        width: noticeText.implicitWidth + 12
        height: noticeText.implicitHeight + 12
        opacity: 0
        onOpacityChanged: if (opacity > 0.7) Qt.callLater(root.copy_notice_check_reset) // qmllint disable type

        Rectangle {
            anchors.fill: parent
            color: Theme.shade
            border.width: 1
            border.color: Theme.frame
            radius: 4
        }
        Label {
            id: noticeText
            objectName: "copyNoticeText"
            x: 6
            y: 6
            text: "Selection Copied!"
        }

        states: [
            State {
                name: "shown"
                when: root.copy_notice_shown
                PropertyChanges { target: copyNotice; opacity: 1.0 }
            },
            State {
                name: "hidden"
                when: !root.copy_notice_shown
                PropertyChanges { target: copyNotice; opacity: 0.0 }
            }
        ]
        transitions: [
            Transition {
                to: "shown"
                NumberAnimation { property: "opacity"; duration: 400; easing.type: Easing.Linear }
            },
            Transition {
                to: "hidden"
                SequentialAnimation {
                    PauseAnimation { duration: 900 }
                    NumberAnimation { property: "opacity"; duration: 400; easing.type: Easing.Linear }
                }
            }
        ]
    }
}
