import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vexillo

// The drop-down list: geometry, rows and their colours, the pick, and its modality.
Item {
    id: scene
    width: 800
    height: 700

    property int neighbour_clicks: 0

    Button {
        id: neighbour
        objectName: "neighbour"
        x: 500
        y: 20
        width: 100
        height: 40
        text: "neighbour"
        onClicked: scene.neighbour_clicks += 1
    }

    Component {
        id: combo_component
        EditableComboBox {
            x: 100
            y: 100
            width: 300

            // The test takes every edit, as a page writes it into its global.
            onEdited: value => text = value

            // What each row_selected saw: the row state and whether the list was still open.
            property var selections: []
            property var writes: []
            onRow_selected: selections.push({
                index: current_index, text: text, hint: current_hint, label: current_label,
                list_open: drop_list !== null && drop_list.visible,
                writes: writes.slice(),
                focus: line_edit().activeFocus,
                cursor: line_edit().cursorPosition, selected: line_edit().selectedText
            })
            onCurrent_indexChanged: writes.push("current_index")
            onTextChanged: writes.push("text")
            onCurrent_hintChanged: writes.push("current_hint")
            onCurrent_labelChanged: writes.push("current_label")

            function line_edit() {
                for (let i = 0; i < children.length; ++i)
                    if (children[i].objectName === "line_edit")
                        return children[i]
                return null
            }
        }
    }

    TestCase {
        name: "EditableComboBoxList"
        when: windowShown

        function make(props) {
            const combo = createTemporaryObject(combo_component, scene, props)
            verify(combo)
            return combo
        }

        function part(parent, name) {
            const item = findChild(parent, name)
            verify(item, name)
            return item
        }

        function rows_of(combo) {
            const column = part(combo.drop_list.contentItem, "list_rows")
            const rows = []
            for (let i = 0; i < column.children.length; ++i)
                if (column.children[i].row_text !== undefined)
                    rows.push(column.children[i])
            return rows
        }

        function hinted(values) {
            return values.map((v, i) => ({ hint: i % 2 ? "" : "h" + i, label: "l" + i, value: v }))
        }

        function numbered(n) {
            const values = []
            for (let i = 0; i < n; ++i)
                values.push("row " + i)
            return hinted(values)
        }

        function open(combo) {
            mouseClick(combo, combo.width - 8, 19)
            verify(combo.drop_list, "list opened")
            tryCompare(combo.drop_list, "opened", true)
            return combo.drop_list
        }

        // Point in combo coordinates at the middle of row i.
        function row_point(combo, i) {
            return rows_of(combo)[i].mapToItem(combo, 40, 16)
        }

        function click_row(combo, i) {
            const p = row_point(combo, i)
            mouseClick(combo, p.x, p.y)
        }

        function test_list_geometry_data() {
            return [
                { tag: "3 rows", rows: 3, height: 96, content: 96 },
                { tag: "10 rows", rows: 10, height: 320, content: 320 },
                { tag: "11 rows", rows: 11, height: 320, content: 352 },
                // Not moved up to fit the window.
                { tag: "11 rows near the bottom", rows: 11, height: 320, content: 352, y: 600 },
            ]
        }

        function test_list_geometry(data) {
            const combo = make({ model: numbered(data.rows), y: data.y || 100 })
            const list = open(combo)
            const panel = list.background
            const origin = panel.mapToItem(combo, 0, 0)
            compare([origin.x, origin.y], [0, 38])
            compare([panel.width, panel.height], [300, data.height])
            compare(panel.color, "#2c2c2c")
            compare(panel.border.color, "#1c1c1c")
            compare(panel.border.width, 2)
            compare(panel.radius, 3)
            const scroll = list.contentItem
            compare(scroll.objectName, "list_scroll")
            compare([scroll.width, scroll.height], [300, data.height])
            const flickable = scroll.contentItem
            compare(flickable.contentHeight, data.content)
            compare(flickable.contentWidth, 300)
            compare(flickable.contentY, 0)
            const rows = rows_of(combo)
            compare(rows.length, data.rows)
            for (let i = 0; i < rows.length; ++i) {
                compare(rows[i].y, 32 * i)
                compare([rows[i].width, rows[i].height], [300, 32])
                const text = part(rows[i], "row_text")
                compare([text.x, text.y, text.width, text.height], [6, 6, 288, 20])
                compare(text.font.pixelSize, 14)
            }
            compare(part(rows[0], "row_text").text, "row 0: h0")
            compare(part(rows[1], "row_text").text, "row 1")
            if (data.rows > 10 && !data.y) {
                const p = row_point(combo, 5)
                mouseWheel(combo, p.x, p.y, 0, -120)
                tryVerify(() => flickable.contentY > 0)
                flickable.contentY = flickable.contentHeight - flickable.height
                const last = rows[rows.length - 1].mapToItem(scroll, 0, 0)
                compare(last.y, 320 - 32)
            }
        }

        function test_string_rows() {
            const combo = make({ string_model: ["alpha", "beta"] })
            combo.current_hint = "old hint"
            combo.current_label = "old label"
            open(combo)
            const rows = rows_of(combo)
            compare(rows.length, 2)
            compare(part(rows[1], "row_text").text, "beta")
            click_row(combo, 1)
            compare(combo.current_index, 1)
            compare(combo.text, "beta")
            compare(combo.current_hint, "")
            compare(combo.current_label, "")
            compare(combo.selections.length, 1)
        }

        function test_model_rows_hide_string_rows() {
            const combo = make({ model: hinted(["a", "b", "c"]), string_model: ["x", "y", "z", "w"] })
            const list = open(combo)
            compare(rows_of(combo).length, 3)
            compare(list.height, 96)
        }

        function test_single_row_equal_to_text_with_strings() {
            const combo = make({ model: hinted(["a"]), string_model: ["x", "y"] })
            compare(combo.text, "a")
            const list = open(combo)
            compare(list.height, 32)
            const rows = rows_of(combo)
            compare(rows.length, 1)
            verify(rows[0].current)
            compare(rows[0].border.color, "#60cdff")
        }

        function test_long_row_text_is_not_shortened() {
            const combo = make({ model: hinted(["x".repeat(300), "b"]) })
            open(combo)
            const text = part(rows_of(combo)[0], "row_text")
            compare(text.elide, Text.ElideNone)
            compare(text.wrapMode, Text.NoWrap)
            compare(text.lineCount, 1)
            verify(!text.truncated)
            verify(text.contentWidth > text.width)
        }

        function test_row_colours() {
            const combo = make({ model: hinted(["a", "b", "c", "a"]) })
            combo.text = "a"
            open(combo)
            const rows = rows_of(combo)
            mouseMove(combo, row_point(combo, 1).x, row_point(combo, 1).y)
            tryCompare(rows[1], "hovered", true)
            compare(rows[1].color, "#ffffff")
            compare(rows[1].border.color, "#ffffff")
            compare(part(rows[1], "row_text").color, "#2c2c2c")
            // Both rows carrying the text's value are framed.
            for (const i of [0, 3]) {
                compare(rows[i].color, "#2c2c2c")
                compare(rows[i].border.color, "#60cdff")
                compare(part(rows[i], "row_text").color, "#ffffff")
            }
            compare(rows[2].border.color, "#2c2c2c")
            mouseMove(combo, row_point(combo, 0).x, row_point(combo, 0).y)
            tryCompare(rows[0], "hovered", true)
            compare(rows[0].color, "#ffffff")
            compare(rows[1].color, "#2c2c2c")
            compare(rows[1].border.color, "#2c2c2c")
            // The marking follows the text while the list stays open.
            combo.text = "c"
            compare(rows[2].border.color, "#60cdff")
            compare(rows[3].border.color, "#2c2c2c")
        }

        function test_pick_on_fixed_widget() {
            const combo = make({ model: hinted(["a", "b", "c"]) })
            neighbour.forceActiveFocus()
            wait(0)
            // Let the matcher settle on row 0 so the pick's own writes are all that follow.
            tryCompare(combo, "matched_value", "a")
            combo.writes = []
            open(combo)
            click_row(combo, 2)
            compare(combo.selections.length, 1)
            const seen = combo.selections[0]
            compare(seen.writes, ["current_index", "text", "current_hint", "current_label"])
            compare([seen.index, seen.text, seen.hint, seen.label], [2, "c", "h2", "l2"])
            verify(seen.list_open)
            compare(combo.drop_list, null)
            verify(neighbour.activeFocus)
            verify(!seen.focus)
        }

        function test_pick_on_editable_widget_data() {
            const long_value = "p".repeat(600)
            const wide_value = "é".repeat(300) // 600 UTF-8 bytes
            return [
                { tag: "12 characters", value: "abcdefghijkl", cursor: 12 },
                { tag: "longer than 500", value: long_value, cursor: 500 },
                { tag: "500 bytes of two-byte characters", value: wide_value, cursor: 250 },
            ]
        }

        function test_pick_on_editable_widget(data) {
            const combo = make({ editable: true,
                                 model: [{ hint: "", label: "", value: "first" },
                                         { hint: "", label: "", value: data.value }] })
            open(combo)
            click_row(combo, 1)
            compare(combo.selections.length, 1)
            const seen = combo.selections[0]
            verify(seen.focus)
            compare(seen.selected, "")
            compare(seen.cursor, data.cursor)
            verify(part(combo, "line_edit").activeFocus)
        }

        function test_repick_of_current_row() {
            const combo = make({ editable: true, model: hinted(["a", "b"]) })
            const line_edit = part(combo, "line_edit")
            open(combo)
            click_row(combo, 1)
            line_edit.cursorPosition = 0
            open(combo)
            click_row(combo, 1)
            compare(combo.selections.length, 2)
            compare(combo.selections[1].cursor, 1)
            compare(combo.drop_list, null)
        }

        function test_duplicate_values_pick_then_match() {
            const combo = make({ model: [{ hint: "first", label: "L0", value: "same" },
                                         { hint: "", label: "", value: "other" },
                                         { hint: "second", label: "L2", value: "same" }] })
            combo.text = "other"
            tryCompare(combo, "current_index", 1)
            open(combo)
            click_row(combo, 0)
            compare(combo.selections.length, 1)
            compare(combo.selections[0].index, 0)
            compare(combo.selections[0].hint, "first")
            // The matcher then settles on the later row with that value.
            tryCompare(combo, "current_index", 2)
            compare(combo.current_hint, "second")
            compare(combo.current_label, "L2")
            compare(combo.selections.length, 1)
        }

        function test_outside_input_is_ignored_while_open() {
            const combo = make({ model: hinted(["a", "b", "c"]) })
            scene.neighbour_clicks = 0
            const list = open(combo)
            mouseClick(neighbour, 50, 20)
            mouseClick(combo, 100, 19)
            mouseClick(scene, 700, 650)
            mouseClick(scene, 5, 5, Qt.RightButton)
            wait(0)
            compare(scene.neighbour_clicks, 0)
            compare(combo.drop_list, list)
            verify(list.visible)
            compare(combo.selections.length, 0)
            click_row(combo, 1)
            compare(combo.drop_list, null)
            mouseClick(neighbour, 50, 20)
            compare(scene.neighbour_clicks, 1)
        }

        function test_typing_reaches_line_edit_while_open() {
            const combo = make({ editable: true, model: hinted(["a", "ab", "c"]) })
            const line_edit = part(combo, "line_edit")
            mouseClick(line_edit, 10, 16)
            verify(line_edit.activeFocus)
            line_edit.cursorPosition = line_edit.length
            open(combo)
            verify(line_edit.activeFocus)
            keyClick(Qt.Key_B)
            compare(combo.text, "ab")
            verify(rows_of(combo)[1].current)
            verify(!rows_of(combo)[0].current)
        }

        function test_list_is_fixed_when_open_and_built_anew() {
            const combo = make({ model: numbered(3) })
            let list = open(combo)
            combo.model = numbered(12)
            compare(list.height, 96)
            compare(rows_of(combo).length, 12)
            compare(list.contentItem.contentItem.contentHeight, 384)
            waitForItemPolished(findChild(list.contentItem, "list_rows"))
            compare(rows_of(combo)[11].y, 352)
            list.contentItem.contentItem.contentY = 100
            click_row(combo, 4)
            compare(combo.drop_list, null)
            list = open(combo)
            compare(list.height, 320)
            compare(list.contentItem.contentItem.contentY, 0)
        }

        function test_list_closes_when_rows_disappear() {
            const combo = make({ model: numbered(3) })
            open(combo)
            combo.model = []
            compare(combo.drop_list, null)
            compare(combo.selections.length, 0)
            mouseClick(neighbour, 50, 20)
            tryCompare(scene, "neighbour_clicks", 1)
            scene.neighbour_clicks = 0
        }

        function test_flip_to_string_rows_keeps_list_open() {
            const combo = make({ model: numbered(3), string_model: ["x", "y"] })
            const list = open(combo)
            combo.model = []
            compare(combo.drop_list, list)
            compare(rows_of(combo).length, 2)
            compare(part(rows_of(combo)[1], "row_text").text, "y")
        }
    }
}
