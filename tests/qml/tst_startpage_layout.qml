import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vexillo

// Where the Start page puts its blocks, columns and controls for a given page size. Expected
// heights are built from the measured line heights t (title) and l (column label), the switch
// height s and the button height b, so the checks hold for any font metrics.
Item {
    id: scene
    width: 1400
    height: 1100

    FontLoader {
        id: helvetica
        source: "qrc:/Vexillo/fonts/VXHelvetica.ttf"
    }
    FontLoader {
        id: monaco
        source: "qrc:/Vexillo/fonts/VXMonaco.ttf"
    }

    // Stands in for the window: the default font, 13 px in the embedded family.
    Control {
        id: host
        width: scene.width
        height: scene.height
        font.family: helvetica.name
        font.pixelSize: 13
        font.weight: Font.Normal

        StartPage {
            id: page
            width: 800
            height: 560
        }
    }

    TestCase {
        name: "StartPageLayout"
        when: windowShown && helvetica.status === FontLoader.Ready
              && monaco.status === FontLoader.Ready

        function part(name) {
            const found = findChild(page, name)
            verify(found, "no item " + name)
            return found
        }

        // Position on the page, or relative to the item's parent.
        function on_page(name) {
            const it = part(name)
            const p = it.mapToItem(page, 0, 0)
            return { x: p.x, y: p.y, width: it.width, height: it.height }
        }
        function in_parent(name, parent_name) {
            const it = part(name)
            const p = it.mapToItem(part(parent_name), 0, 0)
            return { x: p.x, y: p.y, width: it.width, height: it.height }
        }

        function resize(w, h) {
            if (page.width === w && page.height === h)
                return
            page.width = w
            page.height = h
            // The layouts settle in the polish before the next frame.
            waitForRendering(host)
        }

        function measured() {
            // b is the least the standard button takes: its text and padding. Its implicit
            // height is the style's preference, not a minimum.
            const button = part("start_mame_button")
            return {
                t: findChild(part("selected_box_group"), "title").height,
                l: part("bootrom_label").height,
                s: part("verbose_mode_switch").implicitHeight,
                b: button.implicitContentHeight + button.topPadding + button.bottomPadding
            }
        }

        function fuzzy_rect(actual, x, y, w, h, what) {
            fuzzyCompare(actual.x, x, 0.01, what + " x")
            fuzzyCompare(actual.y, y, 0.01, what + " y")
            fuzzyCompare(actual.width, w, 0.01, what + " width")
            fuzzyCompare(actual.height, h, 0.01, what + " height")
        }

        function test_measured_sizes_come_from_the_fonts() {
            const m = measured()
            const title = findChild(part("selected_box_group"), "title")
            compare(title.font.family, helvetica.name)
            compare(title.font.pixelSize, 14)
            compare(title.font.weight, 700)
            const label = part("bootrom_label")
            compare(label.font.family, helvetica.name)
            compare(label.font.pixelSize, 13)
            compare(label.font.weight, 400)
            verify(m.t > m.l && m.l > 10, "t " + m.t + ", l " + m.l)
            verify(m.s > 0 && m.b > 0)
            for (const name of ["ssid_label", "approm_label"])
                compare(part(name).height, m.l, name)
            for (const g of ["rom_group", "endpoint_group", "options_group"])
                compare(findChild(part(g), "title").height, m.t, g)
            for (const sw of ["windowed_mode_switch", "low_latency_switch", "debug_mode_switch",
                              "skip_info_screen_switch", "disable_mouse_input_switch",
                              "console_input_switch", "disable_sound_switch"])
                compare(part(sw).implicitHeight, m.s, sw)
        }

        // The literal numbers for 800 and 1280 are the ones worked out by hand; the formulas
        // cover the rest of the table for every width.
        function test_table_data() {
            return [
                { tag: "800 x 700", w: 800, h: 700,
                  cols: [[15, 234], [254, 234], [493, 302]], ssid_end: 795,
                  manufacturer: 181.2, generate: [183.2, 116.8],
                  single: [15, 775], switch_cols: [[15, 387.5], [402.5, 387.5]], start: 780 },
                { tag: "1280 x 800", w: 1280, h: 800,
                  cols: [[15, 378], [398, 378], [781, 494]], ssid_end: 1275,
                  manufacturer: 296.4, generate: [298.4, 193.6],
                  single: [15, 1255], switch_cols: [[15, 627.5], [642.5, 627.5]], start: 1260 },
                { tag: "1013 x 701", w: 1013, h: 701 },
                // The page's real heights in a window of the minimum size, without and with the
                // error bar.
                { tag: "800 x 568", w: 800, h: 568 },
                { tag: "800 x 526", w: 800, h: 526 },
            ]
        }

        function test_table(data) {
            resize(data.w, data.h)
            const m = measured()
            const t = m.t, l = m.l, s = m.s
            const W = data.w, H = data.h
            const G = W - 20
            const S = 0.4 * G - 10

            // Blocks, as page positions.
            fuzzy_rect(on_page("selected_box_group"), 10, 10, G, t + 53, "selected box group")
            fuzzy_rect(on_page("rom_group"), 10, t + 63, G, t + l + 95, "rom group")
            fuzzy_rect(on_page("endpoint_group"), 10, 2 * t + l + 158, G, t + 53, "endpoint group")
            fuzzy_rect(on_page("options_group"), 10, 3 * t + l + 211, G, t + 4 * s + 78,
                       "options group")
            fuzzy_rect(on_page("start_cell"), 10, 4 * t + l + 4 * s + 289, G,
                       H - 4 * t - l - 4 * s - 299, "start cell")

            // Titles and group contents, relative to their group.
            const contents = [["selected_box_group", "selected_box_content", 38],
                              ["rom_group", "rom_content", l + 80],
                              ["endpoint_group", "endpoint_content", 38],
                              ["options_group", "options_content", 4 * s + 63]]
            for (const [g, c, height] of contents) {
                const group = part(g)
                const title = findChild(group, "title")
                const tp = title.mapToItem(group, 0, 0)
                fuzzy_rect({ x: tp.x, y: tp.y, width: title.width, height: title.height },
                           0, 0, G, t, g + " title")
                fuzzy_rect(in_parent(c, g), 0, t + 5, G, height, c)
            }

            fuzzy_rect(in_parent("box_combo", "selected_box_content"), 5, 0, G - 5, 38, "box combo")
            fuzzy_rect(in_parent("endpoint_combo", "endpoint_content"), 5, 0, G - 5, 38,
                       "endpoint combo")

            // The three columns: 30 %, 30 % and S, after an indent of 5 with gaps of 5.
            const columns = [["bootrom", 5, 0.3 * G], ["approm", 0.3 * G + 10, 0.3 * G],
                             ["ssid", 0.6 * G + 15, S]]
            for (const [c, x, width] of columns) {
                const column = c + "_column"
                fuzzy_rect(in_parent(column, "rom_content"), x, 0, width, l + 80, column)
                fuzzy_rect(in_parent(c + "_label", column), 0, 0, width, l, c + " label")
                fuzzy_rect(in_parent(c + "_combo", column), 0, l + 2, width, 38, c + " combo")
            }
            fuzzy_rect(in_parent("bootrom_choose_button", "bootrom_column"), 0, l + 42, 0.3 * G, 38,
                       "bootrom choose")
            fuzzy_rect(in_parent("approm_choose_button", "approm_column"), 0, l + 42, 0.3 * G, 38,
                       "approm choose")
            fuzzy_rect(in_parent("generator_row", "ssid_column"), 0, l + 42, S, 38, "generator row")
            fuzzy_rect(in_parent("manufacturer_combo", "generator_row"), 0, 0, 0.6 * S, 38,
                       "manufacturer combo")
            fuzzy_rect(in_parent("generate_button", "generator_row"), 0.6 * S + 2, 0, 0.4 * S - 4,
                       38, "generate button")

            // Other Options: switch block, switch columns, switches, custom options.
            fuzzy_rect(in_parent("switch_block", "options_content"), 5, 0, G - 5, 4 * s + 25,
                       "switch block")
            fuzzy_rect(in_parent("custom_options_combo", "options_content"), 5, 4 * s + 25, G - 5,
                       38, "custom options combo")
            fuzzy_rect(in_parent("first_switch_column", "switch_block"), 0, 0, (G - 5) / 2,
                       4 * s + 15, "first switch column")
            fuzzy_rect(in_parent("second_switch_column", "switch_block"), (G - 5) / 2, 0,
                       (G - 5) / 2, 4 * s + 15, "second switch column")
            const switches = [["verbose_mode", "windowed_mode", "low_latency", "debug_mode"],
                              ["skip_info_screen", "disable_mouse_input", "console_input",
                               "disable_sound"]]
            const column_names = ["first_switch_column", "second_switch_column"]
            for (let c = 0; c < 2; ++c)
                for (let k = 0; k < 4; ++k)
                    fuzzy_rect(in_parent(switches[c][k] + "_switch", column_names[c]), 0,
                               k * (s + 5), 180, s, switches[c][k])

            fuzzy_rect(in_parent("start_mame_button", "start_cell"), 0, 8, G,
                       H - 4 * t - l - 4 * s - 307, "start button")
            // The button keeps the page's bottom padding.
            const button = on_page("start_mame_button")
            fuzzyCompare(button.y + button.height, H - 10, 0.01, "start button's bottom edge")

            if (!data.cols)
                return
            // The hand-worked numbers, as page positions.
            const names = ["bootrom_column", "approm_column", "ssid_column"]
            for (let i = 0; i < 3; ++i) {
                fuzzyCompare(on_page(names[i]).x, data.cols[i][0], 0.01, names[i])
                fuzzyCompare(on_page(names[i]).width, data.cols[i][1], 0.01, names[i])
            }
            const ssid = on_page("ssid_column")
            fuzzyCompare(ssid.x + ssid.width, data.ssid_end, 0.01, "ssid column end")
            fuzzyCompare(part("manufacturer_combo").width, data.manufacturer, 0.01, "manufacturer")
            fuzzyCompare(in_parent("generate_button", "generator_row").x, data.generate[0], 0.01)
            fuzzyCompare(part("generate_button").width, data.generate[1], 0.01)
            for (const name of ["box_combo", "endpoint_combo", "custom_options_combo"]) {
                fuzzyCompare(on_page(name).x, data.single[0], 0.01, name)
                fuzzyCompare(on_page(name).width, data.single[1], 0.01, name)
            }
            for (let i = 0; i < 2; ++i) {
                fuzzyCompare(on_page(column_names[i]).x, data.switch_cols[i][0], 0.01)
                fuzzyCompare(on_page(column_names[i]).width, data.switch_cols[i][1], 0.01)
            }
            fuzzyCompare(part("start_mame_button").width, data.start, 0.01, "start button")
        }

        // While MAME runs the window's family changes; the line heights, and every block
        // below the first title with them, follow at once.
        function test_family_change_moves_the_blocks() {
            resize(1000, 800)
            const before = measured()
            host.font.family = monaco.name
            waitForRendering(host)
            const m = measured()
            compare(findChild(part("selected_box_group"), "title").font.family, monaco.name)
            verify(m.t !== before.t || m.l !== before.l, "the families differ in line height")
            fuzzy_rect(on_page("rom_group"), 10, m.t + 63, 980, m.t + m.l + 95, "rom group")
            fuzzy_rect(on_page("options_group"), 10, 3 * m.t + m.l + 211, 980,
                       m.t + 4 * m.s + 78, "options group")
            fuzzyCompare(on_page("start_cell").y, 4 * m.t + m.l + 4 * m.s + 289, 0.01)
            host.font.family = helvetica.name
            waitForRendering(host)
            compare(measured().t, before.t, "back to the first family")
        }

        function block_rects() {
            const rects = {}
            for (const name of ["selected_box_group", "rom_group", "endpoint_group",
                                "options_group", "box_combo", "bootrom_combo", "ssid_combo",
                                "generate_button", "disable_sound_switch", "custom_options_combo"])
                rects[name] = on_page(name)
            return rects
        }

        // Only the Start MAME button follows the height; every group stays where it is.
        function test_height_changes_only_the_start_button_data() {
            return [
                { tag: "taller", w: 900, from: 650, to: 1000 },
                { tag: "shorter", w: 900, from: 1000, to: 700 },
            ]
        }

        function test_height_changes_only_the_start_button(data) {
            resize(data.w, data.from)
            const before = block_rects()
            const button_before = part("start_mame_button").height
            resize(data.w, data.to)
            const after = block_rects()
            for (const name in before)
                compare(after[name], before[name], name)
            fuzzyCompare(part("start_mame_button").height - button_before, data.to - data.from, 0.01)
        }

        // Below the groups' needs the cell gives up its height first, down to 8 + b; the groups
        // keep theirs and the page's content reaches past its bottom edge.
        function test_short_page_keeps_the_button_minimum_data() {
            const m = measured()
            const needed = 4 * m.t + m.l + 4 * m.s + 307 + m.b
            return [
                { tag: "just enough", h: needed },
                { tag: "one short", h: needed - 1 },
                { tag: "far too short", h: 150 },
            ]
        }

        function test_short_page_keeps_the_button_minimum(data) {
            resize(1013, 900)
            const before = block_rects()
            resize(1013, data.h)
            const m = measured()
            const after = block_rects()
            for (const name in before)
                compare(after[name], before[name], name)
            fuzzy_rect(on_page("start_cell"), 10, 4 * m.t + m.l + 4 * m.s + 289, 993, 8 + m.b,
                       "start cell")
            fuzzy_rect(in_parent("start_mame_button", "start_cell"), 0, 8, 993, m.b, "start button")
        }
    }
}
