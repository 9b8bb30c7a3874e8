import QtQuick
import QtTest
import brivet
import "../common"

// Stored source texts shown through the translator of the box's context; the selection
// never changes with the language.
PaletteRoot {
    id: window

    LocalizedComboBox {
        id: plain
        model: ["红色", "绿色", "English"]
    }
    LocalizedComboBox {
        id: localized
        y: 50
        translationContext: "TestCatalogue"
        model: ["红色", "绿色", "蓝色", "English"]
    }

    TestCase {
        name: "LocalizedComboBox"
        when: windowShown

        function init() {
            Harness.removeTestCatalogue()
            Harness.retranslate()
            plain.currentIndex = 0
            localized.currentIndex = 0
        }

        function cleanupTestCase() {
            Harness.removeTestCatalogue()
            Harness.retranslate()
        }

        function test_shown_text_data() {
            return [
                { tag: "empty context shows the stored text", box: "plain", index: 1, catalogue: true, shown: "绿色" },
                { tag: "context with an entry", box: "localized", index: 1, catalogue: true, shown: "Green" },
                { tag: "context without an entry", box: "localized", index: 3, catalogue: true, shown: "English" },
                { tag: "no catalogue installed", box: "localized", index: 2, catalogue: false, shown: "蓝色" }
            ]
        }

        function test_shown_text(data) {
            if (data.catalogue) {
                verify(Harness.installTestCatalogue())
                Harness.retranslate()
            }
            var box = data.box === "plain" ? plain : localized
            box.currentIndex = data.index
            compare(box.displayText, data.shown)
            compare(box.optionLabel(box.textAt(data.index)), data.shown)
        }

        function test_language_switch_keeps_the_selection() {
            verify(Harness.installTestCatalogue())
            Harness.retranslate()
            localized.currentIndex = 2
            compare(localized.displayText, "Blue")
            Harness.removeTestCatalogue()
            Harness.retranslate()
            compare(localized.displayText, "蓝色")
            compare(localized.currentIndex, 2)
            compare(localized.currentText, "蓝色")
            verify(Harness.installTestCatalogue())
            Harness.retranslate()
            compare(localized.displayText, "Blue")
            compare(localized.currentText, "蓝色")
        }

        function test_list_rows_are_translated_and_highlighted() {
            verify(Harness.installTestCatalogue())
            Harness.retranslate()
            localized.popup.open()
            tryVerify(function() { return localized.popup.opened })
            var list = localized.popup.contentItem
            tryVerify(function() { return list.count === 4 })
            var first = list.itemAtIndex(0)
            verify(first !== null)
            compare(first.text, "Red")
            compare(first.width, localized.width)
            compare(first.highlighted, localized.highlightedIndex === 0)
            compare(list.itemAtIndex(3).text, "English")
            Harness.removeTestCatalogue()
            Harness.retranslate()
            compare(list.itemAtIndex(0).text, "红色")
            localized.popup.close()
        }
    }
}
