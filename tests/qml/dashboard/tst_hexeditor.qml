import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Views/hexeditor.js" as Hex

// The hex data editor: its text rules as tables, then the window itself, typed into through
// a test case that lives inside it (key events go to the window of the test case's item).
PaletteRoot {
    id: window

    TestCase {
        name: "HexEditorFunctions"

        function nineBytes() {
            return "01 02 03 04 05 06 07 08 09"
        }

        function test_formatToHexBlock_data() {
            return [
                { tag: "empty", input: "", output: "" },
                { tag: "0x prefix keeps its 0", input: "0x1F", output: "01 F" },
                { tag: "lower case pairs", input: "1a2b", output: "1A 2B" },
                { tag: "nine bytes break after the eighth", input: nineBytes(),
                  output: "01 02 03 04 05 06 07 08\n09" },
                { tag: "sixteen bytes, no trailing separator", input: "00112233445566778899AABBCCDDEEFF",
                  output: "00 11 22 33 44 55 66 77\n88 99 AA BB CC DD EE FF" },
                { tag: "commas, blanks and line breaks", input: "12,  34\n\n5 6 ;78", output: "12 34 56 78" },
                { tag: "other letters dropped", input: "zz1g2h3", output: "12 3" }
            ]
        }
        function test_formatToHexBlock(data) {
            compare(Hex.formatToHexBlock(data.input), data.output)
        }

        function test_side_panels_data() {
            return [
                { tag: "empty", text: "", offsets: "", ascii: "" },
                { tag: "nine bytes", text: Hex.formatToHexBlock(nineBytes()),
                  offsets: "00000000\n00000008\n", ascii: "........\n.\n" },
                { tag: "eight bytes, one line", text: "41 42 43 44 45 46 47 48", offsets: "00000000\n",
                  ascii: "ABCDEFGH\n" },
                { tag: "1F and 7F are dots, 20 a blank", text: "1F 20 7F 7E", offsets: "00000000\n",
                  ascii: ". .~\n" },
                { tag: "a lone last digit adds nothing", text: "41 4", offsets: "00000000\n", ascii: "A\n" },
                { tag: "third line offset", text: "00".repeat(17), offsets: "00000000\n00000008\n00000010\n",
                  ascii: "........\n........\n.\n" }
            ]
        }
        function test_side_panels(data) {
            var panels = Hex.sidePanels(data.text)
            compare(panels.offsets, data.offsets)
            compare(panels.ascii, data.ascii)
        }

        function test_saveText_data() {
            return [
                { tag: "line breaks become blanks", text: "01 02 03 04 05 06 07 08\n09", output: nineBytes() },
                { tag: "runs collapse, ends trimmed", text: "  1A   2B \n\n 3C  ", output: "1A 2B 3C" },
                { tag: "lone digit stays alone", text: "1A 2", output: "1A 2" },
                { tag: "empty", text: "", output: "" }
            ]
        }
        function test_saveText(data) {
            compare(Hex.saveText(data.text), data.output)
        }

        // An edit is the text after the keystroke and the caret the text area left.
        function test_relayout_caret_data() {
            return [
                { tag: "typing at the end stays at the end", text: "123", cursor: 3, output: "12 3", caret: 4 },
                { tag: "end of the eighth byte opens a line", text: "01 02 03 04 05 06 07 089", cursor: 24,
                  output: "01 02 03 04 05 06 07 08\n9", caret: 25 },
                { tag: "insert in the middle keeps the caret behind it", text: "152 34", cursor: 2,
                  output: "15 23 4", caret: 2 },
                { tag: "non-hex key: caret behind the digit before", text: "12 g34", cursor: 4,
                  output: "12 34", caret: 2 },
                { tag: "non-hex key at the start", text: "x12", cursor: 1, output: "12", caret: 0 },
                { tag: "Backspace on a blank only moves the caret", text: "1234", cursor: 2,
                  output: "12 34", caret: 2 },
                { tag: "Delete on a line break only moves the caret",
                  text: "01 02 03 04 05 06 07 0809", cursor: 23,
                  output: "01 02 03 04 05 06 07 08\n09", caret: 23 },
                { tag: "lower case turns upper case", text: "ab", cursor: 2, output: "AB", caret: 2 }
            ]
        }
        function test_relayout_caret(data) {
            var result = Hex.relayout(data.text, data.cursor)
            verify(result !== null)
            compare(result.text, data.output)
            compare(result.cursor, data.caret)
        }

        function test_laid_out_text_needs_no_relayout() {
            compare(Hex.relayout("12 34", 3), null)
        }

        function test_overwrite_index_data() {
            return [
                { tag: "on a digit", text: "12 34", cursor: 1, index: 1 },
                { tag: "before a blank skips it", text: "12 34", cursor: 2, index: 3 },
                { tag: "before a line break skips it", text: "01 02 03 04 05 06 07 08\n09", cursor: 23, index: 24 },
                { tag: "at the end nothing", text: "12 34", cursor: 5, index: -1 }
            ]
        }
        function test_overwrite_index(data) {
            compare(Hex.overwriteIndex(data.text, data.cursor), data.index)
        }

        function test_typed_digit() {
            compare(Hex.typedDigit("a"), "A")
            compare(Hex.typedDigit("7"), "7")
            compare(Hex.typedDigit("g"), "")
            compare(Hex.typedDigit(""), "")
            compare(Hex.typedDigit("ab"), "")
        }
    }

    HexEditorWindow {
        id: editor

        property var saved: []
        onSaveData: function(newData) { saved.push(newData) }

        TestCase {
            id: editorCase
            name: "HexEditorWindow"
            when: windowShown

            function hexArea() { return findChild(editor.contentItem, "hexArea") }
            function offsetArea() { return findChild(editor.contentItem, "offsetArea") }
            function asciiArea() { return findChild(editor.contentItem, "asciiArea") }
            function indicator() { return findChild(editor.contentItem, "hexModeIndicator") }

            function open(data) {
                editor.hexData = data
                editor.show()
                editor.requestActivate()
                tryVerify(function() { return editor.visible && editor.active })
                tryVerify(function() { return hexArea().activeFocus })
            }

            function init() {
                editor.saved = []
                editor.isOverwriteMode = false
            }

            function cleanup() {
                editor.close()
                tryVerify(function() { return !editor.visible })
            }

            function test_window_frame() {
                compare(editor.title, "Hex 数据高级编辑")
                compare(editor.modality, Qt.ApplicationModal)
                verify(Qt.colorEqual(editor.color, "#0D1117"))
                compare(hexArea().width, 220)
                compare(offsetArea().width, 90)
                compare(asciiArea().width, 110)
                compare(hexArea().font.family, offsetArea().font.family)
            }

            function test_opening_lays_out_hexData() {
                open("0102030405060708 09")
                compare(hexArea().text, "01 02 03 04 05 06 07 08\n09")
                compare(offsetArea().text, "00000000\n00000008\n")
                compare(asciiArea().text, "........\n.\n")
                compare(hexArea().cursorPosition, hexArea().length)
            }

            function test_typing_at_the_end_keeps_the_caret_at_the_end() {
                open("")
                var keys = [Qt.Key_1, Qt.Key_2, Qt.Key_3, Qt.Key_A]
                for (var i = 0; i < keys.length; ++i)
                    keyClick(keys[i])
                compare(hexArea().text, "12 3A")
                compare(hexArea().cursorPosition, 5)
                compare(asciiArea().text, ".:\n")
            }

            function test_typing_in_the_middle_and_a_non_hex_key() {
                open("1234")
                hexArea().cursorPosition = 1
                keyClick(Qt.Key_5)
                compare(hexArea().text, "15 23 4")
                compare(hexArea().cursorPosition, 2)
                keyClick(Qt.Key_G)
                compare(hexArea().text, "15 23 4")
                compare(hexArea().cursorPosition, 2)
            }

            function test_backspace_on_a_separator_moves_only_the_caret() {
                open("1234")
                hexArea().cursorPosition = 3
                keyClick(Qt.Key_Backspace)
                compare(hexArea().text, "12 34")
                compare(hexArea().cursorPosition, 2)
            }

            function test_insert_toggles_and_is_consumed() {
                open("12 34")
                compare(indicator().text, "INS (插入)")
                keyClick(Qt.Key_Insert)
                verify(editor.isOverwriteMode)
                compare(indicator().text, "OVR (改写)")
                verify(Qt.colorEqual(indicator().color, "#F85149"))
                compare(hexArea().text, "12 34")
                keyClick(Qt.Key_Insert)
                verify(!editor.isOverwriteMode)
                verify(Qt.colorEqual(indicator().color, "#8B949E"))
            }

            function test_overwrite_skips_separators_and_appends_at_the_end() {
                open("0102030405060708 09")
                keyClick(Qt.Key_Insert)
                hexArea().cursorPosition = 2
                keyClick(Qt.Key_F)
                compare(hexArea().text, "01 F2 03 04 05 06 07 08\n09")
                compare(hexArea().cursorPosition, 4)
                hexArea().cursorPosition = 23
                keyClick(Qt.Key_E)
                compare(hexArea().text, "01 F2 03 04 05 06 07 08\nE9")
                compare(hexArea().cursorPosition, 25)
                hexArea().cursorPosition = hexArea().length
                keyClick(Qt.Key_7)
                compare(hexArea().text, "01 F2 03 04 05 06 07 08\nE9 7")
                compare(hexArea().cursorPosition, hexArea().length)
            }

            function test_apply_emits_the_flat_text() {
                open("0102030405060708 09")
                mouseClick(findChild(editor.contentItem, "hexApplyButton"))
                compare(editor.saved, ["01 02 03 04 05 06 07 08 09"])
                verify(!editor.visible)
            }

            function test_apply_on_an_empty_editor_emits_empty() {
                open("")
                compare(offsetArea().text, "")
                mouseClick(findChild(editor.contentItem, "hexApplyButton"))
                compare(editor.saved, [""])
            }

            function test_cancel_and_close_emit_nothing_and_reopening_starts_again() {
                open("11 22")
                keyClick(Qt.Key_Insert)
                keyClick(Qt.Key_3)
                compare(hexArea().text, "11 22 3")
                mouseClick(findChild(editor.contentItem, "hexCancelButton"))
                verify(!editor.visible)
                open("11 22")
                compare(hexArea().text, "11 22", "the cancelled edit is gone")
                verify(editor.isOverwriteMode, "the mode persists")
                editor.close()
                compare(editor.saved, [])
            }

            function test_screenshot() {
                open("48656C6C6F2C2043414E20464421000102037F80")
                keyClick(Qt.Key_Insert)
                var image = grabImage(editor.contentItem)
                image.save(Harness.screenshotPath("hexeditor_zh.png"))
                Harness.setLanguage(1)
                compare(indicator().text, "OVR (Overwrite)")
                image = grabImage(editor.contentItem)
                image.save(Harness.screenshotPath("hexeditor_en.png"))
                Harness.setLanguage(0)
            }
        }
    }
}
