import QtQuick
import QtTest
import Vexillo
import VexilloTest

// The window's own elements, driven through the C++ MainWindow made without an engine of its own.
TestCase {
    id: testCase
    name: "MainWindow"

    Component {
        id: backendComponent
        TestMainWindowBackend {}
    }
    // What the window invoked on its backend.
    CallbackSpy { id: key_spy; target: testCase.backend; callback: "key_typed" }
    CallbackSpy { id: stop_spy; target: testCase.backend; callback: "stop_mame_clicked" }
    readonly property var keys: key_spy.invocations
    readonly property int stops: stop_spy.count
    Component {
        id: windowComponent
        MainWindow {}
    }
    Component {
        id: probeComponent
        MouseArea {
            property int clicks: 0
            anchors.fill: parent
            onClicked: clicks += 1
        }
    }
    Component {
        id: pasteTarget
        TextEdit {}
    }

    property var win: null
    property var backend: null

    function init() {
        backend = createTemporaryObject(backendComponent, testCase)
        win = createTemporaryObject(windowComponent, testCase, {backend: backend})
        win.show()
        waitForRendering(win.contentItem)
        win.requestActivate()
        tryVerify(() => win.active, 1000, "window not active")
    }

    function item(name) {
        const found = findChild(win, name)
        verify(found, "no item " + name)
        return found
    }

    function scene_rect(it) {
        const p = it.mapToItem(null, 0, 0)
        return Qt.rect(p.x, p.y, it.width, it.height)
    }

    function resize(w, h) {
        win.width = w
        win.height = h
        // The platform reports the new geometry later; wait until the items have it.
        tryCompare(win.contentItem, "width", w)
        tryCompare(win.contentItem, "height", h)
    }

    function clipboard_text() {
        const edit = createTemporaryObject(pasteTarget, testCase)
        edit.paste()
        return edit.text
    }

    function test_window_settings() {
        compare(win.title, "Vexillo")
        compare(win.width, 800)
        compare(win.height, 600)
        compare(win.minimumWidth, 800)
        compare(win.minimumHeight, 600)
        compare(win.font.pixelSize, 13)
        compare(win.font.weight, 400)
        compare(win.font.family, "Helvetica")
        compare(Qt.colorEqual(win.color, "#1c1c1c"), true)
        backend.mame_running = true
        compare(win.font.family, "Monaco")
        compare(item("consoleView").font.family, "Monaco")
        backend.mame_running = false
        compare(item("consoleView").font.family, "Helvetica")
    }

    function test_layout_data() {
        return [
            {tag: "800x600 no error", w: 800, h: 600, error: ""},
            {tag: "800x600 error", w: 800, h: 600, error: "BootROM missing"},
            {tag: "1200x900 no error", w: 1200, h: 900, error: ""},
            {tag: "1200x900 error", w: 1200, h: 900, error: "BootROM missing"},
        ]
    }

    function test_layout(data) {
        resize(data.w, data.h)
        backend.error_message = data.error
        const W = data.w, H = data.h
        const shown = data.error !== ""
        const tabs = scene_rect(item("tabWidget"))
        compare(tabs, Qt.rect(0, shown ? 45 : 3, W, shown ? H - 42 : H))
        compare(scene_rect(item("tabLine")), Qt.rect(0, tabs.y + 31, W, 2))
        compare(item("errorRect").visible, shown)
        compare(scene_rect(item("errorRect")), Qt.rect(4, 4, W - 8, 34))
        compare(item("errorRect").border.width, 2)
        compare(Qt.colorEqual(item("errorRect").border.color, "#999900"), true)
        if (shown) {
            const text = item("errorText")
            compare(text.x, (W - 8 - text.width) / 2)
            compare(text.y, (34 - text.height) / 2)
        }
        compare(scene_rect(item("unusableBlocker")), Qt.rect(0, tabs.y + 33, W, H - (tabs.y + 33)))

        const bar = item("tabBar")
        compare(bar.height, 32)
        for (const name of ["startTab", "setupTab", "aboutTab"]) {
            verify(item(name).width >= 160, name)
            compare(item(name).height, 32)
        }
        compare(item("startTab").text, "Start MAME")
        compare(item("setupTab").text, "Set me up")
        compare(item("aboutTab").text, "About")
        // Each page fills the content area right under the tab bar.
        for (const [index, name] of [[0, "startPage"], [1, "setupPage"], [2, "aboutPage"]]) {
            bar.currentIndex = index
            const page = item(name)
            tryCompare(page, "visible", true)
            compare(scene_rect(page), Qt.rect(0, tabs.y + 32, W, tabs.height - 32))
        }
        // The Start page's last block, the Start MAME button, ends 10 above the page's bottom,
        // inside the window, also at the minimum size with the error bar.
        bar.currentIndex = 0
        waitForItemPolished(item("blocks"))
        const start = scene_rect(item("start_mame_button"))
        compare(start.y + start.height, tabs.y + tabs.height - 10)
        verify(start.y + start.height <= H, "bottom edge " + (start.y + start.height))

        backend.busy_count = 1
        backend.busy_text = "Loading..."
        const side = W / 4
        compare(scene_rect(item("busyOverlay")), Qt.rect(0, 0, W, H))
        compare(item("busyOverlay").opacity, 0.85)
        compare(scene_rect(item("busySpinner")), Qt.rect((W - side) / 2, (H - side) / 2, side, side))
        compare(scene_rect(item("busyText")), Qt.rect(0, (H - side) / 2 + side + 7, W, 32))
        compare(item("busyText").font.pixelSize, 16)
        compare(item("busyText").font.weight, 800)

        backend.mame_running = true
        compare(scene_rect(item("consolePanel")), Qt.rect(0, 0, W, H))
        compare(scene_rect(item("consoleView")).width, W)
        for (const [name, x] of [["copyButton", W - 131], ["jumpButton", W - 95], ["stopButton", W - 59]])
            compare(scene_rect(item(name)), Qt.rect(x, 8, 24, 24), name)
    }

    // A hovered combo's tooltip is drawn above the page, so it must go whenever something
    // covers the page or the page is left.
    function test_tooltip_goes_when_the_page_is_covered_or_left_data() {
        return [
            {tag: "busy", cover: () => { backend.busy_count = 1 }},
            {tag: "mame running", cover: () => { backend.mame_running = true }},
            {tag: "another tab by keyboard", cover: () => {
                item("startTab").forceActiveFocus()
                keyClick(Qt.Key_Right)
                compare(item("tabBar").currentIndex, 1)
            }},
        ]
    }

    function test_tooltip_goes_when_the_page_is_covered_or_left(data) {
        UIMAMEOptions.ssid_manufactures = [{hint: "Phillips", label: "Phillips Magnavox", value: "0x1000"},
                                           {hint: "Sony", label: "", value: "0x0000"}]
        UIMAMEOptions.selected_ssid_manufacture = "0x1000"
        const combo = item("manufacturer_combo")
        tryCompare(combo, "current_label", "Phillips Magnavox")
        const tooltip = findChild(combo, "label_tooltip")
        mouseMove(combo, combo.width - 20, 20)
        tryCompare(tooltip, "visible", true)
        data.cover()
        tryCompare(tooltip, "visible", false)
        UIMAMEOptions.ssid_manufactures = []
        UIMAMEOptions.selected_ssid_manufacture = ""
    }

    // The list is modal, but the keyboard still reaches the tab bar; leaving the page closes
    // the list, so nothing of the Start page can be picked over another page.
    function test_open_list_closes_when_its_page_is_left() {
        UIMAMEOptions.boxes = [{hint: "", label: "", value: "wtv1sony"},
                               {hint: "", label: "", value: "wtv2sony"}]
        UIMAMEOptions.selected_box = "wtv1sony"
        const combo = item("box_combo")
        item("startTab").forceActiveFocus()
        mouseClick(combo, 40, 19)
        verify(combo.drop_list, "list opened")
        tryCompare(combo.drop_list, "opened", true)
        verify(item("startTab").activeFocus)
        keyClick(Qt.Key_Right)
        compare(item("tabBar").currentIndex, 1)
        compare(combo.drop_list, null)
        // The Setup page takes the pointer again.
        const probe = createTemporaryObject(probeComponent, item("setupPage"))
        mouseClick(probe, 100, 200)
        compare(probe.clicks, 1)
        compare(UIMAMEOptions.selected_box, "wtv1sony")
        UIMAMEOptions.boxes = []
        UIMAMEOptions.selected_box = ""
    }

    // WCAG's contrast ratio of two colours.
    function luminance(c) {
        const lin = v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    // Taking the keyboard focus changes, against what was drawn before, at least a line all
    // round the control by 3:1 or more.
    function test_keyboard_focus_is_visible_data() {
        return [
            {tag: "Start MAME tab", item: "startTab", tab: 0},
            {tag: "Set me up tab", item: "setupTab", tab: 0},
            {tag: "About tab", item: "aboutTab", tab: 0},
            {tag: "Start MAME button", item: "start_mame_button", tab: 0},
            {tag: "PULL MY FINGER", item: "sound_button", tab: 2},
        ]
    }

    function test_keyboard_focus_is_visible(data) {
        item("tabBar").currentIndex = data.tab
        const control = item(data.item)
        tryCompare(control, "visible", true)
        mouseMove(win.contentItem, 5, win.height - 5)
        win.contentItem.forceActiveFocus()
        // The whole window: an item's grab is cut at the item's place in its parent.
        const before = grabImage(win.contentItem)
        control.forceActiveFocus(Qt.TabFocusReason)
        verify(control.visualFocus)
        const after = grabImage(win.contentItem)
        const at = control.mapToItem(win.contentItem, 0, 0)
        let changed = 0
        for (let y = Math.ceil(at.y); y < at.y + control.height; ++y)
            for (let x = Math.ceil(at.x); x < at.x + control.width; ++x)
                if (contrast(before.pixel(x, y), after.pixel(x, y)) >= 3)
                    ++changed
        const round = 2 * (control.width + control.height) - 32
        verify(changed >= round, changed + " pixels changed, " + round + " needed")
    }

    // The switches' track and the ring of their knob stand out from the page by 3:1 or more,
    // and the knob from its track, on and off.
    function test_switches_stand_out_from_the_page() {
        const flags = ["verbose_mode", "windowed_mode", "low_latency", "debug_mode",
                       "skip_info_screen", "disable_mouse_input", "console_input", "disable_sound"]
        const page = win.color
        for (const flag of flags) {
            for (const on of [false, true]) {
                UIMAMEOptions.set_switch(flag, on)
                const sw = findChild(item("startPage"), flag + "_switch")
                verify(sw, flag)
                compare(sw.checked, on)
                const track = sw.indicator.color
                const knob = sw.indicator.children[0]
                const what = flag + (on ? " on" : " off")
                verify(contrast(track, page) >= 3, what + ": track " + contrast(track, page))
                verify(knob.border.width >= 1, what)
                verify(contrast(knob.border.color, page) >= 3,
                       what + ": knob ring " + contrast(knob.border.color, page))
                verify(contrast(knob.color, track) >= 3,
                       what + ": knob on track " + contrast(knob.color, track))
            }
        }
    }

    function test_long_error_text_stays_on_one_line() {
        const text = item("errorText")
        backend.error_message = "The BootROM image could not be verified. ".repeat(6)
        verify(text.implicitWidth > 792)
        compare(text.lineCount, 1)
        compare(text.x, (792 - text.width) / 2)
        verify(text.x < 0)
        compare(text.width, text.implicitWidth)
    }

    function test_busy_overlay_follows_count_data() {
        return [
            {tag: "negative", count: -1, shown: false},
            {tag: "zero", count: 0, shown: false},
            {tag: "one", count: 1, shown: true},
            {tag: "three", count: 3, shown: true},
        ]
    }

    function test_busy_overlay_follows_count(data) {
        backend.busy_count = data.count
        compare(item("busyOverlay").visible, data.shown)
        // A click on a tab title reaches the tab only without the overlay.
        mouseClick(item("aboutTab"))
        compare(item("tabBar").currentIndex, data.shown ? 0 : 2)
    }

    function test_pointer_blocking_data() {
        return [
            {tag: "nothing", unusable: false, running: false, busy: 0, tab: 0, page: true, tabs: true},
            {tag: "unusable on start tab", unusable: true, running: false, busy: 0, tab: 0, page: false, tabs: true},
            {tag: "unusable on setup tab", unusable: true, running: false, busy: 0, tab: 1, page: true, tabs: true},
            {tag: "unusable on about tab", unusable: true, running: false, busy: 0, tab: 2, page: true, tabs: true},
            {tag: "busy", unusable: false, running: false, busy: 1, tab: 0, page: false, tabs: false},
            {tag: "mame running", unusable: false, running: true, busy: 0, tab: 0, page: false, tabs: false},
            {tag: "running and busy", unusable: false, running: true, busy: 2, tab: 1, page: false, tabs: false},
        ]
    }

    function test_pointer_blocking(data) {
        const bar = item("tabBar")
        bar.currentIndex = data.tab
        const pageName = ["startPage", "setupPage", "aboutPage"][data.tab]
        const probe = createTemporaryObject(probeComponent, item(pageName))
        backend.mame_unusable = data.unusable
        backend.mame_running = data.running
        backend.busy_count = data.busy
        compare(item("unusableBlocker").enabled, data.unusable && data.tab === 0)
        mouseClick(probe, 100, 200)
        compare(probe.clicks, data.page ? 1 : 0)
        const other = data.tab === 2 ? 1 : 2
        mouseClick(item(["startTab", "setupTab", "aboutTab"][other]))
        compare(bar.currentIndex, data.tabs ? other : data.tab)
    }

    function test_unusable_dims_start_page_only() {
        backend.mame_unusable = true
        compare(item("startPage").opacity, 0.2)
        compare(item("setupPage").opacity, 1)
        compare(item("aboutPageSlot").opacity, 1)
        backend.mame_unusable = false
        compare(item("startPage").opacity, 1)
    }

    function test_unusable_blocker_over_console_but_buttons_work() {
        backend.console_text = "line one\nline two\n"
        backend.mame_unusable = true
        backend.mame_running = true
        item("tabBar").currentIndex = 0
        const view = item("consoleView")
        // A drag over the text below the tab line selects nothing.
        mouseDrag(win.contentItem, 20, 60, 200, 40)
        compare(view.selectedText, "")
        mouseClick(item("stopButtonArea"))
        compare(stops, 1)
    }

    function test_current_tab_follows_unusable_until_user_picks() {
        const bar = item("tabBar")
        compare(bar.currentIndex, 0)
        backend.mame_unusable = true
        compare(bar.currentIndex, 1)
        backend.mame_unusable = false
        compare(bar.currentIndex, 0)
        mouseClick(item("aboutTab"))
        compare(bar.currentIndex, 2)
        backend.mame_unusable = true
        compare(bar.currentIndex, 2)
        backend.mame_unusable = false
        compare(bar.currentIndex, 2)
    }

    function test_current_tab_keyboard_choice_ends_binding() {
        const bar = item("tabBar")
        item("startTab").forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(bar.currentIndex, 2)
        backend.mame_unusable = true
        compare(bar.currentIndex, 2)
        backend.mame_unusable = false
        compare(bar.currentIndex, 2)
    }

    function test_current_tab_user_pick_of_the_bound_tab_still_ends_binding() {
        const bar = item("tabBar")
        mouseClick(item("startTab"))
        backend.mame_unusable = true
        compare(bar.currentIndex, 0)
    }

    function test_key_handler() {
        keyClick(Qt.Key_A)
        compare(keys, [])
        backend.mame_running = true
        // Each press is one call with the event's text as delivered; the Shift key's own
        // press comes with an empty text.
        keyClick("A", Qt.ShiftModifier)
        keyClick("a")
        keyClick(Qt.Key_Return)
        const typed = keys.filter(k => k[0] !== "")
        compare(typed, [["A", true], ["a", false], ["\n", false]])
        const count = keys.length
        // Releases alone invoke nothing.
        keyRelease(Qt.Key_B)
        compare(keys.length, count)
        // Focus inside the read-only console view: typed keys still reach the handler.
        mouseClick(item("consoleView"), 50, 100)
        keyClick("b")
        compare(keys[count], ["b", false])
        backend.mame_running = false
        keyClick("c")
        compare(keys.length, count + 1)
    }

    function test_stop_button_and_icon_hover() {
        backend.mame_running = true
        const area = item("stopButtonArea")
        const icon = area.parent.children[0]
        compare(Qt.colorEqual(icon.color, "#aaaaaa"), true)
        mouseMove(area, 12, 12)
        tryVerify(() => Qt.colorEqual(icon.color, "#ffffff"))
        mouseMove(win.contentItem, 300, 300)
        tryVerify(() => Qt.colorEqual(icon.color, "#aaaaaa"))
        mouseClick(area)
        compare(stops, 1)
    }

    function test_copy_notice() {
        const notice = item("copyNotice")
        const label = item("copyNoticeText")
        compare(notice.opacity, 0)
        compare(label.text, "Selection Copied!")
        compare(notice.width, label.implicitWidth + 12)
        compare(notice.height, label.implicitHeight + 12)
        compare(Qt.point(notice.x, notice.y), Qt.point(800 - notice.width - 8, 600 - notice.height - 8))
        resize(900, 700)
        compare(Qt.point(notice.x, notice.y), Qt.point(900 - notice.width - 8, 700 - notice.height - 8))

        backend.console_text = "alpha beta gamma"
        backend.mame_running = true
        const view = item("consoleView")
        view.select(6, 10)
        const samples = []
        const watch = function() { samples.push(notice.opacity) }
        notice.opacityChanged.connect(watch)
        mouseClick(item("copyButtonArea"))
        compare(clipboard_text(), "beta")
        compare(Qt.point(notice.x, notice.y), Qt.point(900 - 189, 40))
        // Fades in, is reset at the first value above 0.7, holds there, fades out. How far
        // above 0.7 that value lies depends on the frames the machine manages; a stall of the
        // event loop in the middle of the fade, as a loaded machine makes, must not let it
        // go on rising.
        tryVerify(() => notice.opacity > 0.4, 2000)
        const stall_end = Date.now() + 120
        while (Date.now() < stall_end) {}
        tryVerify(() => notice.opacity > 0.7, 2000)
        tryCompare(notice, "opacity", 0, 3000)
        notice.opacityChanged.disconnect(watch)
        const reset_at = samples.findIndex(v => v > 0.7)
        verify(reset_at > 0, "samples " + samples)
        for (let i = reset_at + 1; i < samples.length; ++i)
            verify(samples[i] <= samples[i - 1], "rose after the reset: " + samples)
        compare(samples[samples.length - 1], 0)

        // Fixed from now on, also after a resize; a copy without selection keeps the clipboard.
        resize(1000, 750)
        compare(Qt.point(notice.x, notice.y), Qt.point(900 - 189, 40))
        view.select(0, 0)
        mouseClick(item("copyButtonArea"))
        compare(Qt.point(notice.x, notice.y), Qt.point(1000 - 189, 40))
        tryVerify(() => notice.opacity > 0.5, 2000)
        compare(clipboard_text(), "beta")
    }

    function test_copy_notice_holds_before_fading() {
        const notice = item("copyNotice")
        backend.mame_running = true
        mouseClick(item("copyButtonArea"))
        tryVerify(() => notice.opacity > 0.7, 2000)
        const reached = notice.opacity
        // Within the 900 ms hold the opacity stays where the reset caught it.
        wait(400)
        compare(notice.opacity, reached)
        compare(win.copy_notice_shown, false)
        tryCompare(notice, "opacity", 0, 3000)
    }

    function test_jump_to_end() {
        backend.mame_running = true
        const view = item("consoleView")
        mouseClick(item("jumpButtonArea"))
        compare(view.cursorPosition, 0)
        backend.console_text = "first line\nsecond line\n"
        view.select(2, 8)
        mouseClick(item("jumpButtonArea"))
        compare(view.selectedText, "")
        compare(view.cursorPosition, view.length)
    }

    // Console output helpers: lines of text and one update as the controller makes it.
    function lines(from, count) {
        let text = ""
        for (let i = from; i < from + count; ++i)
            text += "output line " + i + "\n"
        return text
    }
    function update(text, force) {
        backend.console_scroll_trigger += 1
        backend.console_text += text
        if (force)
            backend.console_force_scroll = true
        backend.console_scroll_trigger += 1
        wait(0)
        wait(0)
    }
    function distance_to_end() {
        const flick = item("consoleFlickable")
        return flick.contentHeight - flick.height - flick.contentY
    }

    function test_scroll_check() {
        backend.console_text = lines(0, 600)
        backend.mame_running = true
        const flick = item("consoleFlickable")
        wait(0)
        wait(0)
        verify(flick.contentHeight > 5000)
        // Far from the end at the start, so the start's resize check leaves the view alone.
        compare(flick.contentY, 0)
        // The launcher's first message is of kind 2.
        update("mame wtv1sony\n", true)
        compare(distance_to_end(), 0)

        // Far up (more than one visible height plus 900 px): stays put.
        flick.contentY = 100
        update(lines(600, 5), false)
        compare(flick.contentY, 100)
        compare(win.console_at_bottom, false)
        compare(win.last_scroll_trigger, backend.console_scroll_trigger)

        // A launcher message (kind 2) goes to the end anyway, and the flag is cleared.
        update(" \nMAME Ended\n", true)
        compare(distance_to_end(), 0)
        compare(backend.console_force_scroll, false)

        // Near the end (within one visible height plus 900 px): follows.
        const visible = flick.height - 24
        flick.contentY = flick.contentHeight - flick.height - (visible + 850)
        const view = item("consoleView")
        view.select(3, 9)
        update(lines(700, 3), false)
        compare(win.console_at_bottom, true)
        compare(distance_to_end(), 0)
        compare(view.selectedText, "")
        compare(view.cursorPosition, view.length)
    }

    function test_scroll_check_waits_for_next_run() {
        backend.console_text = lines(0, 600)
        backend.mame_running = true
        const flick = item("consoleFlickable")
        wait(0)
        backend.mame_running = false
        wait(0)
        flick.contentY = 0
        // While stopped no check runs; the kind-2 flag waits for the next start.
        update(" \nMAME Ended\n", true)
        compare(flick.contentY, 0)
        compare(backend.console_force_scroll, true)
        backend.mame_running = true
        tryCompare(backend, "console_force_scroll", false)
        compare(distance_to_end(), 0)
    }

    function test_resize_check() {
        backend.console_text = lines(0, 600)
        backend.mame_running = true
        const flick = item("consoleFlickable")
        const view = item("consoleView")
        update("mame wtv1sony\n", true)
        // Within one and a half visible heights: a height change shows the end, selection kept.
        let visible = flick.height - 24
        flick.contentY = flick.contentHeight - flick.height - visible
        view.select(3, 9)
        resize(800, 700)
        wait(0)
        compare(distance_to_end(), 0)
        compare(win.console_at_bottom, true)
        compare(view.selectedText, "put li")

        // Farther up: stays.
        flick.contentY = 200
        resize(800, 650)
        wait(0)
        compare(flick.contentY, 200)
        compare(win.console_at_bottom, false)
    }
}
