import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Components/controlfaces.js" as Faces

// Faces and borders of the themed controls: the pure functions by table, then the same
// rules seen on real control instances in a light and a dark theme.
PaletteRoot {
    id: window

    WorkbenchButton { id: button; text: "Apply"; x: 10; y: 10 }
    WorkbenchSpinBox { id: spin; x: 10; y: 60; from: 0; to: 10; value: 0 }
    WorkbenchTextField { id: field; x: 10; y: 110; placeholderText: "ID" }
    WorkbenchTextArea { id: area; x: 10; y: 160; width: 200; height: 60 }

    readonly property color blue: "#2F81F7"
    readonly property color red: "#E81123"

    TestCase {
        name: "ControlFaces"
        when: windowShown

        function init() {
            window.currentTheme = 1
            button.role = "normal"
            button.enabled = true
            spin.enabled = true
            spin.value = 0
        }

        function test_button_face_data() {
            var rows = []
            var families = [
                { theme: 1, family: "light", rest: "#EAECEF", hover: "#D0D7DE", pressed: "#C5CBD2", border: "#D0D7DE" },
                { theme: 0, family: "dark grey", rest: "#21262D", hover: "#30363D", pressed: "#363D47", border: "#30363D" },
                { theme: 2, family: "extra dark", rest: "#21262D", hover: "#30363D", pressed: "#363D47", border: "#30363D" }
            ]
            for (var i = 0; i < families.length; ++i) {
                var f = families[i]
                rows.push({ tag: f.family + " normal rest", theme: f.theme, enabled: true, role: "normal",
                            pressed: false, hovered: false, face: f.rest, border: f.border, label: "text" })
                rows.push({ tag: f.family + " normal hovered", theme: f.theme, enabled: true, role: "normal",
                            pressed: false, hovered: true, face: f.hover, border: f.border, label: "text" })
                rows.push({ tag: f.family + " normal pressed wins over hovered", theme: f.theme, enabled: true,
                            role: "normal", pressed: true, hovered: true, face: f.pressed, border: f.border,
                            label: "text" })
                rows.push({ tag: f.family + " normal disabled", theme: f.theme, enabled: false, role: "normal",
                            pressed: false, hovered: true, face: f.rest, border: f.border, label: "tx" })
                rows.push({ tag: f.family + " primary rest", theme: f.theme, enabled: true, role: "primary",
                            pressed: false, hovered: false, face: blue, border: blue, label: "white" })
                rows.push({ tag: f.family + " primary hovered", theme: f.theme, enabled: true, role: "primary",
                            pressed: false, hovered: true, face: Qt.lighter(blue, 1.2), border: blue, label: "white" })
                rows.push({ tag: f.family + " primary pressed", theme: f.theme, enabled: true, role: "primary",
                            pressed: true, hovered: true, face: Qt.darker(blue, 1.2), border: blue, label: "white" })
                rows.push({ tag: f.family + " danger rest", theme: f.theme, enabled: true, role: "danger",
                            pressed: false, hovered: false, face: red, border: red, label: "white" })
                rows.push({ tag: f.family + " danger pressed", theme: f.theme, enabled: true, role: "danger",
                            pressed: true, hovered: false, face: Qt.darker(red, 1.2), border: red, label: "white" })
                rows.push({ tag: f.family + " any other role is an accent", theme: f.theme, enabled: true,
                            role: "send", pressed: false, hovered: false, face: blue, border: blue, label: "white" })
                rows.push({ tag: f.family + " disabled danger is neutral", theme: f.theme, enabled: false,
                            role: "danger", pressed: true, hovered: true, face: f.rest, border: f.border, label: "tx" })
                rows.push({ tag: f.family + " disabled primary is neutral", theme: f.theme, enabled: false,
                            role: "primary", pressed: false, hovered: false, face: f.rest, border: f.border,
                            label: "tx" })
            }
            return rows
        }

        function test_button_face(data) {
            var accent = Faces.buttonAccent(data.role, blue)
            verify(Qt.colorEqual(Faces.buttonFace(data.enabled, data.role, data.pressed, data.hovered, data.theme,
                                                  accent), data.face), "face")
            verify(Qt.colorEqual(Faces.buttonBorder(data.enabled, data.role, false, data.theme, accent, blue),
                                 data.border), "border")
            var label = Faces.buttonLabelColor(data.enabled, data.role, "#111111", "#222222")
            var expected = data.label === "text" ? "#111111" : data.label === "tx" ? "#222222" : "#FFFFFF"
            verify(Qt.colorEqual(label, expected), "label")
            // Keyboard focus always shows the blue border.
            verify(Qt.colorEqual(Faces.buttonBorder(data.enabled, data.role, true, data.theme, accent, blue), blue))
        }

        function test_fixed_pairs_data() {
            return [
                { tag: "light", theme: 1, restBorder: "#D0D7DE", restFace: "#EAECEF", hoverFace: "#D0D7DE",
                  pressedFace: "#C5CBD2", highlightRow: "#EAECEF", placeholder: "#77000000" },
                { tag: "dark grey", theme: 0, restBorder: "#30363D", restFace: "#21262D", hoverFace: "#30363D",
                  pressedFace: "#363D47", highlightRow: "#30363D", placeholder: "#55FFFFFF" },
                { tag: "extra dark", theme: 2, restBorder: "#30363D", restFace: "#21262D", hoverFace: "#30363D",
                  pressedFace: "#363D47", highlightRow: "#30363D", placeholder: "#55FFFFFF" }
            ]
        }

        function test_fixed_pairs(data) {
            var fixed = Faces.fixedColours(data.theme)
            var keys = ["restBorder", "restFace", "hoverFace", "pressedFace", "highlightRow", "placeholder"]
            for (var i = 0; i < keys.length; ++i)
                verify(Qt.colorEqual(fixed[keys[i]], data[keys[i]]), keys[i])
        }

        function test_step_and_scroll_rules_data() {
            return [
                { tag: "step enabled", box: true, step: true, sign: "text" },
                { tag: "step at its end", box: true, step: false, sign: "tx" },
                { tag: "box disabled", box: false, step: true, sign: "tx" }
            ]
        }

        function test_step_and_scroll_rules(data) {
            var expected = data.sign === "text" ? "#111111" : "#222222"
            verify(Qt.colorEqual(Faces.stepSignColor(data.box, data.step, "#111111", "#222222"), expected))
        }

        function test_scroll_handle_data() {
            return [
                { tag: "content fits", size: 1, active: true, hovered: true, opacity: 0 },
                { tag: "content fits more than", size: 1.5, active: false, hovered: false, opacity: 0 },
                { tag: "idle", size: 0.5, active: false, hovered: false, opacity: 0.3 },
                { tag: "active", size: 0.5, active: true, hovered: false, opacity: 0.7 },
                { tag: "hovered", size: 0.5, active: false, hovered: true, opacity: 0.7 }
            ]
        }

        function test_scroll_handle(data) {
            compare(Faces.scrollHandleOpacity(data.size, data.active, data.hovered), data.opacity)
        }

        function test_combo_popup_height() {
            compare(Faces.comboPopupHeight(3, 30), 98)
            compare(Faces.comboPopupHeight(20, 30), 240)
        }

        function test_typed_font_family() {
            compare(Faces.chooseTypedFamily(["Noto Sans", "Consolas", "DejaVu Sans Mono"]), "Consolas")
            compare(Faces.chooseTypedFamily(["DejaVu Sans Mono"]), "DejaVu Sans Mono")
            compare(Faces.chooseTypedFamily([]), "monospace")
        }

        // The instances follow the same rules and repaint at once on a theme change.
        function test_button_instance_follows_theme_and_role() {
            compare(button.implicitHeight, 30)
            verify(button.implicitWidth >= 80)
            verify(Qt.colorEqual(button.background.border.color, "#D0D7DE"))
            window.currentTheme = 0
            verify(Qt.colorEqual(button.background.border.color, "#30363D"))
            tryVerify(function() { return Qt.colorEqual(button.background.color, "#21262D") })
            button.role = "danger"
            verify(Qt.colorEqual(button.accent, red))
            verify(Qt.colorEqual(button.background.border.color, red))
            verify(button.contentItem.font.bold)
            verify(Qt.colorEqual(button.contentItem.color, "#FFFFFF"))
            button.enabled = false
            verify(Qt.colorEqual(button.background.border.color, "#30363D"))
            verify(Qt.colorEqual(button.contentItem.color, window.txColor))
            tryVerify(function() { return Qt.colorEqual(button.background.color, "#21262D") })
            button.enabled = true
            tryVerify(function() { return Qt.colorEqual(button.background.color, red) })
            button.role = "primary"
            tryVerify(function() { return Qt.colorEqual(button.background.color, blue) })
        }

        function test_spin_box_steps_at_the_ends() {
            compare(spin.implicitWidth, 140)
            var down = findChild(spin, "spinDown")
            var up = findChild(spin, "spinUp")
            verify(down !== null && up !== null)
            compare(down.width, 26)
            compare(up.x, spin.width - 26)
            verify(!down.enabled, "at the bottom of the range")
            verify(Qt.colorEqual(down.children[0].color, window.txColor))
            verify(Qt.colorEqual(up.children[0].color, window.textColor))
            spin.value = 10
            verify(!up.enabled)
            verify(Qt.colorEqual(up.children[0].color, window.txColor))
            verify(Qt.colorEqual(down.children[0].color, window.textColor))
            spin.enabled = false
            verify(Qt.colorEqual(down.children[0].color, window.txColor))
        }

        function test_fields_placeholder_and_focus_border() {
            verify(Qt.colorEqual(field.placeholderTextColor, "#77000000"))
            window.currentTheme = 2
            verify(Qt.colorEqual(field.placeholderTextColor, "#55FFFFFF"))
            verify(Qt.colorEqual(field.background.border.color, "#30363D"))
            field.forceActiveFocus()
            verify(Qt.colorEqual(field.background.border.color, blue))
            verify(Qt.colorEqual(area.placeholderTextColor, window.txColor))
            compare(area.wrapMode, TextEdit.WrapAtWordBoundaryOrAnywhere)
            area.forceActiveFocus()
            verify(Qt.colorEqual(area.background.border.color, blue))
            verify(Qt.colorEqual(field.background.border.color, "#30363D"))
        }
    }
}
