import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vexillo

ApplicationWindow {
    id: root

    // The C++ MainWindow: the properties the controller drives and the invokers of its handlers.
    required property MainWindowBackend backend

    // The console view's internal state, kept by the view once it is made.
    // Untyped: a property of type ConsoleView would read the console's file, and all it
    // imports, with the window's; the view is made when MAME first runs.
    readonly property var console_view: consoleSlot.item
    readonly property int last_scroll_trigger: console_view ? console_view.last_scroll_trigger : 0
    readonly property bool console_at_bottom: console_view ? console_view.console_at_bottom : false
    // Selects the copy notice's state; set by the copy button, cleared once it shows.
    property bool copy_notice_shown: false
    // Whether pages, and the busy spinner, may be made (firstPages).
    property bool pages_ready: false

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

    // The control that last took the keyboard focus while the window had it, and why. A window
    // that becomes active again (after a file dialog, say) gives the focus back for that reason
    // alone, which hides the frame: the control gets back the reason it had.
    property T.Control focus_control: null
    property int focus_control_reason: Qt.OtherFocusReason
    onActiveFocusItemChanged: {
        const control = activeFocusItem as T.Control
        if (!control)
            return
        if (control === focus_control && control.focusReason === Qt.ActiveWindowFocusReason) {
            control.focusReason = focus_control_reason
        } else {
            focus_control = control
            focus_control_reason = control.focusReason
        }
    }

    Connections {
        target: root.backend
        function onMame_runningChanged() {
            if (root.backend.mame_running) {
                root.make_console()
                keyHandler.forceActiveFocus()
            }
        }
    }

    // The page shown, as a whole: it holds the keyboard focus when the console goes, so the next
    // key acts on none of its controls; Tab and Shift+Tab go on from there.
    function focus_current_page() {
        const page = root.current_page()
        if (page)
            page.forceActiveFocus()
    }

    // The console view is made, and its file read, when MAME first runs, so that a start
    // spends nothing on it.
    function make_console() {
        if (!consoleSlot.item)
            consoleSlot.setSource("ConsoleView.qml", {model: root.backend.console_model, objectName: "console"})
    }

    // The page of the current tab (each is made the first time its tab is current).
    function current_page(): Item {
        const slot = pages.children[pages.currentIndex] as Loader
        return slot ? slot.item as Item : null
    }

    // The text of a key as MAME is to get it: Qt gives Return a carriage return and Shift+Tab
    // no text at all.
    function typed_text(event: KeyEvent): string {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            return "\n"
        if (event.key === Qt.Key_Backtab)
            return "\t"
        return event.text
    }

    function copy_notice_check_reset() {
        // The reset exists while the notice is more than 0.7 opaque.
        if (copyNotice.opacity > 0.7)
            copy_notice_shown = false
    }

    // A tab's page, made the first time its tab is current and kept from then on; a page that
    // is not shown at the start is named by its file, which is read only then.
    component PageSlot: Loader {
        required property bool current
        // Whether pages may be made yet (see firstPages).
        required property bool ready
        active: false
        onCurrentChanged: if (current && ready) active = true
        onReadyChanged: if (current && ready) active = true
    }
    // The first page waits for what was posted to the window before it was made: the load's
    // first results may turn the tab, and a page the first frame does not show is not made.
    Timer {
        id: firstPages
        interval: 0
        running: true
        onTriggered: root.pages_ready = true
    }

    component Tab: TabButton {
        id: tab
        width: Math.max(160, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: 32
        padding: 6
        leftPadding: 20
        rightPadding: 20
        onClicked: TabBar.tabBar.currentIndex = TabBar.index // the user's choice ends the binding
        // Left and Right go to the next tab as the bar's list would, but the focus goes there as
        // keyboard focus, which shows the frame (the list moves it as a plain focus change).
        Keys.onPressed: event => {
            const step = event.key === Qt.Key_Right ? 1 : event.key === Qt.Key_Left ? -1 : 0
            const bar = TabBar.tabBar
            const next = TabBar.index + step
            if (step === 0 || next < 0 || next >= bar.count)
                return
            const reason = step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason
            const to = bar.itemAt(next) as T.TabButton
            bar.currentIndex = next
            // The list has given the new tab the focus by now, for no reason of the keyboard's.
            to.forceActiveFocus(reason)
            to.focusReason = reason
            event.accepted = true
        }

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
        // Hidden under the console, so that no control of the tabs or pages can take the keyboard
        // focus (Tab moves it along the whole window's chain) or act, and so that the pages'
        // lists and tooltips, drawn above the window, close as on leaving their page.
        visible: !root.backend.mame_running
        onVisibleChanged: if (visible) root.focus_current_page()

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
            // From the page itself Tab goes to its first control (not to the tab bar, where the
            // window's own focus chain starts), Shift+Tab to what comes before it.
            Keys.onPressed: event => {
                const page = root.current_page()
                const tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab
                if (root.activeFocusItem !== page || !tab)
                    return
                const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                const next = page.nextItemInFocusChain(forward)
                if (next) {
                    next.forceActiveFocus(Qt.TabFocusReason)
                    event.accepted = true
                }
            }

            PageSlot {
                objectName: "startPageSlot"
                current: pages.currentIndex === 0
                ready: root.pages_ready
                // qmllint disable unqualified
                sourceComponent: StartPage {
                    opacity: root.backend.mame_unusable ? 0.2 : 1.0
                }
                // qmllint enable unqualified
            }
            PageSlot {
                objectName: "setupPageSlot"
                current: pages.currentIndex === 1
                ready: root.pages_ready
                source: "SetupPage.qml"
            }
            PageSlot {
                objectName: "aboutPageSlot"
                current: pages.currentIndex === 2
                ready: root.pages_ready
                source: "AboutPage.qml"
            }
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
        // Made when the overlay first shows, and kept: its file loads Qt Quick Shapes only then.
        // Not for the start's posts, which show the overlay and hide it again before the first
        // frame; it is made once they are handled if the overlay still shows.
        Loader {
            id: spinnerSlot
            readonly property real side: root.width / 4
            x: (root.width - side) / 2
            y: (root.height - side) / 2
            width: side
            height: side
            active: (busyOverlay.visible && root.pages_ready) || item !== null
            source: "BusySpinner.qml"
        }
        Label {
            id: busyText
            objectName: "busyText"
            x: 0
            y: spinnerSlot.y + spinnerSlot.side + 7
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
                root.backend.key_typed(root.typed_text(event), (event.modifiers & Qt.ShiftModifier) !== 0)
                event.accepted = true
            }

            Rectangle {
                id: consolePanel
                objectName: "consolePanel"
                anchors.fill: parent
                visible: root.backend.mame_running
                color: Theme.surface

                // The console view: made when MAME first runs (make_console) and kept from then on.
                Loader {
                    id: consoleSlot
                    objectName: "consoleSlot"
                    anchors.fill: parent
                }
                // From false on, once made, as if the view had waited for MAME's start.
                Binding {
                    target: root.console_view
                    property: "active"
                    value: root.backend.mame_running
                    when: root.console_view !== null
                }
                Connections {
                    target: root.console_view
                    function onCopy_clicked() {
                        copyNotice.text = "Selection Copied!"
                        // Fixed from the first copy on: a later resize leaves the notice alone.
                        copyNotice.x = root.width - 189
                        copyNotice.y = 40
                        root.copy_notice_shown = true
                    }
                    function onStop_clicked() {
                        root.backend.stop_mame_clicked()
                    }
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
