import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vexillo
import VexilloTest

// The Start page's links with UIMAMEOptions: lists, two-way values, the six events and what
// they invoke, its texts, the order of its controls and what assistive technology sees.
Item {
    id: scene
    width: 1100
    height: 800

    FontLoader {
        id: helvetica
        source: "qrc:/Vexillo/fonts/VXHelvetica.ttf"
    }

    Control {
        id: host
        width: scene.width
        height: scene.height
        font.family: helvetica.name
        font.pixelSize: 13

        StartPage {
            id: page
            width: 1000
            height: 700
        }
    }

    // One spy per callback; a test names the ones it expects and checks the rest stay silent.
    readonly property var callbacks: ["option_selected", "generate_ssid_clicked",
        "choose_approm_clicked", "choose_bootrom_clicked", "start_mame_clicked", "save_requested"]
    // What the linked property held when option_selected ran.
    property var seen_at_option_selected: []
    CallbackSpy {
        id: option_selected_spy
        target: UIMAMEOptions
        callback: "option_selected"
        onInvoked: scene.seen_at_option_selected.push([UIMAMEOptions.selected_box,
                                                       UIMAMEOptions.selected_bootrom])
    }
    CallbackSpy { id: generate_spy; target: UIMAMEOptions; callback: "generate_ssid_clicked" }
    CallbackSpy { id: approm_spy; target: UIMAMEOptions; callback: "choose_approm_clicked" }
    CallbackSpy { id: bootrom_spy; target: UIMAMEOptions; callback: "choose_bootrom_clicked" }
    CallbackSpy { id: start_spy; target: UIMAMEOptions; callback: "start_mame_clicked" }
    CallbackSpy { id: save_spy; target: UIMAMEOptions; callback: "save_requested" }

    TestCase {
        id: tc
        name: "StartPage"
        when: windowShown && helvetica.status === FontLoader.Ready

        readonly property var flags: ["verbose_mode", "windowed_mode", "low_latency", "debug_mode",
            "skip_info_screen", "disable_mouse_input", "console_input", "disable_sound"]
        readonly property var initial_flags: [true, true, false, false, true, true, true, false]
        readonly property var list_props: ["boxes", "bootroms", "approms", "ssids",
            "ssid_manufactures", "bitb_endpoints"]
        readonly property var value_props: ["selected_box", "selected_bootrom", "selected_approm",
            "selected_ssid", "selected_ssid_manufacture", "selected_bitb_endpoint",
            "custom_options", "selected_bootrom_index", "loaded_ssid"]

        function spies() {
            return { option_selected: option_selected_spy, generate_ssid_clicked: generate_spy,
                     choose_approm_clicked: approm_spy, choose_bootrom_clicked: bootrom_spy,
                     start_mame_clicked: start_spy, save_requested: save_spy }
        }

        function rows(prefix, n) {
            const out = []
            for (let i = 0; i < n; ++i)
                out.push({ hint: i === 1 ? "" : prefix + " hint " + i, label: prefix + " label " + i,
                           value: prefix + i })
            return out
        }

        function init() {
            UIMAMEOptions.boxes = rows("box", 3)
            UIMAMEOptions.selected_box = "box0"
            UIMAMEOptions.bootroms = rows("boot", 3)
            UIMAMEOptions.selected_bootrom = "boot0"
            UIMAMEOptions.selected_bootrom_index = 0
            UIMAMEOptions.approms = rows("app", 2)
            UIMAMEOptions.selected_approm = "app0"
            UIMAMEOptions.ssids = [{ hint: "", label: "box type=x", value: "0123456789abcdef" }]
            UIMAMEOptions.selected_ssid = "0123456789abcdef"
            UIMAMEOptions.loaded_ssid = "0123456789abcdef"
            UIMAMEOptions.ssid_manufactures = rows("0x000", 3)
            UIMAMEOptions.selected_ssid_manufacture = "0x0000"
            UIMAMEOptions.bitb_endpoints = rows("end", 2)
            UIMAMEOptions.selected_bitb_endpoint = "end0"
            UIMAMEOptions.custom_options = ""
            for (let i = 0; i < flags.length; ++i)
                UIMAMEOptions[flags[i]] = initial_flags[i]
            wait(0)
            for (const name in spies())
                spies()[name].clear()
            scene.seen_at_option_selected = []
        }

        function cleanup() {
            // A failed pick must not leave a modal list over the next test.
            for (const name of ["box_combo", "bootrom_combo", "approm_combo", "ssid_combo",
                                "manufacturer_combo", "endpoint_combo", "custom_options_combo"])
                part(name).close_list()
        }

        function part(name) {
            const found = findChild(page, name)
            verify(found, "no item " + name)
            return found
        }

        function snapshot() {
            const values = {}
            for (const p of value_props.concat(list_props, flags))
                values[p] = JSON.stringify(UIMAMEOptions[p])
            return values
        }

        // Everything but `changed` is as it was, and only the `invoked` callbacks ran, once each.
        function expect_only(before, changed, invoked) {
            const after = snapshot()
            for (const p in before)
                if (changed.indexOf(p) < 0)
                    compare(after[p], before[p], p + " untouched")
            const all = spies()
            for (const name in all)
                compare(all[name].count, invoked.indexOf(name) >= 0 ? 1 : 0, name)
        }

        function open_list(combo) {
            if (combo.editable)
                mouseClick(combo, combo.width - 8, 19)
            else
                mouseClick(combo, 40, 19)
            verify(combo.drop_list, "list of " + combo.objectName + " opened")
            tryCompare(combo.drop_list, "opened", true)
        }

        function pick_row(combo, index) {
            open_list(combo)
            const column = findChild(combo.drop_list.contentItem, "list_rows")
            const shown = []
            for (let i = 0; i < column.children.length; ++i)
                if (column.children[i].row_text !== undefined)
                    shown.push(column.children[i])
            const p = shown[index].mapToItem(combo, 40, 16)
            mouseClick(combo, p.x, p.y)
            compare(combo.drop_list, null, "list closed by the pick")
        }

        function test_lists_and_values_are_bound_data() {
            return [
                { tag: "box", combo: "box_combo", list: "boxes", value: "selected_box", editable: false },
                { tag: "bootrom", combo: "bootrom_combo", list: "bootroms", value: "selected_bootrom", editable: false },
                { tag: "approm", combo: "approm_combo", list: "approms", value: "selected_approm", editable: false },
                { tag: "ssid", combo: "ssid_combo", list: "ssids", value: "selected_ssid", editable: true },
                { tag: "manufacturer", combo: "manufacturer_combo", list: "ssid_manufactures", value: "selected_ssid_manufacture", editable: false },
                { tag: "endpoint", combo: "endpoint_combo", list: "bitb_endpoints", value: "selected_bitb_endpoint", editable: true },
                { tag: "custom options", combo: "custom_options_combo", value: "custom_options", editable: true },
            ]
        }

        // The logic's writes show at once, also after the user has picked or typed, which
        // assigns the combo's text and would end a plain binding.
        function test_lists_and_values_are_bound(data) {
            const combo = part(data.combo)
            compare(combo.editable, data.editable)
            compare(combo.text, UIMAMEOptions[data.value])
            compare(combo.string_model.length, 0)
            if (data.list) {
                compare(combo.model.length, UIMAMEOptions[data.list].length)
                UIMAMEOptions[data.list] = rows("new", 4)
                compare(combo.model.length, 4)
                compare(combo.model[3].value, "new3")
                UIMAMEOptions[data.value] = "new2"
                compare(combo.text, "new2")
                pick_row(combo, 1)
                compare(UIMAMEOptions[data.value], "new1")
            } else {
                compare(combo.model.length, 0)
                compare(combo.placeholder_text, "Add custom options here")
                compare(findChild(combo, "line_edit").placeholderText, "Add custom options here")
            }
            if (data.editable) {
                mouseClick(findChild(combo, "line_edit"), 5, 16)
                keyClick(Qt.Key_End)
                keyClick("x")
                compare(UIMAMEOptions[data.value], (data.list ? "new1" : "") + "x")
            }
            UIMAMEOptions[data.value] = "from the logic"
            compare(combo.text, "from the logic")
            if (data.editable)
                compare(findChild(combo, "line_edit").text, "from the logic")
            UIMAMEOptions[data.value] = ""
            compare(combo.text, "")
        }

        function test_combo_follows_its_global_after_a_pick_data() {
            return [
                { tag: "box", combo: "box_combo", list: "boxes", value: "selected_box" },
                { tag: "bootrom", combo: "bootrom_combo", list: "bootroms", value: "selected_bootrom" },
                { tag: "approm", combo: "approm_combo", list: "approms", value: "selected_approm" },
                { tag: "ssid", combo: "ssid_combo", list: "ssids", value: "selected_ssid" },
                { tag: "manufacturer", combo: "manufacturer_combo", list: "ssid_manufactures", value: "selected_ssid_manufacture" },
                { tag: "endpoint", combo: "endpoint_combo", list: "bitb_endpoints", value: "selected_bitb_endpoint" },
            ]
        }

        // A pick lands in the global, and the global still drives the combo afterwards: its
        // text at once, its row, hint and label by the matcher.
        function test_combo_follows_its_global_after_a_pick(data) {
            const combo = part(data.combo)
            UIMAMEOptions[data.list] = rows("row", 3)
            UIMAMEOptions[data.value] = "row0"
            tryCompare(combo, "current_index", 0)
            pick_row(combo, 2)
            compare(UIMAMEOptions[data.value], "row2")
            compare(combo.text, "row2")
            compare([combo.current_index, combo.current_hint, combo.current_label],
                    [2, "row hint 2", "row label 2"])
            UIMAMEOptions[data.value] = "row1"
            compare(combo.text, "row1")
            tryCompare(combo, "current_index", 1)
            compare([combo.current_hint, combo.current_label], ["", "row label 1"])
            UIMAMEOptions[data.value] = "typed elsewhere"
            compare(combo.text, "typed elsewhere")
            if (combo.editable)
                compare(findChild(combo, "line_edit").text, "typed elsewhere")
            pick_row(combo, 0)
            compare(UIMAMEOptions[data.value], "row0")
            UIMAMEOptions[data.value] = "row2"
            tryCompare(combo, "current_index", 2)
            compare(combo.text, "row2")
        }

        function test_pick_invokes_option_selected_data() {
            return [
                { tag: "box, another row", combo: "box_combo", value: "selected_box", row: 2, expect: "box2" },
                { tag: "box, the row shown", combo: "box_combo", value: "selected_box", row: 0, expect: "box0" },
                { tag: "bootrom, another row", combo: "bootrom_combo", value: "selected_bootrom", row: 1, expect: "boot1" },
                { tag: "bootrom, the row shown", combo: "bootrom_combo", value: "selected_bootrom", row: 0, expect: "boot0" },
            ]
        }

        // Once per pick, even of the row already shown, and only after the global holds it.
        function test_pick_invokes_option_selected(data) {
            const before = snapshot()
            pick_row(part(data.combo), data.row)
            compare(UIMAMEOptions[data.value], data.expect)
            expect_only(before, [data.value], ["option_selected"])
            const seen = scene.seen_at_option_selected[0]
            compare(data.value === "selected_box" ? seen[0] : seen[1], data.expect)
            pick_row(part(data.combo), data.row)
            compare(option_selected_spy.count, 2, "a second pick of the same row")
        }

        function test_pick_elsewhere_invokes_nothing_data() {
            return [
                { tag: "approm", combo: "approm_combo", value: "selected_approm", row: 1, expect: "app1" },
                { tag: "ssid manufacturer", combo: "manufacturer_combo", value: "selected_ssid_manufacture", row: 2, expect: "0x0002" },
                { tag: "endpoint", combo: "endpoint_combo", value: "selected_bitb_endpoint", row: 1, expect: "end1" },
                { tag: "endpoint, the row shown", combo: "endpoint_combo", value: "selected_bitb_endpoint", row: 0, expect: "end0" },
            ]
        }

        function test_pick_elsewhere_invokes_nothing(data) {
            const before = snapshot()
            pick_row(part(data.combo), data.row)
            compare(UIMAMEOptions[data.value], data.expect)
            expect_only(before, [data.value], [])
        }

        function test_ssid_pick_invokes_nothing() {
            UIMAMEOptions.ssids = rows("ssid", 2)
            UIMAMEOptions.selected_ssid = "typed"
            wait(0)
            const before = snapshot()
            pick_row(part("ssid_combo"), 1)
            compare(UIMAMEOptions.selected_ssid, "ssid1")
            expect_only(before, ["selected_ssid"], [])
        }

        function test_typing_lands_in_the_global_data() {
            return [
                { tag: "ssid", combo: "ssid_combo", value: "selected_ssid", start: "0123456789abcdef" },
                { tag: "endpoint", combo: "endpoint_combo", value: "selected_bitb_endpoint", start: "end0" },
                { tag: "custom options", combo: "custom_options_combo", value: "custom_options", start: "" },
            ]
        }

        // Every keystroke, as typed: the page checks nothing.
        function test_typing_lands_in_the_global(data) {
            const before = snapshot()
            const line_edit = findChild(part(data.combo), "line_edit")
            mouseClick(line_edit, 5, 16)
            verify(line_edit.activeFocus)
            keyClick(Qt.Key_End)
            let expected = data.start
            for (const key of ["z", "-", " ", "Q"]) {
                keyClick(key)
                expected += key
                compare(UIMAMEOptions[data.value], expected, "after " + key)
            }
            keyClick(Qt.Key_Backspace)
            compare(UIMAMEOptions[data.value], expected.slice(0, -1))
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Delete)
            compare(UIMAMEOptions[data.value], "")
            expect_only(before, [data.value], [])
        }

        function test_custom_options_offer_no_choice() {
            const combo = part("custom_options_combo")
            UIMAMEOptions.custom_options = "-nothrottle"
            compare(findChild(combo, "chevron").visible, false)
            mouseClick(combo, combo.width - 8, 19)
            compare(combo.drop_list, null)
        }

        // The page reaches each switch's flag by the name its row gives: a name that is no flag
        // of UIMAMEOptions would show a switch that is always off and changes nothing.
        function test_every_switch_row_names_a_flag() {
            const rows = UIMAMEOptions.switches
            const options = []
            for (const row of rows)
                options.push(row.option)
            compare(options, flags, "the page's switches, in its order")
            for (const row of rows) {
                compare(typeof UIMAMEOptions[row.option], "boolean", row.option + " is a flag")
                const sw = part(row.option + "_switch")
                compare(sw.text, row.label)
                for (const on of [true, false, true]) {
                    UIMAMEOptions[row.option] = on
                    compare(sw.checked, on, row.option + " shows its flag")
                }
                mouseClick(sw)
                compare(UIMAMEOptions[row.option], false, row.option + " takes the click")
            }
        }

        function test_switch_flips_land_in_their_flag_data() {
            const out = []
            for (let i = 0; i < flags.length; ++i)
                out.push({ tag: flags[i], flag: flags[i], initial: initial_flags[i] })
            return out
        }

        function test_switch_flips_land_in_their_flag(data) {
            const sw = part(data.flag + "_switch")
            compare(sw.checked, data.initial)
            const before = snapshot()
            mouseClick(sw)
            compare(UIMAMEOptions[data.flag], !data.initial)
            compare(sw.checked, !data.initial)
            expect_only(before, [data.flag], [])
            // The logic's writes still show after the click.
            UIMAMEOptions[data.flag] = data.initial
            compare(sw.checked, data.initial)
            UIMAMEOptions[data.flag] = !data.initial
            compare(sw.checked, !data.initial)
            // A key press on the focused switch flips it too.
            sw.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(UIMAMEOptions[data.flag], data.initial)
        }

        function test_buttons_invoke_their_callback_data() {
            return [
                { tag: "Generate", button: "generate_button", callback: "generate_ssid_clicked" },
                { tag: "AppROM Choose", button: "approm_choose_button", callback: "choose_approm_clicked" },
                { tag: "BootROM Choose", button: "bootrom_choose_button", callback: "choose_bootrom_clicked" },
                { tag: "Start MAME", button: "start_mame_button", callback: "start_mame_clicked" },
            ]
        }

        function test_buttons_invoke_their_callback(data) {
            const button = part(data.button)
            const before = snapshot()
            mouseClick(button)
            expect_only(before, [], [data.callback])
            // Assistive technology's default action is a click too.
            button.Accessible.pressAction()
            compare(spies()[data.callback].count, 2, "after the accessible press")
            compare(button.checked, false)
            compare(button.checkable, false)
        }

        function test_texts_and_accessibility_data() {
            return [
                { tag: "Selected Box", item: "selected_box_group", title: true, text: "Selected Box" },
                { tag: "ROM Information", item: "rom_group", title: true, text: "ROM Information" },
                { tag: "Modem Endpoint", item: "endpoint_group", title: true, text: "Modem Endpoint" },
                { tag: "Other Options", item: "options_group", title: true, text: "Other Options" },
                { tag: "SSID", item: "ssid_label", text: "SSID" },
                { tag: "AppROM", item: "approm_label", text: "AppROM" },
                { tag: "BootROM", item: "bootrom_label", text: "BootROM" },
                { tag: "Verbose Mode", item: "verbose_mode_switch", toggle: true, text: "Verbose Mode" },
                { tag: "Windowed Mode", item: "windowed_mode_switch", toggle: true, text: "Windowed Mode" },
                { tag: "Attempt Low Latency", item: "low_latency_switch", toggle: true, text: "Attempt Low Latency" },
                { tag: "Debug Mode", item: "debug_mode_switch", toggle: true, text: "Debug Mode" },
                { tag: "Skip Info Screen", item: "skip_info_screen_switch", toggle: true, text: "Skip Info Screen" },
                { tag: "Disable Mouse Input", item: "disable_mouse_input_switch", toggle: true, text: "Disable Mouse Input" },
                { tag: "Console Input", item: "console_input_switch", toggle: true, text: "Console Input" },
                { tag: "Disable Sound", item: "disable_sound_switch", toggle: true, text: "Disable Sound" },
                { tag: "Generate", item: "generate_button", button: true, text: "Generate" },
                { tag: "AppROM Choose", item: "approm_choose_button", button: true, text: "Choose" },
                { tag: "BootROM Choose", item: "bootrom_choose_button", button: true, text: "Choose" },
                { tag: "Start MAME", item: "start_mame_button", button: true, text: "Start MAME" },
            ]
        }

        function test_texts_and_accessibility(data) {
            const it = data.title ? findChild(part(data.item), "title") : part(data.item)
            compare(it.text, data.text)
            compare(it.Accessible.name, data.text)
            if (data.toggle) {
                verify(it instanceof Switch, "a standard switch")
                compare(it.checkable, true)
            } else if (data.button) {
                verify(it instanceof Button, "a standard button")
                compare(it.checkable, false)
                compare(it.highlighted, data.item === "start_mame_button", "only Start MAME is primary")
            } else {
                compare(it.Accessible.role, Accessible.StaticText)
                compare(it.color, "#ffffff")
                compare(it.wrapMode, Text.NoWrap)
            }
        }

        // Drawing and focus follow the element order, not the order on screen.
        function test_element_order() {
            const blocks = part("blocks")
            const order = []
            for (let i = 0; i < blocks.children.length; ++i)
                order.push(blocks.children[i].objectName)
            compare(order, ["selected_box_group", "endpoint_group", "options_group", "start_cell",
                            "rom_group"])
            const columns = part("rom_content")
            const column_order = []
            for (let i = 0; i < columns.children.length; ++i)
                column_order.push(columns.children[i].objectName)
            compare(column_order, ["ssid_column", "approm_column", "bootrom_column"])

            const named = it => {
                for (let p = it; p && p !== page; p = p.parent)
                    if (p.objectName.endsWith("_combo") || p.objectName.endsWith("_switch")
                            || p.objectName.endsWith("_button"))
                        return p.objectName
                return it.objectName
            }
            const first = findChild(part("endpoint_combo"), "line_edit")
            const chain = []
            let it = first
            do {
                const name = named(it)
                if (chain[chain.length - 1] !== name)
                    chain.push(name)
                it = it.nextItemInFocusChain(true)
            } while (it && it !== first && chain.length < 40)
            compare(chain, ["endpoint_combo", "verbose_mode_switch", "windowed_mode_switch",
                            "low_latency_switch", "debug_mode_switch", "skip_info_screen_switch",
                            "disable_mouse_input_switch", "console_input_switch",
                            "disable_sound_switch", "custom_options_combo", "start_mame_button",
                            "ssid_combo", "generate_button", "approm_choose_button",
                            "bootrom_choose_button"])
        }
    }
}
