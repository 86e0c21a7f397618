pragma Singleton
import QtQuick

// The window's dark scheme and the sizes its parts share: each colour and size once, named by
// what it is for.
QtObject {
    // The window's background; also the frame of fields and lists, and dark text on the accent.
    readonly property color background: "#1c1c1c"
    // Fields, lists, the console, the icon buttons, the tab line, cards.
    readonly property color surface: "#2c2c2c"
    readonly property color text: "#ffffff"
    readonly property color accent: "#60cdff"
    // Texts that stand back: tabs not chosen, the badge's captions.
    readonly property color text_dim: "#a8a8a8"
    readonly property color text_on_disabled_accent: "#e0e0e0"
    readonly property color link: "#3d94ff"
    readonly property color icon: "#aaaaaa"
    // Behind the busy overlay, tooltips and notices; the primary button's text.
    readonly property color shade: "#000000"
    // The frame of tooltips and notices.
    readonly property color frame: "#444444"
    readonly property color card_frame: "#3d3d3d"
    readonly property color error_frame: "#999900"
    readonly property color midlight: "#333333"
    // A switch's track while off and the ring of its knob: 4.3:1 against the background.
    readonly property color switch_off: "#808080"
    readonly property color alternate_base: "#262626"
    readonly property color placeholder: "#8c8c8c"
    readonly property color tab_pressed: "#2a2a2a"
    readonly property color tab_hovered: "#242424"
    readonly property color spinner_track: "#3a3a3a"
    // The console's scroll bar handle: 4.1:1 against the console at rest, 9:1 under the pointer
    // or while dragged.
    readonly property color scroll_handle: "#8c8c8c"
    readonly property color scroll_handle_active: "#d0d0d0"

    // The window's text size, and that of titles and of the texts in a combo box.
    readonly property int font_size: 13
    readonly property int title_font_size: 14
    readonly property int field_font_size: 14
    // A combo box's field, and the buttons that stand beside one.
    readonly property int field_height: 38
    // A row of a combo box's list.
    readonly property int list_row_height: 32
}
