import QtQuick
import QtQuick.Controls
import QtTest
import brivet
import "../common"

PaletteRoot {
    id: window

    WorkbenchComboBox {
        id: combo
        x: 20
        y: 20
        model: {
            var entries = []
            for (var i = 0; i < 20; ++i)
                entries.push("entry " + i)
            return entries
        }
    }
    WorkbenchComboBox {
        id: twoEntries
        x: 300
        y: 20
        translationContext: "TestCatalogue"
        model: ["红色", "绿色"]
    }

    TestCase {
        name: "WorkbenchComboBox"
        when: windowShown

        function cleanup() {
            combo.popup.close()
            twoEntries.popup.close()
            tryVerify(function() { return !combo.popup.visible && !twoEntries.popup.visible })
        }

        function test_geometry_and_looks() {
            compare(combo.implicitWidth, 160)
            compare(combo.implicitHeight, 30)
            compare(combo.leftPadding, 6)
            compare(combo.rightPadding, 28)
            compare(combo.indicator.text, "▾")
            compare(combo.indicator.x + combo.indicator.width, combo.width - 10)
            verify(Qt.colorEqual(combo.background.border.color, "#D0D7DE"))
            verify(Qt.colorEqual(combo.background.color, window.bgColor))
        }

        function test_no_rows_while_closed() {
            var list = findChild(combo.popup.contentItem, "comboList") || combo.popup.contentItem
            compare(list.count, 0)
            compare(list.model, null)
        }

        function test_long_list_is_capped_and_scrolls() {
            combo.popup.open()
            tryVerify(function() { return combo.popup.opened })
            compare(combo.popup.height, 240)
            compare(combo.popup.y, combo.height + 4)
            compare(combo.popup.width, combo.width)
            verify(Qt.colorEqual(combo.background.border.color, window.primaryBlue), "open list shows the focus border")
            var list = combo.popup.contentItem
            tryVerify(function() { return list.count === 20 })
            verify(list.contentHeight > list.height, "more rows than fit")
            verify(list.ScrollBar.vertical !== null)
            verify(list.ScrollBar.vertical.size < 1)
            list.positionViewAtEnd()
            verify(list.contentY > 0)
            combo.popup.close()
            tryVerify(function() { return list.count === 0 })
        }

        function test_rows_show_the_label_and_current_entry_bold() {
            verify(Harness.installTestCatalogue())
            Harness.retranslate()
            twoEntries.currentIndex = 1
            twoEntries.popup.open()
            tryVerify(function() { return twoEntries.popup.opened })
            compare(twoEntries.popup.height, 2 * 30 + 8)
            var list = twoEntries.popup.contentItem
            tryVerify(function() { return list.count === 2 })
            var row0 = list.itemAtIndex(0)
            var row1 = list.itemAtIndex(1)
            compare(row0.height, 30)
            compare(row0.contentItem.text, "Red")
            verify(!row0.contentItem.font.bold)
            verify(row1.contentItem.font.bold)
            compare(twoEntries.displayText, "Green")
            compare(twoEntries.currentText, "绿色")
            Harness.removeTestCatalogue()
            Harness.retranslate()
        }

        function test_highlighted_row_uses_the_theme_pair_data() {
            return [
                { tag: "light", theme: 1, colour: "#EAECEF" },
                { tag: "dark", theme: 0, colour: "#30363D" }
            ]
        }

        function test_highlighted_row_uses_the_theme_pair(data) {
            window.currentTheme = data.theme
            twoEntries.popup.open()
            tryVerify(function() { return twoEntries.popup.opened })
            var list = twoEntries.popup.contentItem
            tryVerify(function() { return list.count === 2 })
            keyClick(Qt.Key_Down)
            var row = list.itemAtIndex(twoEntries.highlightedIndex)
            verify(row !== null)
            verify(row.highlighted)
            verify(Qt.colorEqual(row.background.color, data.colour))
            window.currentTheme = 1
        }
    }
}
