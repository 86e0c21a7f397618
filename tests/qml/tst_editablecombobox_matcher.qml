import QtQuick
import QtTest
import Vexillo

// Keeping index, hint and label in step with the text without a pick.
Item {
    id: scene
    width: 800
    height: 600

    property string linked_value: ""

    Component {
        id: combo_component
        EditableComboBox {
            x: 100
            y: 100
            width: 300
            property int selections: 0
            onRow_selected: selections += 1
        }
    }

    // Linked as a page links it: the text follows the global, and each edit writes the global.
    Component {
        id: linked_component
        EditableComboBox {
            width: 300
            editable: true
            property int selections: 0
            onRow_selected: selections += 1
            // Qt 6.4's linter does not follow ids into an inline component; QML does.
            // qmllint disable unqualified
            text: scene.linked_value
            onEdited: value => scene.linked_value = value
            // qmllint enable unqualified
        }
    }

    // Records the order in which the row state is written.
    Component {
        id: recording_component
        EditableComboBox {
            width: 300
            property var writes: []
            onCurrent_indexChanged: writes.push("current_index")
            onMatched_valueChanged: writes.push("matched_value")
            onMatched_hintChanged: writes.push("matched_hint")
            onCurrent_hintChanged: writes.push("current_hint")
            onCurrent_labelChanged: writes.push("current_label")
        }
    }

    TestCase {
        name: "EditableComboBoxMatcher"
        when: windowShown

        readonly property var boxes: [
            { hint: "Plain box", label: "plain", value: "alpha" },
            { hint: "Fancy box", label: "fancy", value: "beta" },
            { hint: "Dev box", label: "dev", value: "gamma" },
            { hint: "Other box", label: "other", value: "delta" },
        ]

        function make(props) {
            const combo = createTemporaryObject(combo_component, scene, props)
            verify(combo)
            return combo
        }

        function settle() {
            wait(0)
            wait(0)
        }

        function state_of(combo) {
            return [combo.current_index, combo.current_hint, combo.current_label,
                    combo.matched_value, combo.matched_hint]
        }

        function test_external_text_matches_after_refresh() {
            const combo = make({ model: boxes })
            settle()
            combo.text = "gamma"
            // Deferred: the assignment itself leaves the row state alone.
            compare(combo.current_index, 0)
            tryCompare(combo, "current_index", 2)
            compare(state_of(combo), [2, "Dev box", "dev", "gamma", "Dev box"])
            compare(combo.need_sync, false)
            compare(combo.selections, 0)
            compare(combo.drop_list, null)
            compare(findChild(combo, "value_text").text, "gamma: Dev box")
        }

        function test_match_writes_in_order_data() {
            return [
                { tag: "hinted rows", model: [{ hint: "Plain box", label: "plain", value: "alpha" },
                                              { hint: "Fancy box", label: "fancy", value: "beta" }],
                  strings: [], first: "alpha", second: "beta",
                  order: ["current_index", "matched_value", "matched_hint", "current_hint",
                          "current_label"] },
                // The string rows empty the hint and label, which a hinted pick left set.
                { tag: "string rows", model: [], strings: ["one", "two"], first: "", second: "two",
                  order: ["current_index", "matched_value", "current_hint", "current_label"] },
            ]
        }

        function test_match_writes_in_order(data) {
            const combo = createTemporaryObject(recording_component, scene,
                                                { model: data.model, string_model: data.strings })
            if (data.first !== "") {
                combo.text = data.first
                tryCompare(combo, "matched_value", data.first)
            } else {
                combo.current_hint = "from a pick"
                combo.current_label = "from a pick"
            }
            combo.writes = []
            combo.text = data.second
            tryCompare(combo, "matched_value", data.second)
            compare(combo.writes, data.order)
        }

        function test_no_match_keeps_row_state_data() {
            return [
                { tag: "partial value", text: "gam" },
                { tag: "letter case", text: "Gamma" },
                { tag: "trailing blank", text: "gamma " },
                { tag: "empty text", text: "" },
            ]
        }

        function test_no_match_keeps_row_state(data) {
            const combo = make({ model: boxes })
            combo.text = "beta"
            tryCompare(combo, "current_index", 1)
            combo.text = data.text
            settle()
            compare(state_of(combo), [1, "Fancy box", "fancy", "beta", "Fancy box"])
            verify(combo.need_sync)
            compare(findChild(combo, "value_text").text, data.text + ": Fancy box")
            compare(combo.selections, 0)
        }

        function test_typing_letter_by_letter() {
            scene.linked_value = "alpha"
            const combo = createTemporaryObject(linked_component, scene, { model: boxes })
            const line_edit = findChild(combo, "line_edit")
            mouseClick(line_edit, 10, 16)
            line_edit.selectAll()
            keyClick(Qt.Key_Backspace)
            compare(combo.text, "")
            settle()
            compare(combo.current_index, 0)
            for (const letter of ["d", "e", "l", "t"]) {
                keyClick(letter)
                settle()
                compare(combo.current_index, 0)
                compare(combo.current_hint, "Plain box")
            }
            keyClick("a")
            compare(combo.text, "delta")
            tryCompare(combo, "current_index", 3)
            compare(combo.current_hint, "Other box")
            compare(combo.current_label, "other")
            compare(combo.selections, 0)
        }

        function test_last_duplicate_wins() {
            const combo = make({ model: [{ hint: "one", label: "L1", value: "x" },
                                         { hint: "two", label: "L2", value: "y" },
                                         { hint: "three", label: "L3", value: "x" },
                                         { hint: "four", label: "L4", value: "z" }] })
            combo.text = "x"
            tryCompare(combo, "current_index", 2)
            compare(state_of(combo), [2, "three", "L3", "x", "three"])
        }

        function test_empty_text_matches_empty_value() {
            const combo = make({ model: [{ hint: "a", label: "", value: "a" },
                                         { hint: "nothing", label: "none", value: "" }] })
            combo.text = ""
            tryCompare(combo, "current_index", 1)
            compare(combo.current_hint, "nothing")
            compare(combo.current_label, "none")
        }

        function test_initial_computation_before_any_match() {
            const combo = make({ model: boxes })
            combo.text = "unknown"
            settle()
            compare(combo.current_index, 0)
            compare(combo.current_hint, "Plain box")
            compare(combo.current_label, "plain")
        }

        function test_model_replaced_with_same_hints_keeps_index() {
            const combo = make({ model: [{ hint: "", label: "", value: "a" },
                                         { hint: "", label: "", value: "b" }] })
            combo.text = "b"
            tryCompare(combo, "current_index", 1)
            // The text's row moves, but row 1 of the new list has the same (empty) hint.
            combo.model = [{ hint: "", label: "", value: "b" },
                           { hint: "", label: "", value: "a" },
                           { hint: "", label: "", value: "c" }]
            settle()
            compare(combo.current_index, 1)
            verify(!combo.need_sync)
        }

        function test_model_replaced_with_other_hint_follows_text() {
            const combo = make({ model: boxes })
            combo.text = "beta"
            tryCompare(combo, "current_index", 1)
            combo.model = [{ hint: "New beta", label: "nb", value: "beta" },
                           { hint: "New alpha", label: "na", value: "alpha" }]
            compare(combo.current_index, 1)
            tryCompare(combo, "current_index", 0)
            compare(state_of(combo), [0, "New beta", "nb", "beta", "New beta"])
        }

        function test_string_rows() {
            const combo = make({ string_model: ["one", "two", "three"] })
            combo.current_hint = "stale hint"
            combo.current_label = "stale label"
            combo.text = "three"
            tryCompare(combo, "current_index", 2)
            compare(state_of(combo), [2, "", "", "three", ""])
            verify(!combo.need_sync)
        }

        function test_first_model_row_replaces_string_scan() {
            const combo = make({ string_model: ["one", "two"] })
            combo.text = "zed"
            settle()
            verify(combo.need_sync)
            combo.model = [{ hint: "", label: "", value: "x" },
                           { hint: "last", label: "L", value: "zed" }]
            tryCompare(combo, "current_index", 1)
            compare(state_of(combo), [1, "last", "L", "zed", "last"])
        }

        // The widget only reports edits; its text follows what the caller makes of them.
        function test_unlinked_edits_leave_the_text_alone() {
            const combo = make({ editable: true, model: boxes })
            const edits = []
            combo.edited.connect(value => edits.push(value))
            combo.text = "beta"
            tryCompare(combo, "current_index", 1)
            const line_edit = findChild(combo, "line_edit")
            mouseClick(line_edit, 10, 16)
            line_edit.cursorPosition = line_edit.length
            keyClick("x")
            compare(edits, ["betax"])
            compare(combo.text, "beta")
            combo.pick(2, "gamma", "Dev box", "dev")
            compare(edits, ["betax", "gamma"])
            compare(combo.text, "beta")
            compare(combo.selections, 1)
            // The row state follows the text again, not the pick.
            tryCompare(combo, "current_index", 1)
            compare(combo.current_hint, "Fancy box")
        }

        function test_linked_text_survives_picks_and_typing() {
            scene.linked_value = "beta"
            const combo = createTemporaryObject(linked_component, scene, { model: boxes })
            tryCompare(combo, "current_index", 1)
            // A pick writes the global through the caller.
            combo.pick(2, "gamma", "Dev box", "dev")
            compare(scene.linked_value, "gamma")
            compare(combo.text, "gamma")
            compare(combo.selections, 1)
            // The global still drives the widget afterwards.
            scene.linked_value = "delta"
            compare(combo.text, "delta")
            tryCompare(combo, "current_index", 3)
            compare(combo.current_hint, "Other box")
            const line_edit = findChild(combo, "line_edit")
            mouseClick(line_edit, 10, 16)
            line_edit.cursorPosition = line_edit.length
            keyClick(Qt.Key_Backspace)
            compare(scene.linked_value, "delt")
            scene.linked_value = "alpha"
            compare(line_edit.text, "alpha")
            tryCompare(combo, "current_index", 0)
            compare(combo.selections, 1)
        }
    }
}
