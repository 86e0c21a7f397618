import QtQuick
import QtTest
import Vexillo

// The field: display string, the offers-a-choice rule, geometry of both modes, the tooltip.
Item {
    id: scene
    width: 800
    height: 600

    Component {
        id: combo_component
        EditableComboBox {
            x: 100
            y: 200
            width: 300
        }
    }

    // A control that follows a combo in the tree and stands where its tooltip shows.
    Component {
        id: cover_component
        Rectangle {
            x: 100
            y: 150
            width: 300
            height: 50
            color: "#ff0000"
        }
    }

    TestCase {
        name: "EditableComboBoxField"
        when: windowShown

        function make(props) {
            const combo = createTemporaryObject(combo_component, scene, props)
            verify(combo)
            return combo
        }

        function part(combo, name) {
            const item = findChild(combo, name)
            verify(item, name)
            return item
        }

        function rect_of(item) {
            return [item.x, item.y, item.width, item.height]
        }

        function fuzzy_rect(actual, expected, what) {
            for (let i = 0; i < 4; ++i)
                fuzzyCompare(actual[i], expected[i], 0.001, what + " [" + i + "]")
        }

        function hinted(values) {
            return values.map(v => ({ hint: "h-" + v, label: "l-" + v, value: v }))
        }

        function test_display_string_data() {
            return [
                { tag: "text and hint", text: "A", hint: "B", editable: false, shown: "A: B" },
                { tag: "no hint", text: "A", hint: "", editable: false, shown: "A" },
                { tag: "empty text, hint", text: "", hint: "B", editable: false, shown: ": B" },
                { tag: "both empty", text: "", hint: "", editable: false, shown: "" },
                { tag: "markup stays plain", text: "<b>x</b>", hint: "", editable: false,
                  shown: "<b>x</b>" },
            ]
        }

        function test_display_string(data) {
            const combo = make({ editable: data.editable, placeholder_text: "type here" })
            combo.text = data.text
            combo.current_hint = data.hint
            const value_text = part(combo, "value_text")
            compare(value_text.text, data.shown)
            compare(value_text.Accessible.name, data.shown)
            compare(value_text.Accessible.role, Accessible.StaticText)
            verify(value_text.visible)
            compare(value_text.textFormat, Text.PlainText)
            // The placeholder lives only in the collapsed line edit.
            const line_edit = part(combo, "line_edit")
            verify(!line_edit.visible)
            compare(line_edit.height, 0)
        }

        function test_editable_shows_text_only() {
            const combo = make({ editable: true, placeholder_text: "type here" })
            combo.text = "A"
            combo.current_hint = "B"
            const line_edit = part(combo, "line_edit")
            verify(line_edit.visible)
            compare(line_edit.text, "A")
            compare(line_edit.placeholderText, "type here")
            verify(!part(combo, "value_text").visible)
        }

        // chevron: whether the widget offers a choice; enabled: the click area's state.
        function test_offers_choice_data() {
            return [
                { tag: "both lists empty", model: [], strings: [], text: "",
                  chevron: false, enabled: false },
                { tag: "three rows", model: hinted(["a", "b", "c"]), strings: [], text: "a",
                  chevron: true, enabled: true },
                { tag: "one row equal to text", model: hinted(["a"]), strings: [], text: "a",
                  chevron: false, enabled: true },
                { tag: "one row, other text", model: hinted(["a"]), strings: [], text: "b",
                  chevron: true, enabled: true },
                { tag: "one row, case differs", model: hinted(["a"]), strings: [], text: "A",
                  chevron: true, enabled: true },
                { tag: "one unlabelled row equal to text",
                  model: [{ hint: "", label: "", value: "a" }], strings: [], text: "a",
                  chevron: false, enabled: false },
                { tag: "two strings", model: [], strings: ["a", "b"], text: "a",
                  chevron: true, enabled: true },
                { tag: "one string equal to text", model: [], strings: ["a"], text: "a",
                  chevron: false, enabled: false },
                { tag: "one string, other text", model: [], strings: ["a"], text: "a ",
                  chevron: true, enabled: true },
                { tag: "one row equal, two strings", model: hinted(["a"]), strings: ["x", "y"],
                  text: "a", chevron: true, enabled: true },
            ]
        }

        function test_offers_choice(data) {
            const combo = make({ model: data.model, string_model: data.strings })
            combo.text = data.text
            compare(combo.offers_choice, data.chevron)
            const chevron = part(combo, "chevron")
            compare(chevron.width, data.chevron ? 15.2 : 0)
            compare(chevron.visible, data.chevron)
            const click_area = part(combo, "click_area")
            compare(click_area.enabled, data.enabled)
            mouseClick(combo, 150, 19)
            compare(combo.drop_list !== null, data.chevron)
        }

        function test_one_row_list_follows_text() {
            const combo = make({ model: hinted(["a"]) })
            combo.text = "a"
            mouseClick(combo, 150, 19)
            compare(combo.drop_list, null)
            combo.text = "b"
            compare(part(combo, "chevron").width, 15.2)
            mouseClick(combo, 150, 19)
            verify(combo.drop_list)
            compare(combo.drop_list.height, 32)
        }

        function test_label_without_rows_serves_tooltip_only() {
            const combo = make({})
            combo.current_label = "about this"
            const click_area = part(combo, "click_area")
            verify(click_area.enabled)
            compare(part(combo, "chevron").width, 0)
            mouseMove(combo, 50, 20)
            tryCompare(combo, "tooltip_visible", true)
            mouseClick(combo, 50, 20)
            compare(combo.drop_list, null)
        }

        function test_geometry_data() {
            return [
                { tag: "fixed, chevron", editable: false, rows: 3,
                  value_text: [12, 0, 286, 38], line_edit: [3, 19, 271.8, 0],
                  chevron: [278.8, 11.4, 15.2, 15.2], click_area: [0, 0, 300, 38] },
                { tag: "fixed, no chevron", editable: false, rows: 0,
                  value_text: [12, 0, 286, 38], line_edit: [3, 19, 294, 0],
                  chevron: [294, 11.4, 0, 15.2], click_area: [0, 0, 300, 38] },
                { tag: "editable, chevron", editable: true, rows: 3,
                  value_text: [12, 19, 286, 0], line_edit: [3, 3, 271.8, 32],
                  chevron: [278.8, 11.4, 15.2, 15.2], click_area: [274.8, 0, 25.2, 38] },
                { tag: "editable, no chevron", editable: true, rows: 0,
                  value_text: [12, 19, 286, 0], line_edit: [3, 3, 294, 32],
                  chevron: [294, 11.4, 0, 15.2], click_area: [297, 0, 10, 38] },
            ]
        }

        function test_geometry(data) {
            const values = ["a", "b", "c"].slice(0, data.rows)
            const combo = make({ editable: data.editable, model: hinted(values) })
            compare(combo.height, 38)
            compare(combo.implicitWidth, 150)
            fuzzy_rect(rect_of(part(combo, "value_text")), data.value_text, "value text")
            fuzzy_rect(rect_of(part(combo, "line_edit")), data.line_edit, "line edit")
            fuzzy_rect(rect_of(part(combo, "chevron")), data.chevron, "chevron")
            fuzzy_rect(rect_of(part(combo, "click_area")), data.click_area, "click area")
            const field = part(combo, "field")
            compare(field.color, "#2c2c2c")
            compare(field.border.color, "#1c1c1c")
            compare(field.border.width, 2)
            compare(field.radius, 5)
        }

        function test_mode_switch_moves_parts() {
            const combo = make({ model: hinted(["a", "b"]) })
            const click_area = part(combo, "click_area")
            compare(click_area.width, 300)
            combo.editable = true
            fuzzyCompare(click_area.width, 25.2, 0.001)
            verify(part(combo, "line_edit").visible)
            verify(!part(combo, "value_text").visible)
        }

        function test_editable_click_area_is_the_chevron_end() {
            const combo = make({ editable: true, model: hinted(["a", "b", "c"]) })
            const line_edit = part(combo, "line_edit")
            mouseClick(combo, 100, 19)
            compare(combo.drop_list, null)
            verify(line_edit.activeFocus)
            // Just left of the 25.2 px strip, still on the line edit.
            mouseClick(combo, 273, 19)
            compare(combo.drop_list, null)
            mouseClick(combo, 275, 19)
            verify(combo.drop_list)
        }

        function test_long_display_text_is_elided() {
            const combo = make({ model: hinted(["a", "b"]) })
            combo.text = "x".repeat(200)
            const value_text = part(combo, "value_text")
            verify(value_text.truncated)
            compare(value_text.elide, Text.ElideRight)
        }

        function test_tooltip() {
            const combo = make({ model: hinted(["a", "b"]) })
            compare(combo.current_label, "l-a")
            const tooltip = part(combo, "label_tooltip")
            const tooltip_text = part(combo, "tooltip_text")
            verify(!tooltip.visible)
            mouseMove(combo, 40, 30)
            tryCompare(tooltip, "visible", true)
            // It appears transparent, then fades in.
            verify(tooltip.opacity < 0.8)
            compare(tooltip_text.text, "l-a")
            compare(tooltip_text.Accessible.name, "l-a")
            compare(tooltip.width, tooltip_text.implicitWidth + 12)
            compare(tooltip.height, tooltip_text.implicitHeight + 12)
            compare([tooltip_text.x, tooltip_text.y], [6, 6])
            // Bottom-left corner at the pointer.
            let corner = tooltip.mapToItem(combo, 0, tooltip.height)
            compare([corner.x, corner.y], [40, 30])
            tryCompare(tooltip, "opacity", 0.8, 3000)
            mouseMove(combo, 70, 12)
            corner = tooltip.mapToItem(combo, 0, tooltip.height)
            compare([corner.x, corner.y], [70, 12])
            // Leaving hides it at once and resets the fade.
            mouseMove(scene, 10, 10)
            tryCompare(tooltip, "visible", false)
            compare(tooltip.opacity, 0)
        }

        // It rests transparent for its delay, then fades in to 0.8. The times are measured
        // from before the hover, so a loaded machine can only make them longer.
        function test_tooltip_delay_and_fade() {
            const combo = make({ model: hinted(["a", "b"]) })
            const tooltip = part(combo, "label_tooltip")
            compare(tooltip.rest_duration, 700)
            compare(tooltip.fade_duration, 275)
            let first_rise = 0
            const watch = () => {
                if (tooltip.opacity > 0 && first_rise === 0)
                    first_rise = Date.now()
            }
            tooltip.opacityChanged.connect(watch)
            const hovered_at = Date.now()
            mouseMove(combo, 40, 30)
            tryCompare(tooltip, "visible", true)
            compare(tooltip.opacity, 0)
            tryCompare(tooltip, "opacity", 0.8, 5000)
            tooltip.opacityChanged.disconnect(watch)
            // The animation clock may start up to a frame before the hover was sent.
            verify(first_rise - hovered_at >= 650, "rose after " + (first_rise - hovered_at) + " ms")
            mouseMove(scene, 10, 10)
            tryCompare(tooltip, "visible", false)
            compare(tooltip.opacity, 0)
        }

        function pixel_red(x, y) {
            return grabImage(scene).red(Math.round(x), Math.round(y))
        }

        // Drawn over the controls that follow the combo, not under them.
        function test_tooltip_above_later_controls() {
            const combo = make({ model: hinted(["a", "b"]) })
            const cover = createTemporaryObject(cover_component, scene)
            const tooltip = part(combo, "label_tooltip")
            mouseMove(combo, 40, 5)
            tryCompare(tooltip, "opacity", 0.8, 5000)
            // Inside the tooltip's padding, over the cover: black at 0.8 over red.
            const p = tooltip.mapToItem(scene, 3, 8)
            verify(cover.contains(cover.mapFromItem(scene, p.x, p.y)), "over the cover")
            verify(pixel_red(p.x, p.y) < 100, "red " + pixel_red(p.x, p.y))
        }

        // Moved left at the right edge and down at the top, just enough to stay inside.
        function test_tooltip_stays_inside_the_window_data() {
            return [
                { tag: "right edge", x: 500, y: 300, px: 290, py: 30, right: true },
                { tag: "top edge", x: 100, y: 0, px: 40, py: 5, top: true },
                { tag: "top right corner", x: 500, y: 0, px: 290, py: 5, right: true, top: true },
                { tag: "room on both sides", x: 100, y: 300, px: 40, py: 30 },
            ]
        }

        function test_tooltip_stays_inside_the_window(data) {
            const label = "a label far wider than the pointer's distance to the window's edge"
            const combo = make({ x: data.x, y: data.y,
                                 model: [{ hint: "", label: label, value: "a" },
                                         { hint: "", label: "", value: "b" }] })
            const tooltip = part(combo, "label_tooltip")
            mouseMove(combo, data.px, data.py)
            tryCompare(tooltip, "visible", true)
            verify(tooltip.width > 300 - data.px, "wider than the room on the right")
            const at = tooltip.mapToItem(scene, 0, 0)
            const pointer = combo.mapToItem(scene, data.px, data.py)
            fuzzyCompare(at.x, data.right ? scene.width - tooltip.width : pointer.x, 0.001, "x")
            fuzzyCompare(at.y, data.top ? 0 : pointer.y - tooltip.height, 0.001, "y")
        }

        function test_no_tooltip_without_label() {
            const combo = make({ model: [{ hint: "h", label: "", value: "a" },
                                         { hint: "", label: "", value: "b" }] })
            mouseMove(combo, 40, 30)
            wait(0)
            verify(part(combo, "click_area").containsMouse)
            verify(!combo.tooltip_visible)
            verify(!part(combo, "label_tooltip").visible)
        }

        function test_initial_row_state() {
            const combo = make({ model: hinted(["a", "b", "c"]), current_index: 1 })
            compare(combo.text, "b")
            compare(combo.current_hint, "h-b")
            compare(combo.current_label, "l-b")
            const strings = make({ string_model: ["x", "y"], current_index: 5 })
            compare(strings.text, "")
            compare(strings.current_hint, "")
        }
    }
}
