import QtQuick
import QtTest
import Vexillo
import VexilloTest

// The drop-down list under the real pointer of an X server, which reports a resting pointer
// and its moves as it does a user's. Qt Quick Test's own pointer events do not show these.
Item {
    id: scene
    width: 800
    height: 600

    Component {
        id: combo_component
        // Placed as the Start page's box combo at 800 x 600 with the error bar.
        EditableComboBox {
            x: 15
            y: 110
            width: 770
            onEdited: value => text = value
        }
    }

    TestCase {
        name: "EditableComboBoxPointer"
        when: windowShown

        function initTestCase() {
            if (!RealPointer.available())
                skip("needs the pointer of an X server")
        }

        function rows_of(combo) {
            const column = findChild(combo.drop_list.contentItem, "list_rows")
            const rows = []
            for (let i = 0; i < column.children.length; ++i)
                if (column.children[i].row_text !== undefined)
                    rows.push(column.children[i])
            return rows
        }

        function lit(rows) {
            const out = []
            for (let i = 0; i < rows.length; ++i)
                if (rows[i].hovered || Qt.colorEqual(rows[i].color, "#ffffff"))
                    out.push(i)
            return out
        }

        function test_only_the_row_under_the_pointer_is_lit() {
            const values = []
            for (let i = 0; i < 10; ++i)
                values.push({ hint: "", label: "", value: "row " + i })
            const combo = createTemporaryObject(combo_component, scene, { model: values })
            // Resting on the field, where the row 4 of a list at the window's corner would be.
            RealPointer.move_to(scene, 200, 128)
            tryVerify(() => findChild(combo, "click_area").containsMouse, 5000, "pointer on the field")
            mouseClick(scene, 200, 128)
            verify(combo.drop_list, "list opened")
            tryCompare(combo.drop_list, "opened", true)
            waitForRendering(combo.drop_list.contentItem)
            const rows = rows_of(combo)
            compare(lit(rows), [], "nothing lit under the field")

            const on_row_1 = rows[1].mapToItem(scene, 40, 16)
            RealPointer.move_to(scene, on_row_1.x, on_row_1.y)
            tryCompare(rows[1], "hovered", true, 5000)
            compare(lit(rows), [1])
            compare(findChild(rows[1], "row_text").color, "#2c2c2c")

            // Off the list: no row stays lit.
            RealPointer.move_to(scene, 200, 560)
            tryVerify(() => !rows[1].hovered, 5000, "row 1 let go")
            compare(lit(rows), [])
            combo.close_list()
        }
    }
}
