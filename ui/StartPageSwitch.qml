import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vexillo

// One of the Start page's MAME switches: 180 wide, at its natural height, linked with the flag
// of UIMAMEOptions that `option` names. A click or key assigns `checked`, which ends a plain
// binding, so a Binding keeps the logic's writes showing; any change of the state lands in the
// flag.
Switch {
    id: control

    required property string option

    objectName: option + "_switch"
    checked: UIMAMEOptions[option] === true
    onCheckedChanged: UIMAMEOptions.set_switch(option, checked)
    Binding {
        target: control
        property: "checked"
        value: UIMAMEOptions[control.option] === true
    }

    Accessible.name: text

    Layout.minimumWidth: 180
    Layout.preferredWidth: 180
    Layout.maximumWidth: 180
    Layout.minimumHeight: implicitHeight
    Layout.preferredHeight: implicitHeight
    Layout.maximumHeight: implicitHeight
    Layout.fillWidth: false
    Layout.fillHeight: false

    // The style draws the "on" track in palette.dark, which is the window's own background in
    // the dark scheme; the accent makes the state readable. The "off" track (midlight) and the
    // knob's ring (mid) would be hardly darker or lighter than the page.
    palette.dark: Theme.accent
    palette.midlight: Theme.switch_off
    palette.mid: Theme.switch_off

    // The style's switch pads its 28 px track to 40; with eight of them the Start MAME button
    // would fall off the bottom of a window at its minimum size.
    topPadding: 0
    bottomPadding: 0

    // Longer texts run on into the free width of the column instead of being cut short.
    Binding {
        target: control.contentItem
        property: "elide"
        value: Text.ElideNone
    }
}
