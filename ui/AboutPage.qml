import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Vexillo

// The third tab: title, description, credits and notes at the top, the toolkit badge and the
// sound button at the bottom. The button alone changes, following UIAbout.sound_playing.
// A Control as root so the texts take the window's default font.
Control {
    id: page
    objectName: "aboutPage"

    // The window sizes the page; nothing here asks it for room.
    implicitWidth: 0
    implicitHeight: 0
    padding: 0

    // A wrapped text exactly as tall as its lines at the column's width.
    component PageText: Label {
        Layout.fillWidth: true
        Layout.fillHeight: false
        Layout.minimumHeight: implicitHeight
        Layout.preferredHeight: implicitHeight
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        id: column
        objectName: "about_column"
        x: 10
        y: 10
        width: page.width - 20
        height: page.height - 20
        spacing: 10

        PageText {
            objectName: "about_title"
            text: qsTr("Vexillo")
            font.pixelSize: 18
            font.weight: Font.Bold
            wrapMode: Text.NoWrap
        }
        PageText {
            objectName: "about_description"
            text: qsTr("This was built so people don't need to use the command line to launch and play with the WebTV MAME build. This tool is optimized for original classic boxes that use flash to store its approm.")
        }
        PageText {
            objectName: "about_credits"
            text: qsTr("Built by Qeltor. Special thanks to Vunaro, Dalvine, Hollet and others from the WebTV hacking community! Enjoy!")
        }
        Item {
            objectName: "notes_spacer"
            Layout.fillWidth: true
            Layout.minimumHeight: 5
            Layout.preferredHeight: 5
            Layout.maximumHeight: 5
        }
        PageText {
            objectName: "about_notes_title"
            text: qsTr("Notes:")
            font.pixelSize: 15
            font.weight: Font.Medium
        }
        PageText {
            objectName: "about_note_1"
            text: qsTr("- Most approms don't support PAL mode properly. Some approms boot but have memory allocation issues. Other approms fail with \"CACHE ERROR\" (i.e. an access violation) when trying to access PAL assets like the options bar from the ROMFS.")
        }
        PageText {
            objectName: "about_note_2"
            text: qsTr("- Older builds (pre-7000s) have unreliable modem support. Don't be suprised if you can't connect or have a slow connection with older builds.")
        }
        PageText {
            objectName: "about_note_3"
            text: qsTr("- Most debug builds require the 4MB dev box configuration. The retail config only has 2MB flash which truncates 4MB debug builds.")
        }
        PageText {
            objectName: "about_note_4"
            text: qsTr("- Debug builds will crash into the debugger. You can see this if you if you have verbose mode enabled and see \"app>\" the log output. You can interact with the debugger by typing into the launcher window if you have 'Console Input' enabled.")
        }
        // Everything below sits at the page's bottom; this takes the height in between.
        Item {
            objectName: "bottom_spacer"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: 0
        }
        AboutPageBadge {
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.minimumHeight: 150
            Layout.preferredHeight: 150
            Layout.maximumHeight: 150
        }
        Button {
            id: sound_button
            objectName: "sound_button"
            Layout.fillWidth: true
            Layout.fillHeight: false
            highlighted: true
            // The Basic style draws a highlighted button in palette.dark, which the window's
            // dark scheme makes the page's own background; give it the accent instead, dimmed
            // while disabled so the playing state reads at a glance.
            // (The theme's colours: binding to the button's own palette would loop.)
            palette.active.dark: Theme.accent
            palette.inactive.dark: Theme.accent
            palette.disabled.dark: Qt.darker(Theme.accent, 1.9)
            palette.active.brightText: Theme.background
            palette.inactive.brightText: Theme.background
            palette.disabled.brightText: Theme.text_on_disabled_accent
            // The farewell is shown as written in every language.
            text: UIAbout.sound_playing ? "Thank You, Come Again!" : qsTr("PULL MY FINGER")
            icon.source: UIAbout.sound_playing ? "qrc:/Vexillo/images/about_finger.svg" : ""
            // A colour drawing: keep its own colours instead of the text colour.
            icon.color: "transparent"
            enabled: !UIAbout.sound_playing
            Accessible.role: Accessible.Button
            Accessible.name: text
            // The style's button ignores the accessible press; make it a click while usable.
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: UIAbout.play_sound_clicked()

            // The style frames focus in the highlight colour, which is this fill's own.
            FocusFrame {
                visible: sound_button.visualFocus
                border.color: Theme.background
            }
        }
    }
}
