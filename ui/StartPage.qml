import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexillo

// The first tab: the launch options, all linked both ways with UIMAMEOptions (each control shows
// its global and writes it when the user changes it), and the button that starts MAME. The page
// holds no state of its own. Its blocks and the ROM columns are declared in the order the page
// shows them; they are drawn, and reached by focus and assistive technology, in an order of their
// own, which the page sets once it is complete.
Item {
    id: page
    objectName: "startPage"

    // Width of every block, and of the SSID column, which overhangs the others by 5.
    readonly property real block_width: width - 20
    readonly property real ssid_width: block_width * 0.4 - 10

    // Switches for rows of UIMAMEOptions.switches, labelled in this page's translation context.
    component SwitchRows: Repeater {
        delegate: Component {
            StartPageSwitch {
                required property var modelData
                option: modelData.option
                text: qsTranslate("StartPage", modelData.label)
            }
        }
    }

    // A column of the ROM Information group: its label, its combo, and below them what the page
    // puts in. Its items are named after the column: `name`_column, `name`_label, `name`_combo.
    component RomColumn: Column {
        id: column

        required property string name
        // Its row of the group's geometry table: x and width.
        required property var place
        property alias label: column_label.text
        property alias editable: combo.editable
        property alias model: combo.model
        property alias text: combo.text
        signal edited(string value)
        signal row_selected()

        objectName: name + "_column"
        x: place.x
        width: place.width
        spacing: 2

        Label {
            id: column_label
            objectName: column.name + "_label"
            width: parent.width
            color: Theme.text
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        EditableComboBox {
            id: combo
            objectName: column.name + "_combo"
            width: parent.width
            onEdited: value => column.edited(value)
            onRow_selected: column.row_selected()
        }
    }

    // At the foot of the BootROM and AppROM columns.
    component ChooseButton: Button {
        width: parent.width
        height: Theme.field_height
        text: qsTr("Choose")
        Accessible.name: text
        // The toolkit's press action does not click a plain button.
        Accessible.onPressAction: clicked()
    }

    GridLayout {
        id: blocks
        objectName: "blocks"
        x: 10
        y: 10
        width: page.width - 20
        height: page.height - 20
        columns: 1
        rowSpacing: 0
        columnSpacing: 0

        StartPageGroup {
            id: selected_box_group
            objectName: "selected_box_group"
            Layout.row: 0
            Layout.column: 0
            title: qsTr("Selected Box")

            RowLayout {
                objectName: "selected_box_content"
                Layout.fillWidth: true
                spacing: 0

                EditableComboBox {
                    objectName: "box_combo"
                    Layout.leftMargin: 5
                    editable: false
                    model: UIMAMEOptions.boxes
                    text: UIMAMEOptions.selected_box
                    onEdited: value => UIMAMEOptions.selected_box = value
                    // The global holds the picked row by now, so the handler saves the new box.
                    onRow_selected: UIMAMEOptions.option_selected()
                }
            }
        }

        StartPageGroup {
            id: rom_group
            objectName: "rom_group"
            Layout.row: 1
            Layout.column: 0
            title: qsTr("ROM Information")

            // Plain positions: the shares are fractional and a layout would round them to whole
            // pixels.
            Item {
                id: rom_content
                objectName: "rom_content"
                readonly property real share: page.block_width * 0.3
                // BootROM, AppROM, SSID from left to right after an indent of 5, with gaps of 5;
                // together 5 wider than the group.
                readonly property var columns: [
                    { x: 5, width: share },
                    { x: share + 10, width: share },
                    { x: 2 * share + 15, width: page.ssid_width },
                ]
                Layout.fillWidth: true
                implicitHeight: ssid_column.implicitHeight
                Layout.minimumHeight: implicitHeight
                Layout.maximumHeight: implicitHeight

                RomColumn {
                    id: bootrom_column
                    name: "bootrom"
                    place: rom_content.columns[0]
                    label: qsTr("BootROM")
                    editable: false
                    model: UIMAMEOptions.bootroms
                    text: UIMAMEOptions.selected_bootrom
                    onEdited: value => UIMAMEOptions.selected_bootrom = value
                    // As for the box: the global holds the picked row before the handler runs.
                    onRow_selected: UIMAMEOptions.option_selected()

                    ChooseButton {
                        objectName: "bootrom_choose_button"
                        onClicked: UIMAMEOptions.choose_bootrom_clicked()
                    }
                }

                RomColumn {
                    id: approm_column
                    name: "approm"
                    place: rom_content.columns[1]
                    label: qsTr("AppROM")
                    editable: false
                    model: UIMAMEOptions.approms
                    text: UIMAMEOptions.selected_approm
                    onEdited: value => UIMAMEOptions.selected_approm = value

                    ChooseButton {
                        objectName: "approm_choose_button"
                        onClicked: UIMAMEOptions.choose_approm_clicked()
                    }
                }

                RomColumn {
                    id: ssid_column
                    name: "ssid"
                    place: rom_content.columns[2]
                    label: qsTr("SSID")
                    editable: true
                    model: UIMAMEOptions.ssids
                    text: UIMAMEOptions.selected_ssid
                    onEdited: value => UIMAMEOptions.selected_ssid = value

                    Row {
                        objectName: "generator_row"
                        width: parent.width
                        height: Theme.field_height
                        spacing: 2

                        EditableComboBox {
                            objectName: "manufacturer_combo"
                            width: page.ssid_width * 0.6
                            editable: false
                            model: UIMAMEOptions.ssid_manufactures
                            text: UIMAMEOptions.selected_ssid_manufacture
                            onEdited: value => UIMAMEOptions.selected_ssid_manufacture = value
                        }
                        Button {
                            objectName: "generate_button"
                            width: page.ssid_width * 0.4 - 4
                            height: Theme.field_height
                            text: qsTr("Generate")
                            Accessible.name: text
                            // The toolkit's press action does not click a plain button.
                            Accessible.onPressAction: clicked()
                            onClicked: UIMAMEOptions.generate_ssid_clicked()
                        }
                    }
                }
            }
        }

        StartPageGroup {
            id: endpoint_group
            objectName: "endpoint_group"
            Layout.row: 2
            Layout.column: 0
            title: qsTr("Modem Endpoint")

            RowLayout {
                objectName: "endpoint_content"
                Layout.fillWidth: true
                spacing: 0

                EditableComboBox {
                    objectName: "endpoint_combo"
                    Layout.leftMargin: 5
                    editable: true
                    model: UIMAMEOptions.bitb_endpoints
                    text: UIMAMEOptions.selected_bitb_endpoint
                    onEdited: value => UIMAMEOptions.selected_bitb_endpoint = value
                }
            }
        }

        StartPageGroup {
            id: options_group
            objectName: "options_group"
            Layout.row: 3
            Layout.column: 0
            title: qsTr("Other Options")

            ColumnLayout {
                objectName: "options_content"
                Layout.fillWidth: true
                spacing: 0

                // Two columns of half the width each, the first half of the table's switches in
                // the first; the 10 below them belongs to the block. Plain positions, as a
                // layout would round the half widths to whole pixels.
                Item {
                    id: switch_block
                    objectName: "switch_block"
                    readonly property var switches: UIMAMEOptions.switches
                    readonly property int first_column_count: Math.ceil(switches.length / 2)
                    Layout.leftMargin: 5
                    Layout.fillWidth: true
                    implicitHeight: first_switch_column.implicitHeight + 10
                    Layout.minimumHeight: implicitHeight
                    Layout.maximumHeight: implicitHeight

                    ColumnLayout {
                        id: first_switch_column
                        objectName: "first_switch_column"
                        x: 0
                        width: switch_block.width / 2
                        height: implicitHeight
                        spacing: 5

                        SwitchRows {
                            model: switch_block.switches.slice(0, switch_block.first_column_count)
                        }
                    }

                    ColumnLayout {
                        objectName: "second_switch_column"
                        x: switch_block.width / 2
                        width: switch_block.width / 2
                        height: implicitHeight
                        spacing: 5

                        SwitchRows {
                            model: switch_block.switches.slice(switch_block.first_column_count)
                        }
                    }
                }

                // No rows: the user only types here.
                EditableComboBox {
                    objectName: "custom_options_combo"
                    Layout.leftMargin: 5
                    editable: true
                    placeholder_text: qsTr("Add custom options here")
                    text: UIMAMEOptions.custom_options
                    onEdited: value => UIMAMEOptions.custom_options = value
                }
            }
        }

        // Takes all the height the groups leave; gives it up first when the page is short, down
        // to the button's minimum: its text and padding. (The style's implicit 40 is only what
        // it would like; the whole page at 800 x 600 with the error bar has 1 px to spare at 27.)
        Item {
            id: start_cell
            objectName: "start_cell"
            readonly property real button_minimum: start_button.implicitContentHeight
                                                   + start_button.topPadding
                                                   + start_button.bottomPadding
            Layout.row: 4
            Layout.column: 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 8 + button_minimum
            Layout.preferredHeight: 8 + button_minimum

            Button {
                id: start_button
                objectName: "start_mame_button"
                x: 0
                y: 8
                width: start_cell.width
                height: Math.max(start_cell.height - 8, start_cell.button_minimum)
                text: qsTr("Start MAME")
                Accessible.name: text
                // The primary button: accent background, dark text.
                highlighted: true
                palette.dark: Theme.accent
                palette.brightText: Theme.shade
                // The toolkit's press action does not click a plain button.
                Accessible.onPressAction: clicked()
                onClicked: UIMAMEOptions.start_mame_clicked()

                // The style frames focus in the highlight colour, which is this fill's own.
                FocusFrame {
                    visible: start_button.visualFocus
                    border.color: Theme.background
                }
            }
        }
    }

    // The ROM Information group comes last, so it is drawn over the other blocks, and its columns
    // from the right.
    Component.onCompleted: {
        ItemOrder.stack([selected_box_group, endpoint_group, options_group, start_cell, rom_group])
        ItemOrder.stack([ssid_column, approm_column, bootrom_column])
    }
}
