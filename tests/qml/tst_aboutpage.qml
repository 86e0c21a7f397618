import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vexillo
import VexilloTest

// The About page: its texts, the column's arrangement and the sound button's two states.
Item {
    id: scene
    width: 1400
    height: 1400

    FontLoader {
        id: helvetica
        source: "qrc:/Vexillo/fonts/VXHelvetica.ttf"
    }

    Component {
        id: page_component
        AboutPage {}
    }

    Component {
        id: measure_component
        Label {
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    TestCase {
        name: "AboutPage"
        when: windowShown

        // Top to bottom; the two spacers are named too.
        readonly property var elements: ["about_title", "about_description", "about_credits",
            "notes_spacer", "about_notes_title", "about_note_1", "about_note_2", "about_note_3",
            "about_note_4", "bottom_spacer", "about_badge", "sound_button"]
        readonly property var text_names: elements.filter(n => n.startsWith("about_")
                                                          && n !== "about_badge")

        CallbackSpy { id: play_spy; target: UIAbout; callback: "play_sound_clicked" }

        function initTestCase() {
            tryCompare(helvetica, "status", FontLoader.Ready)
        }

        function init() {
            play_spy.clear()
        }

        function cleanup() {
            UIAbout.sound_playing = false
        }

        function make(w, h) {
            const page = createTemporaryObject(page_component, scene, {
                width: w, height: h,
                font: Qt.font({ family: helvetica.name, pixelSize: 13, weight: Font.Normal })
            })
            verify(page)
            // The window's dark scheme, which the texts take their colour from.
            page.palette.windowText = "#ffffff"
            settle(page)
            return page
        }

        function settle(page) {
            const column = part(page, "about_column")
            tryVerify(() => !isPolishScheduled(column), 5000, "layout settles")
        }

        function part(parent, name) {
            const item = findChild(parent, name)
            verify(item, name)
            return item
        }

        function rect_in(item, ref) {
            const p = item.mapToItem(ref, 0, 0)
            return [p.x, p.y, item.width, item.height]
        }

        function measure(item, width) {
            const label = createTemporaryObject(measure_component, scene, {
                text: item.text, width: width, wrapMode: item.wrapMode,
                font: Qt.font({ family: helvetica.name, pixelSize: item.font.pixelSize,
                                weight: item.font.weight })
            })
            return label.implicitHeight
        }

        // Every element at x 10, W - 20 wide; texts as tall as their lines, stacked 10 apart
        // from the top; the badge and the button stacked from the bottom.
        function check_layout(page) {
            const W = page.width
            const H = page.height
            let y = 10
            const rects = {}
            for (const name of elements) {
                const item = part(page, name)
                const r = rect_in(item, page)
                rects[name] = r
                fuzzyCompare(r[0], 10, 0.01, name + " x")
                fuzzyCompare(r[2], W - 20, 0.01, name + " width")
                if (["bottom_spacer", "about_badge", "sound_button"].includes(name))
                    continue
                const h = name === "notes_spacer" ? 5 : measure(item, W - 20)
                fuzzyCompare(r[1], y, 0.01, name + " y")
                fuzzyCompare(r[3], h, 0.01, name + " height")
                y += h + 10
            }
            const button = part(page, "sound_button")
            const badge = part(page, "about_badge")
            fuzzyCompare(button.height, button.implicitHeight, 0.01, "button height")
            fuzzyCompare(rects.sound_button[1] + button.height, H - 10, 0.01, "button bottom")
            fuzzyCompare(badge.height, 150, 0.01, "badge height")
            fuzzyCompare(rects.about_badge[1], H - 10 - button.height - 10 - 150, 0.01, "badge y")
            fuzzyCompare(rects.bottom_spacer[1], y, 0.01, "flexible spacer y")
            fuzzyCompare(rects.bottom_spacer[3], rects.about_badge[1] - 10 - y, 0.01,
                         "flexible spacer takes the rest")
            // The page asks the window for no room.
            compare(page.implicitWidth, 0)
            compare(page.implicitHeight, 0)
            const credits = rects.about_credits
            fuzzyCompare(rects.about_notes_title[1] - (credits[1] + credits[3]), 25, 0.01,
                         "credits to notes")
            return rects
        }

        function test_layout_data() {
            return [
                { tag: "800 x 600", w: 800, h: 600 },
                { tag: "1200 x 900", w: 1200, h: 900 },
            ]
        }

        function test_layout(data) {
            check_layout(make(data.w, data.h))
        }

        // Narrower: the wrapped texts get taller while the spacer, badge and button keep their
        // heights; taller: only the badge and the button move.
        function test_resize() {
            const page = make(1600, 800)
            const wide = check_layout(page)
            page.width = 800
            settle(page)
            const narrow = check_layout(page)
            verify(narrow.about_description[3] > wide.about_description[3], "the description wraps into more lines")
            compare(narrow.notes_spacer[3], 5)
            compare(narrow.about_badge[3], 150)
            compare(narrow.sound_button[3], wide.sound_button[3])

            page.height = 1000
            settle(page)
            const tall = check_layout(page)
            for (const name of text_names.concat(["notes_spacer"]))
                compare(tall[name], narrow[name], name + " stays")
            fuzzyCompare(tall.about_badge[1], narrow.about_badge[1] + 200, 0.01, "badge moves")
            fuzzyCompare(tall.sound_button[1], narrow.sound_button[1] + 200, 0.01, "button moves")
        }

        function test_texts() {
            const page = make(800, 600)
            const expected = {
                about_title: "Vexillo",
                about_description: "This was built so people don't need to use the command line to launch and play with the WebTV MAME build. This tool is optimized for original classic boxes that use flash to store its approm.",
                about_credits: "Built by Qeltor. Special thanks to Vunaro, Dalvine, Hollet and others from the WebTV hacking community! Enjoy!",
                about_notes_title: "Notes:",
                about_note_1: "- Most approms don't support PAL mode properly. Some approms boot but have memory allocation issues. Other approms fail with \"CACHE ERROR\" (i.e. an access violation) when trying to access PAL assets like the options bar from the ROMFS.",
                about_note_2: "- Older builds (pre-7000s) have unreliable modem support. Don't be suprised if you can't connect or have a slow connection with older builds.",
                about_note_3: "- Most debug builds require the 4MB dev box configuration. The retail config only has 2MB flash which truncates 4MB debug builds.",
                about_note_4: "- Debug builds will crash into the debugger. You can see this if you if you have verbose mode enabled and see \"app>\" the log output. You can interact with the debugger by typing into the launcher window if you have 'Console Input' enabled.",
            }
            const fonts = { about_title: [18, Font.Bold], about_notes_title: [15, Font.Medium] }
            for (const name of text_names) {
                const t = part(page, name)
                compare(t.text, expected[name], name)
                const f = fonts[name] || [13, Font.Normal]
                compare(t.font.pixelSize, f[0], name + " size")
                compare(t.font.weight, f[1], name + " weight")
                compare(t.font.family, helvetica.name, name + " family")
                compare(t.font.italic, false, name + " italic")
                compare(t.color, Qt.color("#ffffff"), name + " takes the default text colour")
                compare(t.wrapMode === Text.NoWrap, name === "about_title", name + " wrapping")
                compare(t.Accessible.role, Accessible.StaticText, name + " role")
                compare(t.Accessible.name, expected[name], name + " label")
            }
            // Neither spacer is exposed.
            for (const name of ["notes_spacer", "bottom_spacer"])
                compare(part(page, name).Accessible.role, Accessible.NoRole, name)
        }

        function test_badge_names_the_toolkit() {
            const page = make(800, 600)
            const badge = part(page, "about_badge")
            verify(AboutBadgeInfo.qt_version.match(/^6\.\d+\.\d+/), AboutBadgeInfo.qt_version)
            verify(part(badge, "badge_version").text.endsWith(AboutBadgeInfo.qt_version))
            verify(badge.Accessible.name.indexOf("Qt") >= 0, badge.Accessible.name)
        }

        function test_sound_button_data() {
            return [
                { tag: "idle", playing: false, text: "PULL MY FINGER", icon: "", enabled: true,
                  clicks: 1 },
                { tag: "playing", playing: true, text: "Thank You, Come Again!",
                  icon: "qrc:/Vexillo/images/about_finger.svg", enabled: false, clicks: 0 },
            ]
        }

        function test_sound_button(data) {
            const page = make(800, 600)
            const button = part(page, "sound_button")
            UIAbout.sound_playing = data.playing
            compare(button.text, data.text)
            compare(button.icon.source, Qt.url(data.icon))
            compare(button.enabled, data.enabled)
            compare(button.highlighted, true, "primary")
            compare(button.checkable, false)
            compare(button.Accessible.role, Accessible.Button)
            compare(button.Accessible.name, data.text)
            mouseClick(button)
            compare(play_spy.count, data.clicks)
            // Assistive technology's default action is a click, and is inert while disabled.
            button.Accessible.pressAction()
            compare(play_spy.count, 2 * data.clicks, "after the accessible press")
            // The click itself changes nothing on the page.
            compare(button.text, data.text)
            // And back, as when the clips have ended.
            UIAbout.sound_playing = !data.playing
            compare(button.enabled, !data.enabled)
            UIAbout.sound_playing = data.playing
            compare(button.text, data.text)
        }

        // The illustration decodes from the program's resources at 64 x 64.
        function test_illustration() {
            const image = createTemporaryQmlObject(
                "import QtQuick; Image { source: 'qrc:/Vexillo/images/about_finger.svg' }", scene)
            tryCompare(image, "status", Image.Ready)
            compare(image.implicitWidth, 64)
            compare(image.implicitHeight, 64)
        }
    }
}
