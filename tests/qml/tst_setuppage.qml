import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vexillo
import VexilloTest

// The Setup page's texts, links, path combos and Search buttons, and where each of them sits.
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
        SetupPage {}
    }

    // A free-standing text in the same font, to measure h(text, width) independently of the page.
    Component {
        id: measure_component
        Label {
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    TestCase {
        name: "SetupPage"
        when: windowShown

        readonly property var sections: [
            { name: "mame_section", p: 10, L: 10, n: 4 },
            { name: "python_section", p: 0, L: 15, n: 2 },
            { name: "pentrel_section", p: 0, L: 15, n: 2 },
        ]

        CallbackSpy { id: link_spy; target: UIPaths; callback: "link_clicked" }
        CallbackSpy { id: mame_spy; target: UIPaths; callback: "choose_mame_path_clicked" }
        CallbackSpy { id: python_spy; target: UIPaths; callback: "choose_python_path_clicked" }
        CallbackSpy { id: pentrel_spy; target: UIPaths; callback: "choose_pentrel_path_clicked" }

        function initTestCase() {
            tryCompare(helvetica, "status", FontLoader.Ready)
        }

        function init() {
            for (const spy of [link_spy, mame_spy, python_spy, pentrel_spy])
                spy.clear()
        }

        function cleanup() {
            UIPaths.mame_path = ""
            UIPaths.python_path = ""
            UIPaths.pentrel_path = ""
        }

        // The page at W x H in the window's default font.
        function make(w, h) {
            const page = createTemporaryObject(page_component, scene, {
                width: w, height: h,
                font: Qt.font({ family: helvetica.name, pixelSize: 13, weight: Font.Normal })
            })
            verify(page)
            settle(page)
            return page
        }

        // Until no layout of the page waits for its next polish.
        function settle(page) {
            const layouts = [part(page, "page_column")]
            for (const s of sections) {
                const section = part(page, s.name)
                layouts.push(section, part(section, "body"), part(section, "text_column"),
                             part(section, "row"))
            }
            tryVerify(() => layouts.every(l => !isPolishScheduled(l)), 5000, "layouts settle")
        }

        function part(parent, name) {
            const item = findChild(parent, name)
            verify(item, name)
            return item
        }

        function section_texts(section) {
            const column = part(section, "text_column")
            return Array.from(column.children).filter(c => c.objectName === "help_text" || c.objectName === "link")
        }

        function measure(text, width, font) {
            const label = createTemporaryObject(measure_component, scene, {
                text: text, width: width, font: font
            })
            return label.implicitHeight
        }

        function rect_in(item, ref) {
            const p = item.mapToItem(ref, 0, 0)
            return [p.x, p.y, item.width, item.height]
        }

        function check_rect(item, ref, expected, what) {
            const actual = rect_in(item, ref)
            const names = ["x", "y", "width", "height"]
            for (let i = 0; i < 4; ++i)
                fuzzyCompare(actual[i], expected[i], 0.01, what + " " + names[i])
        }

        // Every element against the arrangement computed from W, H and measured text heights.
        function check_layout(page) {
            const W = page.width
            const H = page.height
            const T = measure("WebTV MAME Path", 10000,
                              Qt.font({ family: helvetica.name, pixelSize: 14, weight: Font.Bold }))
            let y = 10
            for (const s of sections) {
                const section = part(page, s.name)
                const C = W - 20 - s.L
                const title = part(section, "title")
                const texts = section_texts(section)
                compare(texts.length, s.n, s.name + " texts")
                // Text heights measured at the column's width, italic for the links.
                const hs = texts.map(t => measure(t.text, C, Qt.font({
                    family: helvetica.name, pixelSize: 13, weight: Font.Normal,
                    italic: t.objectName === "link" })))
                const K = hs.reduce((a, b) => a + b, 0) + 8 * (s.n - 1)
                const R = 38
                const button = part(section, "search_button")
                const Bw = button.implicitWidth
                const B = K + 15 + R
                const S = s.p + T + 15 + B + 20

                fuzzyCompare(title.height, T, 0.01, s.name + " title height")
                check_rect(section, page, [10, y, W - 20, S], s.name)
                check_rect(title, section, [0, s.p, W - 20, T], s.name + " title")
                const body = part(section, "body")
                check_rect(body, section, [0, s.p + T + 15, W - 20, B], s.name + " body")
                const column = part(section, "text_column")
                check_rect(column, body, [s.L, 0, C, K], s.name + " text column")
                let ty = 0
                for (let i = 0; i < texts.length; ++i) {
                    check_rect(texts[i], column, [0, ty, C, hs[i]], s.name + " text " + i)
                    ty += hs[i] + 8
                    if (texts[i].objectName === "link")
                        check_rect(part(texts[i], "link_area"), texts[i], [0, 0, C, hs[i]],
                                   s.name + " link area " + i)
                }
                const row = part(section, "row")
                check_rect(row, body, [s.L, K + 15, C, R], s.name + " row")
                check_rect(part(section, "path_combo"), row, [5, 0, C - 13 - Bw, 38], s.name + " combo")
                check_rect(button, row, [C - Bw, 0, Bw, R], s.name + " button")
                y += S
            }
            check_rect(part(page, "filler"), page, [10, y, W - 20, Math.max(0, H - 10 - y)], "filler")
        }

        function test_layout_data() {
            return [
                { tag: "800 x 560", w: 800, h: 560 },
                { tag: "1280 x 900", w: 1280, h: 900 },
                { tag: "narrow, texts wrap more", w: 420, h: 800 },
                { tag: "too short for the sections", w: 800, h: 200 },
            ]
        }

        function test_layout(data) {
            const page = make(data.w, data.h)
            check_layout(page)
        }

        // The figures at W = 800, and that the long help texts really wrap there.
        function test_width_800() {
            const page = make(800, 560)
            for (const s of sections) {
                const section = part(page, s.name)
                check_rect(section, page, [10, rect_in(section, page)[1], 780, section.height], s.name)
                check_rect(part(section, "title"), page, [10, rect_in(part(section, "title"), page)[1],
                                                          780, part(section, "title").height], s.name)
                const x = s.L === 10 ? 20 : 25
                const C = s.L === 10 ? 770 : 765
                for (const t of section_texts(section)) {
                    fuzzyCompare(rect_in(t, page)[0], x, 0.01, s.name + " text x")
                    fuzzyCompare(t.width, C, 0.01, s.name + " text width")
                }
                const row = part(section, "row")
                fuzzyCompare(rect_in(row, page)[0], x, 0.01, s.name + " row x")
                fuzzyCompare(row.width, C, 0.01, s.name + " row width")
                const button = part(section, "search_button")
                const combo = part(section, "path_combo")
                fuzzyCompare(rect_in(combo, page)[0], x + 5, 0.01, s.name + " combo x")
                fuzzyCompare(combo.width, (s.L === 10 ? 757 : 752) - button.implicitWidth, 0.01,
                             s.name + " combo width")
                fuzzyCompare(rect_in(button, page)[0] + button.width, 790, 0.01, s.name + " button end")
            }
            fuzzyCompare(rect_in(part(part(page, "mame_section"), "title"), page)[1], 20, 0.01,
                         "MAME title y")
            // The page asks the window for no room.
            compare(page.implicitWidth, 0)
            compare(page.implicitHeight, 0)
            const python_help = section_texts(part(page, "python_section"))[0]
            verify(python_help.lineCount >= 2, "the Python help text wraps at 765")
        }

        // A live page follows its size: 100 px wider widens everything but the buttons, which
        // move; taller grows the filler alone.
        function test_resize() {
            const page = make(800, 560)
            const before = {}
            const names = ["title", "text_column", "row", "path_combo", "search_button"]
            for (const s of sections)
                for (const n of names)
                    before[s.name + n] = rect_in(part(part(page, s.name), n), page)
            page.width = 900
            settle(page)
            check_layout(page)
            for (const s of sections) {
                for (const n of ["title", "text_column", "row", "path_combo"]) {
                    const r = rect_in(part(part(page, s.name), n), page)
                    fuzzyCompare(r[0], before[s.name + n][0], 0.01, s.name + " " + n + " x")
                    fuzzyCompare(r[2], before[s.name + n][2] + 100, 0.01, s.name + " " + n + " width")
                }
                const b = rect_in(part(part(page, s.name), "search_button"), page)
                fuzzyCompare(b[0], before[s.name + "search_button"][0] + 100, 0.01, s.name + " button x")
                fuzzyCompare(b[2], before[s.name + "search_button"][2], 0.01, s.name + " button width")
            }

            const at_900 = {}
            for (const s of sections)
                for (const n of names)
                    at_900[s.name + n] = rect_in(part(part(page, s.name), n), page)
            const filler_before = part(page, "filler").height
            page.height = 1000
            settle(page)
            check_layout(page)
            for (const s of sections)
                for (const n of names)
                    compare(rect_in(part(part(page, s.name), n), page), at_900[s.name + n],
                            s.name + " " + n + " stays")
            fuzzyCompare(part(page, "filler").height, filler_before + 440, 0.01, "filler grows")
        }

        function test_texts() {
            const page = make(800, 560)
            const expected = {
                mame_section: ["WebTV MAME Path",
                    "This is the path to your compiled copy of WebTV MAME. You can download it from from:",
                    "You can follow the instructions here if you're compiling from source:"],
                python_section: ["Python Path",
                    "The path to your Python 3 executable is needed in order to run Pentrel to build approms to use with MAME. This isn't required. You can download Python at:"],
                pentrel_section: ["Pentrel Path",
                    "Pentrel is used to create a WebTV approm image file by selecting partXXX.rom or dt.json files. This isn't required. You can download it from:"],
            }
            const placeholders = { mame_section: "/path/to/webtv1", python_section: "/path/to/python",
                                   pentrel_section: "/path/to/pentrel.py" }
            const link_kinds = { mame_section: ["help_text", "link", "help_text", "link"],
                                 python_section: ["help_text", "link"],
                                 pentrel_section: ["help_text", "link"] }
            for (const s of sections) {
                const section = part(page, s.name)
                const title = part(section, "title")
                compare(title.text, expected[s.name][0])
                compare(title.font.pixelSize, 14)
                compare(title.font.weight, Font.Bold)
                compare(title.font.family, helvetica.name)
                compare(title.wrapMode, Text.NoWrap)
                compare(title.color, Qt.color("#ffffff"))
                const texts = section_texts(section)
                compare(texts.map(t => t.objectName), link_kinds[s.name])
                const helps = texts.filter(t => t.objectName === "help_text")
                compare(helps.map(t => t.text), expected[s.name].slice(1))
                for (const t of texts) {
                    const link = t.objectName === "link"
                    compare(t.color, Qt.color(link ? "#3d94ff" : "#ffffff"), t.text)
                    compare(t.font.italic, link, t.text)
                    compare(t.font.underline, false, t.text)
                    compare(t.font.pixelSize, 13, t.text)
                    compare(t.font.family, helvetica.name, t.text)
                    verify(t.wrapMode !== Text.NoWrap, t.text)
                    if (link)
                        verify(/^https:\/\/\S+$/.test(t.text), "a web address: " + t.text)
                }
                const combo = part(section, "path_combo")
                compare(combo.placeholder_text, placeholders[s.name])
                compare(combo.editable, false)
                compare(combo.row_count, 0)
                const button = part(section, "search_button")
                compare(button.text, "Search")
                compare(button.enabled, true)
                compare(button.highlighted, false)
                compare(button.checkable, false)
                compare(button.icon.source, Qt.url(""))
            }
        }

        function test_accessibility() {
            const page = make(800, 560)
            for (const s of sections) {
                const section = part(page, s.name)
                const title = part(section, "title")
                compare(title.Accessible.role, Accessible.StaticText)
                compare(title.Accessible.name, title.text)
                for (const t of section_texts(section)) {
                    compare(t.Accessible.role, Accessible.StaticText, t.text)
                    compare(t.Accessible.name, t.text)
                }
                const button = part(section, "search_button")
                compare(button.Accessible.role, Accessible.Button)
                compare(button.Accessible.name, "Search")
                compare(button.Accessible.checkable, false)
                compare(button.Accessible.checked, false)
            }
        }

        // Clicks anywhere in a link's box, also right of its last word and on a short last line
        // when the page is narrow enough to wrap the address.
        function test_link_click_data() {
            return [
                { tag: "800, right of the last word", w: 800, where: "right" },
                { tag: "800, left edge", w: 800, where: "left" },
                { tag: "300, right of the wrapped last line", w: 300, where: "right" },
            ]
        }

        function test_link_click(data) {
            const page = make(data.w, 900)
            let links = []
            for (const s of sections)
                links = links.concat(section_texts(part(page, s.name)).filter(t => t.objectName === "link"))
            compare(links.length, 4)
            for (let i = 0; i < links.length; ++i) {
                const link = links[i]
                const x = data.where === "right" ? link.width - 2 : 1
                const y = link.height - 2
                // On one line the point lies beyond the glyphs; wrapped, the last line is the
                // address's short tail.
                if (data.where === "right" && link.lineCount === 1)
                    verify(link.contentWidth + 1 < x, link.text)
                mouseClick(link, x, y)
                compare(link_spy.count, i + 1, link.text)
                compare(link_spy.invocations[i][0], link.text)
            }
            compare(new Set(link_spy.invocations.map(a => a[0])).size, 4, "four addresses")
            if (data.w === 300)
                verify(links.filter(l => l.lineCount >= 2).length >= 2, "the long addresses wrap")
        }

        // The click hands on the text as shown, so a translated address opens the translation.
        function test_link_passes_shown_text() {
            const page = make(800, 560)
            const link = section_texts(part(page, "python_section"))[1]
            link.text = "https://example.org/übersetzt"
            settle(page)
            mouseClick(link, link.width - 2, link.height / 2)
            compare(link_spy.count, 1)
            compare(link_spy.invocations[0][0], "https://example.org/übersetzt")
        }

        function test_search_buttons_data() {
            return [
                { tag: "MAME", section: "mame_section", spy: "mame" },
                { tag: "Python", section: "python_section", spy: "python" },
                { tag: "Pentrel", section: "pentrel_section", spy: "pentrel" },
            ]
        }

        function test_search_buttons(data) {
            const page = make(800, 560)
            UIPaths.pentrel_usable = false
            const button = part(part(page, data.section), "search_button")
            mouseClick(button)
            const spies = { mame: mame_spy, python: python_spy, pentrel: pentrel_spy }
            for (const name in spies)
                compare(spies[name].count, name === data.spy ? 1 : 0, name)
            compare(link_spy.count, 0)
            // Assistive technology's default action is a click too.
            button.Accessible.pressAction()
            compare(spies[data.spy].count, 2, "after the accessible press")
        }

        // On a page too narrow for the row, the button gives up width before the combo goes
        // below 150, and the section stays as wide as the page.
        function test_button_gives_way_first() {
            const page = make(260, 560)
            const section = part(page, "mame_section")
            const combo = part(section, "path_combo")
            const button = part(section, "search_button")
            verify(button.width < button.implicitWidth, "the button shrank")
            verify(button.width >= 32, "not below its minimum")
            fuzzyCompare(combo.width, 150, 0.01, "combo at its minimum")
            verify(section.width <= page.width, "the section fits the page")
        }

        // Each combo follows its path both ways, also after an edit.
        function test_two_way_paths_data() {
            return [
                { tag: "MAME", section: "mame_section", path: "mame_path" },
                { tag: "Python", section: "python_section", path: "python_path" },
                { tag: "Pentrel", section: "pentrel_section", path: "pentrel_path" },
            ]
        }

        function test_two_way_paths(data) {
            UIPaths[data.path] = "/opt/first"
            const page = make(800, 560)
            const combo = part(part(page, data.section), "path_combo")
            compare(combo.text, "/opt/first", "the global's value from the start")
            UIPaths[data.path] = "/opt/second"
            compare(combo.text, "/opt/second")
            compare(part(combo, "value_text").text, "/opt/second")
            // What the widget reports of a pick or of typing.
            combo.edited("/typed/path")
            compare(UIPaths[data.path], "/typed/path", "widget to global")
            compare(combo.text, "/typed/path")
            UIPaths[data.path] = "/opt/third"
            compare(combo.text, "/opt/third", "the link survives the edit")
            UIPaths[data.path] = ""
            compare(combo.text, "")
            compare(part(combo, "value_text").text, "", "blank, no placeholder")
            // The other paths stay as they were.
            for (const other of ["mame_path", "python_path", "pentrel_path"])
                if (other !== data.path)
                    compare(UIPaths[other], "", other)
        }

        // Without rows a click on a combo opens nothing.
        function test_combo_click_opens_nothing() {
            UIPaths.mame_path = "/opt/webtv1"
            const page = make(800, 560)
            const combo = part(part(page, "mame_section"), "path_combo")
            mouseClick(combo)
            compare(combo.drop_list, null)
            compare(UIPaths.mame_path, "/opt/webtv1")
        }
    }
}
