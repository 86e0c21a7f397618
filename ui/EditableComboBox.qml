import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Controls.impl as ControlsImpl
import QtQuick.Templates as T
import Vexillo

// The choice widget of the pages: one string value with rows (HintedItem values read as
// row.hint / row.label / row.value, or plain strings) to pick it from. Not editable, the whole
// field opens the list; editable, a line edit holds the value and only the chevron's end does.
// A Control as root so the texts can take the window's default font.
Control {
    id: root

    // The value shown. The widget never assigns it: the caller binds it to where the value
    // lives and writes that in onEdited. Until a binding or an assignment replaces it, the value
    // of row current_index.
    property string text: has_model_rows ? hinted_field(current_index, "value")
                                         : string_at(current_index)
    property bool editable: false
    property var model: []
    property var string_model: []
    property string placeholder_text
    property int current_index: 0
    // Both follow row current_index until a pick or a match first assigns them.
    property string current_hint: hinted_field(current_index, "hint")
    property string current_label: hinted_field(current_index, "label")

    // The user changed the value, by typing or by a pick: `value` is what `text` is to become.
    signal edited(string value)
    // Fired by a pick from the list only, after edited, once the widget holds the picked row.
    signal row_selected()

    // Internal: the row last confirmed by the matcher.
    property string matched_value
    property string matched_hint

    readonly property int model_count: model ? model.length : 0
    readonly property int string_count: string_model ? string_model.length : 0
    readonly property bool has_model_rows: model_count > 0
    readonly property int row_count: has_model_rows ? model_count : string_count
    readonly property bool need_sync: matched_value !== text
                                      || matched_hint !== current_hint
                                      || (current_index < model_count
                                          && matched_hint !== hinted_field(current_index, "hint"))
    readonly property bool offers_choice: string_count > 1 || model_count > 1
                                          || (model_count === 1 && model[0].value !== text)
                                          || (string_count === 1 && string_model[0] !== text)
    readonly property bool tooltip_visible: click_area.containsMouse && current_label !== ""
    readonly property string display_text: current_hint !== "" ? text + ": " + current_hint : text
    readonly property real chevron_width: offers_choice ? 15.2 : 0
    readonly property real line_edit_width: width - chevron_width - 3 - (chevron_width > 0 ? 10 : 3)
    // The open list, null while closed.
    property Popup drop_list: null
    // Where the tooltip is drawn: the window's overlay, above the page.
    readonly property Item tooltip_layer: T.Overlay.overlay

    implicitWidth: 150
    implicitHeight: Theme.field_height
    Layout.minimumWidth: 150
    Layout.fillWidth: true
    Layout.minimumHeight: Theme.field_height
    Layout.maximumHeight: Theme.field_height
    padding: 0
    hoverEnabled: false

    background: Rectangle {
        objectName: "field"
        color: Theme.surface
        border.width: 2
        border.color: Theme.background
        radius: 5
    }

    function hinted_field(i, name) {
        return i >= 0 && i < model_count ? model[i][name] : ""
    }

    function string_at(i) {
        return i >= 0 && i < string_count ? string_model[i] : ""
    }

    function hinted_row_text(row) {
        return row.hint !== "" ? row.value + ": " + row.hint : row.value
    }

    function open_list() {
        if (!offers_choice || drop_list)
            return
        drop_list = list_component.createObject(root, {
            width: root.width,
            height: Math.min(row_count, 10) * Theme.list_row_height
        })
        drop_list.open()
    }

    function close_list() {
        if (!drop_list)
            return
        const list = drop_list
        drop_list = null
        list.close()
        list.destroy()
    }

    // The caret offset counts UTF-8 bytes; stop before a character that would pass the limit.
    function caret_position(s, byte_limit) {
        let bytes = 0
        let i = 0
        while (i < s.length) {
            const c = s.codePointAt(i)
            const n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4
            if (bytes + n > byte_limit)
                break
            bytes += n
            i += c >= 0x10000 ? 2 : 1
        }
        return i
    }

    function pick(index, value, hint, label) {
        current_index = index
        edited(value)
        current_hint = hint
        current_label = label
        if (editable) {
            line_edit.forceActiveFocus()
            line_edit.deselect()
            const caret = caret_position(line_edit.text, 500)
            line_edit.select(caret, caret)
        }
        row_selected()
        close_list()
    }

    // The matcher: when the text equals a row's value, take that row's index, hint and label, as
    // a pick would but without row_selected. Every matching row writes, so the last one wins. It
    // runs on the next turn of the event loop, never inside the assignment that changed an input.
    function sync_rows() {
        if (!need_sync)
            return
        if (has_model_rows) {
            const rows = model
            for (let i = 0; i < rows.length; ++i) {
                const row = rows[i]
                if (row.value === text) {
                    current_index = i
                    matched_value = row.value
                    matched_hint = row.hint
                    current_hint = row.hint
                    current_label = row.label
                }
            }
        } else {
            const strings = string_model
            for (let i = 0; i < strings.length; ++i) {
                if (strings[i] === text) {
                    current_index = i
                    matched_value = strings[i]
                    matched_hint = ""
                    current_hint = ""
                    current_label = ""
                }
            }
        }
    }

    // (Qt 6.4's qmllint takes Qt.callLater for a property; it is a method.)
    onTextChanged: Qt.callLater(sync_rows) // qmllint disable type
    onModelChanged: Qt.callLater(sync_rows) // qmllint disable type
    onString_modelChanged: Qt.callLater(sync_rows) // qmllint disable type
    onCurrent_indexChanged: Qt.callLater(sync_rows) // qmllint disable type
    onCurrent_hintChanged: Qt.callLater(sync_rows) // qmllint disable type
    onMatched_valueChanged: Qt.callLater(sync_rows) // qmllint disable type
    onMatched_hintChanged: Qt.callLater(sync_rows) // qmllint disable type
    Component.onCompleted: Qt.callLater(sync_rows) // qmllint disable type

    // Only a pick closes the list, so one whose rows have all gone would trap the window, and
    // one whose combo is hidden (its page left by keyboard) would stand over another page.
    onRow_countChanged: if (row_count === 0) close_list()
    onVisibleChanged: if (!visible) close_list()

    Text {
        id: value_text
        objectName: "value_text"
        x: 12
        y: root.editable ? 19 : 0
        width: root.width - 14
        height: root.editable ? 0 : Theme.field_height
        visible: !root.editable
        text: root.display_text
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.family: root.font.family
        font.weight: root.font.weight
        font.pixelSize: Theme.field_font_size
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: root.display_text
    }

    TextField {
        id: line_edit
        objectName: "line_edit"
        x: 3
        y: root.editable ? 3 : 19
        width: root.line_edit_width
        height: root.editable ? 32 : 0
        visible: root.editable
        text: root.text
        placeholderText: root.placeholder_text
        font.pixelSize: Theme.field_font_size
        onTextEdited: root.edited(text)
    }

    ControlsImpl.IconImage {
        objectName: "chevron"
        x: root.width - root.chevron_width - 6
        y: 11.4
        width: root.chevron_width
        height: 15.2
        visible: root.chevron_width > 0
        source: "qrc:/Vexillo/icons/chevron.svg"
        sourceSize.width: 32
        sourceSize.height: 32
        fillMode: Image.PreserveAspectFit
        color: Theme.text
    }

    MouseArea {
        id: click_area
        objectName: "click_area"
        x: root.editable ? root.line_edit_width + 3 : 0
        y: 0
        width: root.editable ? root.chevron_width + 10 : root.width
        height: Theme.field_height
        hoverEnabled: true
        enabled: root.offers_choice || root.current_label !== ""
        onClicked: root.open_list()

        // Drawn in the window's overlay, above every control of the page, with its bottom-left
        // corner at the pointer; moved left or down where it would leave the window.
        Rectangle {
            id: label_tooltip
            objectName: "label_tooltip"
            readonly property point pointer: click_area.mapToItem(parent, click_area.mouseX,
                                                                  click_area.mouseY)
            parent: root.tooltip_layer
            x: Math.max(0, Math.min(pointer.x, (parent ? parent.width : 0) - width))
            y: Math.max(0, Math.min(pointer.y - height, (parent ? parent.height : 0) - height))
            width: tooltip_text.implicitWidth + 12
            height: tooltip_text.implicitHeight + 12
            visible: root.tooltip_visible
            opacity: 0
            color: Theme.shade
            border.width: 1
            border.color: Theme.frame
            radius: 4

            // The rest and the fade as they run (the tests read them: the transition's own
            // list of animations cannot be read back).
            readonly property int rest_duration: rest.duration
            readonly property int fade_duration: fade.duration

            // Shown at once but transparent; fades in after a rest. Hiding drops the opacity
            // without animation, so the next hover waits again.
            states: State {
                name: "shown"
                when: root.tooltip_visible
                PropertyChanges { target: label_tooltip; opacity: 0.8 }
            }
            transitions: Transition {
                to: "shown"
                SequentialAnimation {
                    PauseAnimation {
                        id: rest
                        duration: 700
                    }
                    NumberAnimation {
                        id: fade
                        property: "opacity"
                        duration: 275
                        easing.type: Easing.Linear
                    }
                }
            }

            Text {
                id: tooltip_text
                objectName: "tooltip_text"
                x: 6
                y: 6
                width: label_tooltip.width - 12
                height: label_tooltip.height - 12
                text: root.current_label
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                font: root.font
                color: Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: root.current_label
            }
        }
    }

    // Qt 6.4's qmllint does not follow ids into a component of their own (this one and the
    // rows' delegates), though QML does.
    // qmllint disable unqualified
    Component {
        id: list_component

        Popup {
            id: list
            objectName: "drop_list"
            x: 0
            y: Theme.field_height
            padding: 0
            // Modal without a dimmer: the rest of the window ignores the pointer until a pick.
            modal: true
            dim: false
            focus: false
            closePolicy: Popup.NoAutoClose

            background: Rectangle {
                objectName: "list_panel"
                color: Theme.surface
                border.width: 2
                border.color: Theme.background
                radius: 3
            }

            contentItem: ScrollView {
                objectName: "list_scroll"
                contentWidth: list.width
                contentHeight: root.row_count * Theme.list_row_height

                Column {
                    objectName: "list_rows"
                    width: list.width

                    Repeater {
                        objectName: "hinted_rows"
                        model: root.has_model_rows ? root.model : []

                        EditableComboBoxRow {
                            required property int index
                            required property var modelData
                            width: list.width
                            row_text: root.hinted_row_text(modelData)
                            current: modelData.value === root.text
                            font_family: root.font.family
                            font_weight: root.font.weight
                            onPicked: root.pick(index, modelData.value, modelData.hint,
                                                modelData.label)
                        }
                    }

                    Repeater {
                        objectName: "string_rows"
                        model: root.has_model_rows ? [] : root.string_model

                        EditableComboBoxRow {
                            required property int index
                            required property string modelData
                            width: list.width
                            row_text: modelData
                            current: modelData === root.text
                            font_family: root.font.family
                            font_weight: root.font.weight
                            onPicked: root.pick(index, modelData, "", "")
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
